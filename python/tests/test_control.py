"""Control and state through the debug server: running to a symbol,
breakpoints, steps, simulated time, registers and memory by name, reset."""

import pytest

from qxt_board import Board, BoardError, BoardExited, BoardStopped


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


@pytest.mark.parametrize("firmware, program, error, reason", [
    ("not-an-elf.txt", "real", BoardExited, r"ended with status 1 \(Error: .*not an ELF file\)"),
    ("demo.elf", "/nonexistent/program", BoardExited, r"ended with status 127 as it started"),
    ("demo.elf", "", BoardError, r"no program: pass program= or set QXT_BOARD_PROGRAM"),
], ids=["firmware not an ELF", "no such program", "no program"])
def test_a_board_that_cannot_start_says_why_and_still_shows_itself(request, firmware_dir, tmp_path, monkeypatch,
                                                                  firmware, program, error, reason):
    monkeypatch.delenv("QXT_BOARD_PROGRAM", raising=False)
    (tmp_path / "not-an-elf.txt").write_text("hello\n")
    path = tmp_path / firmware if firmware.endswith(".txt") else firmware_dir / firmware
    if program == "real":
        program = request.config.getoption("--board-program")
    # The object a failed start leaves behind, as a traceback's locals show it.
    made = Board.__new__(Board)
    with pytest.raises(error, match=reason):
        made.__init__(path, program=program, workdir=tmp_path / "board")
    assert repr(made).startswith("<Board %s, " % path.name)
