"""Tests that start from a saved moment: a board saves its checkpoint when
it closes, or the program saves one at a limit, and another board starts
from it."""

import subprocess
from pathlib import Path

import pytest


def test_a_board_goes_on_from_where_another_saved_it(board, tmp_path):
    saved = tmp_path / "checkpoint"
    first = board("board_check.elf", run=False, save_checkpoint=saved)
    first.run_to("check_marker")
    first.write_u32("check_word", 0xABCD)
    count = first.instruction_count
    assert first.close() == 0

    second = board("board_check.elf", run=False, restore_checkpoint=saved)
    assert second.instruction_count == count
    assert second.read_register("R0") == 1
    second.uart(0).expect(r"check: round 0x00000001\n")
    second.uart(0).expect(r"check: word 0x0000abcd\n")
    assert second.wait_exit() == 0


def test_a_board_saved_after_the_firmware_exited_ends_again_with_its_status(board, tmp_path):
    saved = tmp_path / "checkpoint"
    first = board("board_check.elf", params={"zorvgx9ct.semihosting-cmd_line": "board_check 3"},
                  save_checkpoint=saved)
    assert first.wait_exit() == 3

    # A quiet restore ends within a second; an idle board would run on until the guard.
    second = board("board_check.elf", restore_checkpoint=saved, wall_guard=20)
    assert second.wait_exit() == 3


@pytest.mark.parametrize("translation", [1, 0], ids=["translated", "interpreted"])
def test_a_board_goes_on_from_a_checkpoint_the_program_saved(board, request, firmware_dir, tmp_path, translation):
    # Saved with the program's own settings: its UARTs buffer their output
    # files, where the package's flush every character, a host setting that
    # the checkpoint does not hold. The demo sleeps at the saved moment, and
    # the board's waits step it from there.
    saved = tmp_path / "checkpoint"
    settings = ["-C", "zorvgx9ct.translation-enable=%d" % translation]
    for index in range(3):
        settings += ["-C", "qxt_tkb2.telnetterminal%d.start_telnet=0" % index]
    program = Path(request.config.getoption("--board-program")).resolve()
    subprocess.run([str(program)] + settings + ["--simlimit", "0.25", "--save", str(saved),
                                                str(firmware_dir / "demo.elf")],
                   check=True, stdout=subprocess.DEVNULL, timeout=120)

    # A quiet restore runs to the end within seconds.
    restored = board("demo.elf", params={"zorvgx9ct.translation-enable": translation}, restore_checkpoint=saved,
                     wall_guard=60)
    restored.uart(0).expect(r"tick 3: LEDs")
    assert restored.wait_exit() == 0
