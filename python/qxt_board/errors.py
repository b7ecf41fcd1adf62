"""What the board's operations raise."""

from typing import Optional


class BoardError(Exception):
    """The board did not do what was asked: the message says what it did."""


class BoardTimeout(BoardError):
    """A wait ran out of simulated time, or of its wall-clock guard; the
    message names which."""


class BoardStopped(BoardError):
    """The board stopped (a breakpoint, a BKPT instruction) before what was
    waited for."""


class BoardExited(BoardError):
    """The program ended before what was waited for."""

    def __init__(self, message: str, status: Optional[int]):
        super().__init__(message)
        self.status = status
