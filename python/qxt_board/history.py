"""The run's history as the program tells it: the moments it keeps, which
the board can go back (or forward) to without restarting the program."""

from __future__ import annotations

import re
from dataclasses import dataclass
from typing import List

_MOMENT = re.compile(r"^instruction (\d+), ([0-9.]+) s( \(changed by a debugger\))?$")


@dataclass(frozen=True)
class Moment:
    """A moment the history keeps, where going back costs least.

    instructions is the processor's instruction count there and time the
    simulated time in seconds; changed_by_debugger tells a moment kept
    because a debugger changed the state (a register, memory, a reset).
    """

    instructions: int
    time: float
    changed_by_debugger: bool = False


def parse_moments(answer: str) -> List[Moment]:
    """The moments of the history's "snapshot" answer, oldest first."""
    moments = []
    for line in answer.splitlines():
        found = _MOMENT.match(line)
        if found:
            moments.append(Moment(int(found.group(1)), float(found.group(2)), bool(found.group(3))))
    return moments
