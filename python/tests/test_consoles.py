"""Consoles: expect with its match and the text before it, input typed into
a UART, the whole transcript, and failures that say what arrived and which
limit ran out."""

import math
import re

import pytest

from qxt_board import BoardExited, BoardTimeout


def test_expect_gives_the_match_and_the_text_before_it(board):
    b = board("demo.elf")
    hello = b.uart(0).expect(r"Hello from the QXT_TKB2 board!", timeout=2)
    assert hello.before == ""
    tick = b.uart(0).expect(r"tick (\d+): LEDs (\S+)\n")
    assert (tick.group(1), tick[2]) == ("1", "*.")
    assert tick.before == "\n"
    assert b.uart(0).expect(re.compile(r"tick (\d+)")).group(1) == "2"
    assert b.wait_exit() == 0
    assert b.uart(0).transcript.endswith("tick 8: LEDs .*\nGoodbye.\n")


def test_text_typed_into_a_uart_reaches_the_firmware(board):
    b = board("echo.elf")
    b.uart(0).expect("login: ")
    b.uart(0).write("hello\r")
    assert b.uart(0).expect(r"echo: (\w+)\r\n").group(1) == "hello"
    b.uart(0).write(b"quit\r")
    assert b.wait_exit() == 0


def test_the_programs_own_output_is_a_console(board):
    b = board("window_panel.elf")
    b.output.expect(r"panel: drawn")
    assert b.wait_exit() == 0
    assert "panel: DIP switches 0x00, push buttons 0x0, pen up" in b.output.transcript


def test_a_failed_expect_names_the_simulated_time_and_what_arrived(board):
    b = board("demo.elf")
    with pytest.raises(BoardTimeout) as failure:
        b.uart(0).expect(r"tick 9", timeout=0.35)
    message = str(failure.value)
    assert "within 0.35 s of simulated time" in message
    assert "tick 3: LEDs *." in message and "tick 4" not in message
    # The board stands where the limit ran out.
    assert b.time == pytest.approx(0.35, abs=0.001)


def test_a_wait_without_a_simulated_limit_ends_at_its_wall_clock_guard(board):
    # The echo firmware waits for a line for ever.
    b = board("echo.elf")
    b.wall_guard = 1
    with pytest.raises(BoardTimeout) as failure:
        b.uart(0).expect(r"never", timeout=math.inf)
    assert "within the wall-clock guard of 1 s" in str(failure.value)
    assert "login: " in str(failure.value)


def test_a_program_that_ends_before_the_text_comes_says_so(board):
    b = board("board_check.elf", params={"zorvgx9ct.semihosting-cmd_line": "board_check 3"})
    with pytest.raises(BoardExited) as failure:
        b.uart(0).expect(r"never")
    assert failure.value.status == 3
    assert "ended with status 3" in str(failure.value)
    assert "check: exit 0x00000003" in str(failure.value)


@pytest.mark.parametrize("status", [0, 1, 255])
def test_the_firmwares_exit_status_is_the_programs(board, status):
    b = board("board_check.elf", params={"zorvgx9ct.semihosting-cmd_line": "board_check %d" % status})
    assert b.wait_exit() == status
