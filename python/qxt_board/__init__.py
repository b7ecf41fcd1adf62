"""Firmware tests on the QXT_TKB2_Gardix_GX9_HJV virtual platform.

Board starts the platform program on a firmware image and drives it through
its Vessa debug server: consoles, run control, breakpoints, memory and
registers, the front panel, checkpoints, going back through the run's
history. The pytest plug-in (qxt_board.plugin,
found once the package is installed) gives tests a board fixture.
"""

from .board import CORE_HZ, DEFAULT_TIMEOUT, DEFAULT_WALL_GUARD, Board
from .component import Component
from .console import Console, Expected, Uart
from .errors import BoardError, BoardExited, BoardStopped, BoardTimeout
from .history import Moment
from .panel import Frame, Panel

__all__ = ["Board", "BoardError", "BoardExited", "BoardStopped", "BoardTimeout", "Component", "Console",
           "Expected", "Frame", "Moment", "Panel", "Uart", "CORE_HZ", "DEFAULT_TIMEOUT", "DEFAULT_WALL_GUARD"]
