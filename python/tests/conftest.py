"""The package's tests run the real program on the project's firmware: the
plug-in's options name both (--board-program, --board-firmware-dir)."""

from pathlib import Path
from typing import List

import pytest

pytest_plugins = ["pytester"]


@pytest.fixture
def board_options(request: pytest.FixtureRequest) -> List[str]:
    """The options that give a nested pytest run the same program and
    firmware."""
    config = request.config
    program = config.getoption("--board-program")
    firmware_dir = config.getoption("--board-firmware-dir")
    assert program and firmware_dir, "run the tests with --board-program and --board-firmware-dir"
    return ["-p", "qxt_board.plugin", "--board-program=%s" % Path(program).resolve(),
            "--board-firmware-dir=%s" % Path(firmware_dir).resolve()]


@pytest.fixture
def firmware_dir(request: pytest.FixtureRequest) -> Path:
    return Path(request.config.getoption("--board-firmware-dir")).resolve()
