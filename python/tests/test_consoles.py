"""Consoles: expect with its match and the text before it, input typed into
a UART, the whole transcript, and failures that say what arrived and which
limit ran out, the same however slow the host."""

import math
import re
import time
import tracemalloc

import pytest

from qxt_board import BoardExited, BoardTimeout
from qxt_board.console import WINDOW

# Longer than the demo's whole run takes on a quiet host: a test that pauses
# this long stands for a host too loaded to look at the board in time.
SLOW_HOST = 0.5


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


def test_expect_matches_bytes_as_it_matches_text(board):
    b = board("demo.elf")
    hello = b.uart(0).expect(rb"Hello from the (\w+) board!\n", timeout=2)
    assert (hello.group(1), hello.before) == (b"QXT_TKB2", b"")
    # Either kind of pattern goes on from the other's match.
    assert b.uart(0).expect(r"tick (\d+)").group(1) == "1"
    tick = b.uart(0).expect(re.compile(rb"tick (\d+): LEDs (\S+)"))
    assert (tick.group(1), tick[2], tick.before) == (b"2", b".*", b": LEDs *.\n")
    with pytest.raises(TypeError, match="expect takes a regular expression as str or bytes"):
        b.uart(0).expect(7)
    assert b.wait_exit() == 0


def test_text_typed_into_a_uart_reaches_the_firmware(board):
    b = board("echo.elf")
    b.uart(0).expect("login: ")
    b.uart(0).write("hello\r")
    assert b.uart(0).expect(r"echo: (\w+)\r\n").group(1) == "hello"
    b.uart(0).write(b"quit\r")
    assert b.wait_exit() == 0


def test_what_is_typed_reaches_the_firmware_at_the_same_moment_however_slow_the_host(board):
    # The firmware answers within a few milliseconds of simulated time: a
    # line that reached it only once the host got round to it would be
    # answered later, or, within this limit, not at all.
    seen = []
    for pause in (0, SLOW_HOST):
        b = board("echo.elf")
        b.uart(0).expect("login: ")
        standing = b.instruction_count
        b.uart(0).write("hello\r")
        # Typing leaves the board where it stood.
        assert b.instruction_count == standing
        time.sleep(pause)
        b.uart(0).expect(r"echo: hello\r\n", timeout=0.01)
        seen.append((b.instruction_count, b.time))
    assert seen[0] == seen[1]


def test_the_programs_own_output_is_a_console(board):
    b = board("window_panel.elf")
    b.output.expect(r"panel: drawn")
    assert b.wait_exit() == 0
    assert "panel: DIP switches 0x00, push buttons 0x0, pen up" in b.output.transcript


def test_a_failed_expect_names_the_simulated_time_and_what_arrived(board):
    b = board("demo.elf")
    # The limit counts from the board's start, however late the wait begins.
    time.sleep(SLOW_HOST)
    with pytest.raises(BoardTimeout) as failure:
        b.uart(0).expect(r"tick 9", timeout=0.35)
    message = str(failure.value)
    assert "within 0.35 s of simulated time" in message
    assert "tick 3: LEDs *." in message and "tick 4" not in message
    # The board stands where the limit ran out.
    assert b.time == pytest.approx(0.35, abs=0.001)


def test_after_a_match_the_board_stands_where_the_wait_found_it_however_slow_the_host(board):
    # The demo ticks every tenth of a second: tick 3 cannot come within
    # 0.05 s of tick 1.
    seen = []
    for pause in (0, SLOW_HOST):
        b = board("demo.elf")
        b.uart(0).expect(r"tick 1")
        time.sleep(pause)
        standing = (b.instruction_count, b.time)
        with pytest.raises(BoardTimeout) as failure:
            b.uart(0).expect(r"tick 3", timeout=0.05)
        assert b.time == pytest.approx(standing[1] + 0.05, abs=0.0001)
        seen.append((standing, str(failure.value)))
    assert seen[0] == seen[1]
    assert "tick 2" not in seen[0][1]


def test_a_stop_whose_event_comes_late_does_not_end_the_next_wait(board):
    # On a loaded host, the event of a stop from before a wait (where the
    # program waited for its debugger, say) can arrive once the wait began.
    b = board("demo.elf", run=False)
    b._vessa.callbacks.append({"method": "ec_time", "params": {"fields": {"RUNNING": False}}})
    assert b.uart(0).expect(r"tick (\d+)").group(1) == "1"


def test_a_stop_right_after_the_text_does_not_hide_it(board):
    # The panel firmware prints its line through semihosting and then
    # passes panel_drawn, where the breakpoint stops it.
    b = board("window_panel.elf", run=False)
    b.add_breakpoint("panel_drawn")
    b.output.expect(r"panel: drawn")
    assert b.pc == b.symbols["panel_drawn"].address


def test_a_console_that_prints_megabytes_keeps_the_test_process_small(board):
    # The flood firmware prints lines of 64 characters through semihosting.
    lines = 1 << 18
    b = board("flood.elf", params={"zorvgx9ct.semihosting-cmd_line": "flood %d" % lines})
    tracemalloc.start()
    try:
        found = b.output.expect(r"flood: done\n", timeout=math.inf)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    # Of the 16 MiB, the console kept what a match may need.
    assert peak < 8 * WINDOW
    last = "flood: line %08x %s\n" % (lines - 1, "." * 42)
    assert found.before.endswith(last) and len(found.before) <= 2 * WINDOW
    assert b.wait_exit() == 0
    transcript = b.output.transcript
    assert transcript.count("flood: line ") == lines and last + "flood: done\n" in transcript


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


# Where the board stops once it has printed part of its first lines.
STOPS = {
    "breakpoint": lambda b: b.run_to("check_marker"),
    "end of a step": lambda b: b.step(5000),
    "simulated time": lambda b: b.wait_sim(0.0002),
}


@pytest.mark.parametrize("stop", STOPS)
def test_a_buffered_uart_file_holds_what_was_sent_before_the_board_stopped(board, stop):
    b = board("board_check.elf", run=False, params={"qxt_tkb2.UART0.unbuffered_output": 0})
    b.run_to("main")
    STOPS[stop](b)
    written = (b.workdir / "uart0.txt").read_text()
    assert written.startswith("check: started")
    assert "check: started\ncheck: round 0x00000001\ncheck: round 0x00000002\n".startswith(written)


def test_without_a_window_uart0_comes_to_the_console_also_after_a_reset(board, monkeypatch):
    # UART0's terminal would open a window, but there is no display, and no
    # file takes UART0's output.
    monkeypatch.delenv("DISPLAY", raising=False)
    monkeypatch.delenv("WAYLAND_DISPLAY", raising=False)
    b = board("board_check.elf", run=False,
              params={"qxt_tkb2.telnetterminal0.start_telnet": 1, "qxt_tkb2.UART0.out_file": ""})
    b.run_to("check_marker")
    b.reset()
    assert b.wait_exit() == 0
    transcript = b.output.transcript
    port = re.search(r"telnetterminal0: Listening for serial connection on port (\d+)", transcript).group(1)
    said = re.findall(r'telnetterminal0: cannot open a terminal window \(no display\): UART0\'s output follows on '
                      r'the console; "telnet localhost (\d+)" connects to the terminal\n', transcript)
    assert said == [port]
    assert transcript.count("check: started") == 2
