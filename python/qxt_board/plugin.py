"""The pytest plug-in: a board fixture over Board, its options, and the
boards' transcripts and command lines in a failed test's report.

    def test_greets(board):
        b = board("demo.elf")
        b.uart(0).expect(r"Hello from the QXT_TKB2 board!", timeout=2)
        assert b.wait_exit() == 0

Options (or ini keys, whose paths are taken relative to the ini file):
--board-program (board_program), --board-firmware-dir (board_firmware_dir),
--board-param NAME=VALUE (board_params, one a line), --board-timeout
(board_timeout, seconds of simulated time), --board-wall-guard
(board_wall_guard, seconds of wall-clock time).
"""

from __future__ import annotations

import os
from pathlib import Path
from typing import Callable, Dict, Iterator, List, Optional, Tuple, Union

import pytest

from .board import DEFAULT_TIMEOUT, DEFAULT_WALL_GUARD, PROGRAM_VARIABLE, Board
from .program import unstartable

_boards_key = pytest.StashKey[List[Board]]()


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("qxt_board", "boards of the QXT_TKB2 virtual platform")
    group.addoption("--board-program", help="the platform program (default: ini board_program, or $%s)" %
                    PROGRAM_VARIABLE)
    group.addoption("--board-firmware-dir", help="where relative firmware paths start (default: ini "
                    "board_firmware_dir, or the current directory)")
    group.addoption("--board-param", action="append", default=[], metavar="NAME=VALUE",
                    help="a parameter of every board, after those of the ini file; repeatable")
    group.addoption("--board-timeout", type=float, help="a wait's default limit, in seconds of simulated time "
                    "(default %g)" % DEFAULT_TIMEOUT)
    group.addoption("--board-wall-guard", type=float, help="the wall-clock seconds after which a wait gives up, "
                    "a guard against a hang (default %g)" % DEFAULT_WALL_GUARD)
    parser.addini("board_program", "the platform program", type="paths", default=[])
    parser.addini("board_firmware_dir", "where relative firmware paths start", type="paths", default=[])
    parser.addini("board_params", "parameters of every board, NAME=VALUE one a line", type="linelist", default=[])
    parser.addini("board_timeout", "a wait's default limit in seconds of simulated time", default="")
    parser.addini("board_wall_guard", "the wall-clock seconds after which a wait gives up", default="")


def _setting(config: pytest.Config, name: str) -> Union[str, Path, None]:
    """An option, else its ini key."""
    value = config.getoption("--board-" + name.replace("_", "-"))
    if value is not None:
        return value
    ini = config.getini("board_" + name)
    if isinstance(ini, list):
        return ini[0] if ini else None
    return ini or None


def _program(config: pytest.Config) -> Tuple[Optional[Path], str, str]:
    """The program the boards run, what named it, and what names another:
    the option goes before the ini key, and that before the variable."""
    option = config.getoption("--board-program")
    if option:
        return Path(option).resolve(), "--board-program", "--board-program PATH"
    ini = config.getini("board_program")
    if ini:
        return (Path(ini[0]).resolve(), "board_program in %s" % config.inipath,
                "--board-program PATH, or board_program there")
    variable = os.environ.get(PROGRAM_VARIABLE)
    every = "--board-program PATH, the ini key board_program or $%s" % PROGRAM_VARIABLE
    if variable:
        return Path(variable).resolve(), "$%s" % PROGRAM_VARIABLE, every
    return None, "", every


def _check_program(program: Optional[Path], named_by: str, choosing: str) -> None:
    """Fails the test, saying which program it looked for and what names
    another, when the boards' program cannot start."""
    if program is None:
        pytest.fail("no platform program: name it with %s" % choosing, pytrace=False)
    why = unstartable(program)
    if why:
        pytest.fail("cannot start the platform program %s: %s (named by %s); name another with %s" % (
            program, why, named_by, choosing), pytrace=False)


def _params(config: pytest.Config) -> Dict[str, str]:
    params = {}
    for line in config.getini("board_params") + config.getoption("--board-param"):
        name, equals, value = line.partition("=")
        if not equals:
            raise pytest.UsageError("a board parameter is NAME=VALUE, not %r" % line)
        params[name.strip()] = value.strip()
    return params


@pytest.fixture
def board(request: pytest.FixtureRequest, tmp_path: Path) -> Iterator[Callable[..., Board]]:
    """Starts boards for the test and stops them after it: board(firmware,
    **keywords) takes Board's keywords; params add to the configured ones. A
    failed test's report shows each board's command line and transcripts."""
    config = request.config
    program, named_by, choosing = _program(config)
    firmware_dir = _setting(config, "firmware_dir")
    timeout = _setting(config, "timeout")
    wall_guard = _setting(config, "wall_guard")
    defaults = _params(config)
    boards: List[Board] = []
    request.node.stash[_boards_key] = boards

    def make(firmware: Union[str, Path], **keywords) -> Board:
        path = Path(firmware)
        if not path.is_absolute() and firmware_dir is not None:
            path = Path(firmware_dir) / path
        if keywords.get("program") is None:
            _check_program(program, named_by, choosing)
            keywords["program"] = program
        keywords["params"] = {**defaults, **(keywords.get("params") or {})}
        if timeout is not None:
            keywords.setdefault("timeout", float(timeout))
        if wall_guard is not None:
            keywords.setdefault("wall_guard", float(wall_guard))
        keywords.setdefault("workdir", tmp_path / ("board%d" % len(boards)))
        made = Board(path, **keywords)
        boards.append(made)
        return made

    yield make
    for made in boards:
        made.close()


def _board_sections(boards: List[Board]) -> List[tuple]:
    sections = []
    for index, made in enumerate(boards):
        name = "board %d (%s)" % (index, made.firmware.name)
        sections.append(("%s: command line (add -R to run it without a debugger)" % name, made.command))
        for console in [made.output] + made.uarts:
            text = console.tail()
            if text:
                sections.append(("%s: %s" % (name, console.name), text))
    return sections


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item: pytest.Item, call: pytest.CallInfo):
    outcome = yield
    report = outcome.get_result()
    boards = item.stash.get(_boards_key, None)
    if not report.failed or not boards:
        return
    for title, content in _board_sections(boards):
        # In the failure itself, so that --junitxml carries it too.
        if hasattr(report.longrepr, "addsection"):
            report.longrepr.addsection(title, content)
        else:
            report.sections.append((title, content))
