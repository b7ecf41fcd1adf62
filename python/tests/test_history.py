"""Going back without restarting the program: a board that keeps its
history goes to an earlier instruction or a moment it kept, and runs forward
again as the run went the first time; where it cannot go, it says why."""

import pytest

from qxt_board import BoardError

CHECK = "board_check.elf"
# A moment every 2,000 instructions: board_check runs about 40,000.
OFTEN = ["--history-interval", "2000"]
REGISTERS = ["R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R12", "SP", "LR", "PC", "XPSR"]


def state(b):
    """Where the run stands: the instruction count, the registers and the
    firmware's words."""
    return (b.instruction_count, {name: b.read_register(name) for name in REGISTERS},
            b.read_u32("check_seen"), b.read_u32("check_word"))


def test_back_and_forward_again_the_run_stands_as_it_stood_and_prints_each_line_once(board):
    fresh = board(CHECK)
    assert fresh.wait_exit() == 0

    b = board(CHECK, run=False, history=True, options=OFTEN)
    b.run_to("check_marker")
    first_round = state(b)
    b.run_to("check_marker")
    b.run_to("check_marker")
    third_round = state(b)
    assert b.uart(0).transcript.count("check: round") == 2

    b.goto(first_round[0])
    assert state(b) == first_round
    b.goto(third_round[0])
    assert state(b) == third_round
    assert b.wait_exit() == 0
    assert b.uart(0).transcript == fresh.uart(0).transcript


def test_goto_a_listed_moment_stands_there(board):
    b = board(CHECK, run=False, history=True, options=OFTEN)
    b.run_to("check_marker")
    b.write_u32("check_word", 0x1234)
    changed = b.instruction_count
    b.run_to("check_marker")
    moments = b.moments()
    assert moments[0].instructions == 0 and moments[0].time == 0
    assert [m.instructions for m in moments] == sorted(m.instructions for m in moments)
    assert [m.instructions for m in moments if m.changed_by_debugger] == [changed]

    kept = moments[len(moments) // 2]
    b.goto(kept)
    assert b.instruction_count == kept.instructions
    # The run goes on from there with the debugger's change.
    b.uart(0).expect(r"check: word 0x00001234\n")
    assert b.wait_exit() == 0


def test_back_at_a_moment_and_on_to_the_same_time_the_run_stands_where_it_stood(board):
    b = board(CHECK, run=False, history=True, options=OFTEN)
    b.step(445)
    b.step(445)
    b.wait_sim(0.0005)
    then = (b.time, b.instruction_count, b.pc)
    for moment in b.moments()[1:4]:
        b.goto(moment)
        assert b.time == moment.time
        b.wait_sim(then[0] - b.time)
        assert (b.time, b.instruction_count, b.pc) == pytest.approx(then, rel=1e-12, abs=0)


@pytest.mark.parametrize("firmware, keywords, steps, reason", [
    (CHECK, {}, 1000, r"the board keeps no history: start it with history=True"),
    # One MiB holds only the last of the walk's two million instructions.
    ("history.elf", {"history": True, "params": {"zorvgx9ct.semihosting-cmd_line": "history 9"},
                     "options": ["--history-interval", "5000", "--history-limit", "1"]}, 2_000_000,
     r"cannot go to instruction 10: instruction 10 lies before the history's start at instruction \d+"),
], ids=["no history", "before the start"])
def test_where_the_run_cannot_go_the_board_says_why(board, firmware, keywords, steps, reason):
    b = board(firmware, run=False, **keywords)
    b.step(steps)
    with pytest.raises(BoardError, match=reason):
        b.goto(10)
    assert b.instruction_count == steps


def test_goto_refuses_what_is_neither_an_instruction_count_nor_a_moment(board):
    b = board(CHECK, run=False, history=True, options=OFTEN)
    b.step(3000)
    for where, error in [(2.7, TypeError), (1000.5, TypeError), (True, TypeError), ("100", TypeError),
                         (None, TypeError), (-1, ValueError)]:
        with pytest.raises(error):
            b.goto(where)
        assert b.instruction_count == 3000, where
    b.goto(1000)
    assert b.instruction_count == 1000
