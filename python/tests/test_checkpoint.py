"""A test that starts from a saved moment: a board saves its checkpoint when
it closes, and another board starts from it."""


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
