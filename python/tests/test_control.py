"""Control and state through the debug server: running to a symbol,
breakpoints, steps, simulated time, registers and memory by name, reset."""

import math
import os
import signal
import threading
import time

import pytest

from qxt_board import Board, BoardError, BoardExited, BoardStopped, BoardTimeout


def test_registers_and_memory_by_name_change_what_the_firmware_does(board):
    b = board("board_check.elf", run=False)
    b.run_to("check_marker")
    assert b.pc == b.symbols["check_marker"].address
    assert b.read_register("R0") == 1
    b.write_register("R0", 42)
    assert b.read_u32("check_word") == 0xC0FFEE00
    b.write_u32("check_word", 0x12345678)
    assert b.read_memory("check_word", 4) == bytes.fromhex("78563412")
    b.uart(0).expect(r"check: round 0x0000002a\n")
    b.uart(0).expect(r"check: word 0x12345678\n")
    assert b.wait_exit() == 0


def test_a_breakpoint_stops_every_run_that_passes_it(board):
    b = board("board_check.elf", run=False)
    breakpoint = b.add_breakpoint("check_marker")
    rounds = []
    for _ in range(3):
        b.run()
        b.wait_stop()
        rounds.append(b.read_register("R0"))
    assert rounds == [1, 2, 3]
    b.remove_breakpoint(breakpoint)
    assert b.wait_exit() == 0


def test_steps_count_instructions(board):
    b = board("board_check.elf", run=False)
    b.run_to("main")
    start = b.instruction_count
    b.step()
    b.step(9)
    assert b.instruction_count == start + 10


def test_a_step_interrupted_by_a_breakpoint_says_so(board):
    b = board("board_check.elf", run=False)
    b.run_to("main")
    b.add_breakpoint("check_marker")
    with pytest.raises(BoardStopped, match="instructions short of the step"):
        b.step(100_000)
    assert b.pc == b.symbols["check_marker"].address


def test_careless_counts_are_refused_saying_what_is_allowed_or_do_what_they_say(board):
    b = board("board_check.elf", run=False)
    b.run_to("main")
    start, now = b.instruction_count, b.time
    refused = [
        (lambda: b.step(2 ** 64), ValueError, r"step takes 0 to 2\*\*64-1 instructions, not 18446744073709551616"),
        (lambda: b.step(2 ** 64 + 5), ValueError, r"step takes 0 to 2\*\*64-1 instructions"),
        (lambda: b.step(-1), ValueError, r"step takes 0 to 2\*\*64-1 instructions, not -1"),
        (lambda: b.step(2.5), TypeError, r"step takes a whole number of instructions, not 2.5"),
        (lambda: b.step(True), TypeError, r"step takes a whole number of instructions, not True"),
        (lambda: b.wait_sim(-1), ValueError, r"wait_sim takes 0 to .* seconds, not -1"),
        (lambda: b.wait_sim(math.nan), ValueError, r"wait_sim takes 0 to .* seconds, not nan"),
        (lambda: b.wait_sim(math.inf), ValueError, r"wait_sim takes 0 to .* seconds, not inf"),
        (lambda: b.wait_sim(1e12), ValueError, r"wait_sim takes 0 to .* seconds, not 1000000000000.0"),
        (lambda: b.wait_sim(1e308), ValueError, r"wait_sim takes 0 to .* seconds, not 1e\+308"),
        (lambda: b.wait_sim(10 ** 400), ValueError, r"wait_sim takes 0 to .* seconds, not 1000"),
        (lambda: b.wait_sim("1"), TypeError, r"wait_sim takes a number of seconds, not '1'"),
        (lambda: b.wait_sim(False), TypeError, r"wait_sim takes a number of seconds, not False"),
        # A timeout is checked before anything is set up for the wait.
        (lambda: b.step(5, timeout=math.nan), ValueError,
         r"a timeout takes 0 to .* seconds or math.inf for none, not nan"),
        (lambda: b.step(5, timeout="x"), TypeError, r"a timeout takes a number of seconds, not 'x'"),
        (lambda: b.step(5, timeout=-1), ValueError, r"a timeout takes 0 to .* seconds or math.inf for none, not -1"),
        (lambda: b.step(5, timeout=-math.inf), ValueError, r"not -inf"),
        (lambda: b.step(5, timeout=1e12), ValueError, r"not 1000000000000.0"),
        (lambda: b.run_to("check_marker", timeout=-0.5), ValueError, r"not -0.5"),
        (lambda: b.wait_stop(timeout=math.nan), ValueError, r"not nan"),
        (lambda: b.wait_exit(timeout=True), TypeError, r"a timeout takes a number of seconds, not True"),
        # Even where the text is there already.
        (lambda: b.uart(0).expect("", timeout=math.nan), ValueError, r"not nan"),
        # Below the board's own checks, the client refuses what would wrap.
        (lambda: b.cpu.call("step_setup", steps=2 ** 64 + 5, unit="instruction"), ValueError,
         r"no Vessa encoding for 18446744073709551621"),
    ]
    for call, error, message in refused:
        with pytest.raises(error, match=message):
            call()
    # Nothing ran, and nothing is left armed to stop a later run.
    assert (b.instruction_count, b.time) == (start, now)
    assert b.cpu.call("step_getRemainingSteps", unit="instruction") == 0
    assert b.step(0) == b.pc
    b.wait_sim(0)
    assert (b.instruction_count, b.time) == (start, now)
    # The most a step can take runs until its time runs out.
    with pytest.raises(BoardTimeout, match="instructions did not run within 0.001 s of simulated time"):
        b.step(2 ** 64 - 1, timeout=0.001)
    assert b.instruction_count > start
    b.step(10)


@pytest.mark.parametrize("wait", ["step", "wait_sim"])
def test_ctrl_c_in_a_wait_leaves_the_board_standing(board, wait):
    b = board("poll_long.elf", run=False)
    waits = {"step": lambda: b.step(10 ** 12, timeout=math.inf), "wait_sim": lambda: b.wait_sim(1000)}
    # Ctrl+C as the terminal sends it, a while into the wait.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    interrupt = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    try:
        with pytest.raises(KeyboardInterrupt):
            interrupt.start()
            waits[wait]()
            # A guard: the wait would have ended without the interrupt.
            time.sleep(60)
    finally:
        interrupt.cancel()
        signal.signal(signal.SIGINT, previous)
    stood = b.instruction_count
    assert stood > 0
    assert not b.running
    for unit in ("instruction", "cycle"):
        assert b.cpu.call("step_getRemainingSteps", unit=unit) == 0
    # Half a second in which a running board runs hundreds of millions of
    # instructions: the board stands until the next wait.
    time.sleep(0.5)
    assert b.instruction_count == stood
    b.step(5)
    assert b.instruction_count == stood + 5


def test_simulated_time_passes_exactly_and_the_run_goes_on_unchanged(board):
    # The demo ticks ten times a second; stopped in between, it still ends
    # at the instruction it ends at when it runs through.
    through = board("demo.elf", run=False)
    through.run_to("_exit")
    stopped = board("demo.elf", run=False)
    for seconds in (0.25, 0.0125, 0.3):
        stopped.wait_sim(seconds)
    assert stopped.time == pytest.approx(0.5625, abs=0.0002)
    assert "tick 4" in stopped.uart(0).transcript and "tick 6" not in stopped.uart(0).transcript
    stopped.run_to("_exit")
    assert stopped.instruction_count == through.instruction_count


def test_time_is_where_the_processor_stands_after_a_step_as_after_a_wait(board):
    # poll_long runs an instruction a cycle and never sleeps: at n
    # instructions from the reset the processor stands at n cycles.
    b = board("poll_long.elf", run=False)
    for move, instructions in [(lambda: b.step(445), 445), (lambda: b.step(445), 890),
                               (lambda: b.wait_sim(0.001), 25_890), (lambda: b.step(10), 25_900),
                               (lambda: b.wait_sim(0.0004), 35_900)]:
        move()
        assert b.instruction_count == instructions
        assert b.time == pytest.approx(instructions / 25e6, rel=1e-12, abs=0)


def test_reset_starts_the_firmware_again(board):
    b = board("board_check.elf", run=False)
    b.run_to("check_marker")
    b.reset()
    b.run_to("check_marker")
    assert b.read_register("R0") == 1
    assert b.wait_exit() == 0
    assert b.uart(0).transcript.count("check: started") == 2


def test_other_components_registers_and_parameters_by_name(board):
    b = board("board_check.elf", run=False, params={"zorvgx9ct.semihosting-cmd_line": "board_check 7"})
    uart = b.component("qxt_tkb2.UART0")
    assert uart.read_register("out_file") == str(b.workdir / "uart0.txt")
    uart.write_register("TORVA_UART_BaudDiv", 0x40)
    assert uart.read_register("TORVA_UART_BaudDiv") == 0x40
    uart.write_register("shutdown_tag", "check: round 0x00000002")
    # The run ends at the text, before the firmware's own end with status 7.
    assert b.wait_exit() == 0
    assert b.uart(0).transcript.endswith("check: round 0x00000002")


def test_unknown_names_are_refused_with_what_was_asked(board):
    b = board("board_check.elf", run=False)
    with pytest.raises(BoardError, match="board_check.elf has no symbol nothing_here"):
        b.run_to("nothing_here")
    with pytest.raises(BoardError, match="zorvgx9ct has no register or parameter R99"):
        b.read_register("R99")
    with pytest.raises(BoardError, match="the board has no component qxt_tkb2.nothing"):
        b.component("qxt_tkb2.nothing").read_register("X")
    with pytest.raises(BoardError, match="qxt_tkb2.tkb2_visualisation refused 1 for LEDS"):
        b.component("qxt_tkb2.tkb2_visualisation").write_register("LEDS", 1)


@pytest.mark.parametrize("firmware, program, keywords, error, reason", [
    ("not-an-elf.txt", "real", {}, BoardExited,
     r"ended with status 1 \(Warning: \(W1015\) load application failed: .*: not an ELF file"),
    ("demo.elf", "/nonexistent/program", {}, BoardError,
     r"cannot start the program /nonexistent/program: no such file; pass program= or set QXT_BOARD_PROGRAM"),
    ("demo.elf", "", {}, BoardError, r"no program: pass program= or set QXT_BOARD_PROGRAM"),
    ("demo.elf", "/usr/bin/true", {}, BoardExited,
     r"ended with status 0 as it started and printed nothing: /usr/bin/true is not the board's program$"),
    ("demo.elf", "real", {"timeout": math.nan}, ValueError, r"a timeout takes 0 to .* seconds or math.inf for none"),
], ids=["firmware not an ELF", "no such program", "no program", "not the board's program", "no timeout"])
def test_a_board_that_cannot_start_says_why_and_still_shows_itself(request, firmware_dir, tmp_path, monkeypatch,
                                                                  firmware, program, keywords, error, reason):
    monkeypatch.delenv("QXT_BOARD_PROGRAM", raising=False)
    (tmp_path / "not-an-elf.txt").write_text("hello\n")
    path = tmp_path / firmware if firmware.endswith(".txt") else firmware_dir / firmware
    if program == "real":
        program = request.config.getoption("--board-program")
    # The object a failed start leaves behind, as a traceback's locals show it.
    made = Board.__new__(Board)
    with pytest.raises(error, match=reason):
        made.__init__(path, program=program, workdir=tmp_path / "board", **keywords)
    assert repr(made).startswith("<Board %s, " % path.name)
