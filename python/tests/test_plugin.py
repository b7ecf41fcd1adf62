"""The plug-in as pytest runs it: a failed test's report, the options, and
no board outliving its test, whether the test fails or is interrupted, in
one process or under pytest-xdist."""

import contextlib
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from qxt_board import Board

# A guard against a hang only: the nested runs take seconds.
HANG_GUARD = 300
# The boards whose end is checked run the echo firmware, which never ends by
# itself.


def alive(pid: int) -> bool:
    return Path("/proc/%d" % pid).exists()


def test_a_failed_tests_report_carries_its_boards_command_line_and_transcripts(pytester, board_options):
    pytester.makepyfile("""
        def test_fails(board):
            b = board("demo.elf")
            b.uart(0).expect("tick 1")
            assert False, "the firmware's fault"
    """)
    result = pytester.runpytest_subprocess(*board_options, "--junitxml=report.xml")
    result.assert_outcomes(failed=1)
    report = (pytester.path / "report.xml").read_text()
    for shown in (result.stdout.str(), report):
        assert "board 0 (demo.elf): command line" in shown
        assert " -I -p " in shown and "demo.elf" in shown
        assert "board 0 (demo.elf): UART0" in shown
        assert "tick 1: LEDs *." in shown


def test_options_and_ini_keys_set_what_every_board_gets(pytester, board_options):
    pytester.makeini("""
        [pytest]
        board_params = zorvgx9ct.semihosting-cmd_line=board_check 4
    """)
    pytester.makepyfile("""
        import pytest
        from qxt_board import BoardTimeout

        def test_parameter(board):
            assert board("board_check.elf").wait_exit() == 4

        def test_timeout(board):
            with pytest.raises(BoardTimeout, match="within 0.2 s of simulated time"):
                board("demo.elf").uart(0).expect("never")
    """)
    result = pytester.runpytest_subprocess(*board_options, "--board-timeout=0.2")
    result.assert_outcomes(passed=2)


@pytest.mark.parametrize("option, ini, variable, said", [
    ([], "board_program = ../build/program", None,
     "cannot start the platform program {path}/build/program: no such file (named by board_program in "
     "{path}/tests/pytest.ini); name another with --board-program PATH, or board_program there"),
    (["--board-program=text"], "board_program = ../build/program", None,
     "cannot start the platform program {path}/tests/text: not executable (named by --board-program); name "
     "another with --board-program PATH"),
    ([], "", "{path}", "cannot start the platform program {path}: not a file (named by $QXT_BOARD_PROGRAM); name "
     "another with --board-program PATH, the ini key board_program or $QXT_BOARD_PROGRAM"),
    ([], "", None, "no platform program: name it with --board-program PATH, the ini key board_program or "
     "$QXT_BOARD_PROGRAM"),
], ids=["ini", "option", "variable", "none"])
def test_a_program_that_cannot_start_is_named_with_what_names_another(pytester, monkeypatch, firmware_dir, option,
                                                                      ini, variable, said):
    tests = pytester.mkdir("tests")
    (tests / "pytest.ini").write_text("[pytest]\n%s\n" % ini)
    (tests / "text").write_text("not a program\n")
    (tests / "test_board.py").write_text("def test_board(board):\n    board('demo.elf')\n")
    monkeypatch.chdir(tests)
    if variable is None:
        monkeypatch.delenv("QXT_BOARD_PROGRAM", raising=False)
    else:
        monkeypatch.setenv("QXT_BOARD_PROGRAM", variable.format(path=pytester.path))
    result = pytester.runpytest_subprocess("-p", "qxt_board.plugin", "--board-firmware-dir=%s" % firmware_dir,
                                           *option)
    result.assert_outcomes(failed=1)
    result.stdout.fnmatch_lines([said.format(path=pytester.path)])


@pytest.mark.parametrize("ending", ["assert False", "raise KeyboardInterrupt"])
def test_no_board_outlives_a_test_that_fails_or_is_interrupted(pytester, board_options, ending):
    pytester.makepyfile("""
        from pathlib import Path

        def test_ends(board):
            b = board("echo.elf")
            Path("pid").write_text(str(b.pid))
            %s
    """ % ending)
    result = pytester.runpytest_subprocess(*board_options)
    assert result.ret != 0
    assert not alive(int((pytester.path / "pid").read_text()))


@pytest.mark.parametrize("workers", [[], ["-n", "2"]])
def test_no_board_outlives_a_run_stopped_by_ctrl_c(pytester, board_options, workers):
    pids = pytester.path / "pids"
    pids.mkdir()
    pytester.makepyfile("""
        import os
        import time

        def test_waits(board):
            b = board("echo.elf")
            open(os.path.join(%r, str(b.pid)), "w").close()
            time.sleep(%d)
    """ % (str(pids), HANG_GUARD))
    run = subprocess.Popen([sys.executable, "-m", "pytest", *board_options, *workers], cwd=pytester.path,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        end = time.monotonic() + HANG_GUARD
        while not os.listdir(pids):
            assert run.poll() is None and time.monotonic() < end, "the board never started"
            time.sleep(0.05)
        run.send_signal(signal.SIGINT)
        run.wait(HANG_GUARD)
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
    end = time.monotonic() + HANG_GUARD
    board_pid = int(os.listdir(pids)[0])
    while alive(board_pid) and time.monotonic() < end:
        time.sleep(0.05)
    assert not alive(board_pid)


@pytest.mark.parametrize("raised", [None, RuntimeError])
def test_a_board_without_pytest_ends_its_program_on_leaving_its_block(request, firmware_dir, raised):
    program = request.config.getoption("--board-program")
    with pytest.raises(raised) if raised else contextlib.nullcontext():
        with Board(firmware_dir / "echo.elf", program=program) as b:
            pid = b.pid
            if raised:
                raise raised("the test's own failure")
    assert not alive(pid)
    assert not b.workdir.exists()
