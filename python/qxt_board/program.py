"""The platform program's process: started from its command line, its output
in a file as it comes, and ended for sure."""

from __future__ import annotations

import os
import re
import select
import shutil
import subprocess
import threading
import time
from pathlib import Path
from typing import List, Optional

from .console import FileFeed
from .errors import BoardExited, BoardTimeout

# How often the start is looked at while the program prints its first lines.
_START_LOOK = 0.001
# The report of firmware the program could not load; the reason follows on
# the next lines, up to the report's "In file:".
_LOAD_REFUSED = re.compile(r"Warning: \(W\d+\) load (application|data) failed:")


def unstartable(path: Path) -> Optional[str]:
    """Why the program at path cannot be started; None when it can."""
    if not path.exists():
        return "no such file"
    if not path.is_file():
        return "not a file"
    if not os.access(path, os.X_OK):
        return "not executable"
    return None


class Program:
    """The program, running in cwd with its output (standard output and
    error together) going to the file output; wall_guard bounds every wait
    for it. The output goes to a file rather than a pipe, so that whatever
    the program printed before it stopped is there to read once it stands,
    and the program never waits for a reader."""

    def __init__(self, argv: List[str], cwd: Path, output: Path, wall_guard: float):
        self.argv = argv
        self.output = output
        self.wall_guard = wall_guard
        environment = dict(os.environ)
        environment.setdefault("SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1")
        launcher: List[str] = []
        # The program dies with the thread that started it, should this
        # process end without ending it (a kill).
        setpriv = shutil.which("setpriv")
        if setpriv and threading.current_thread() is threading.main_thread():
            launcher = [setpriv, "--pdeathsig", "KILL", "--"]
        # What the program printed as it started, read by await_line.
        self._start_text = ""
        self._start_feed = FileFeed(output)
        with open(output, "wb") as stream:
            self._process = subprocess.Popen(launcher + argv, cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                                             stdout=stream, stderr=subprocess.STDOUT)
        # Readable once the program has ended: its end is waited for, never
        # polled for.
        try:
            self._ended: Optional[int] = os.pidfd_open(self._process.pid)
        except (AttributeError, OSError):
            self._ended = None

    @property
    def pid(self) -> int:
        return self._process.pid

    def await_line(self, pattern: str) -> "re.Match[str]":
        """The first match in what the program printed as it started, once it
        has come."""
        regex = re.compile(pattern, re.MULTILINE)
        end = time.monotonic() + self.wall_guard
        while True:
            self._start_text += self._start_feed.read()
            found = regex.search(self._start_text)
            if found:
                return found
            if self.status() is not None:
                self._start_text += self._start_feed.read()
                found = regex.search(self._start_text)
                if found:
                    return found
                raise BoardExited(self._ended_as_it_started(), self._process.returncode)
            if time.monotonic() > end:
                raise BoardTimeout("the program did not start within the wall-clock guard of %g s:\n%s" % (
                    self.wall_guard, self._start_text))
            self.wait(_START_LOOK)

    def _ended_as_it_started(self) -> str:
        """Why the program ended before the line awaited: what it printed, or
        that it printed nothing, which the board's program never does."""
        status = self._process.returncode
        if self._start_text:
            return "the program ended with status %s as it started:\n%s" % (status, self._start_text)
        text = "the program ended with status %s as it started and printed nothing" % status
        # A board's program killed by a signal may not have said anything.
        if status >= 0:
            text += ": %s is not the board's program" % self.argv[0]
        return text

    def errors(self) -> List[str]:
        """The error messages the program printed ("Error: ..."), and its
        reports of firmware it could not load, each with the reason on the
        lines after it, which say why it ended early."""
        found: List[str] = []
        # The output may run to gigabytes: it is read a line at a time.
        report: Optional[List[str]] = None
        try:
            with open(self.output, encoding="utf-8", errors="replace") as text:
                for line in text:
                    if report is not None and not line.startswith("In file:"):
                        report.append(line.strip())
                        continue
                    if report is not None:
                        found.append(" ".join(report))
                        report = None
                    if line.startswith("Error:"):
                        found.append(line.strip())
                    elif _LOAD_REFUSED.match(line):
                        report = [line.strip()]
        except FileNotFoundError:
            return []
        if report is not None:
            found.append(" ".join(report))
        return found

    def status(self) -> Optional[int]:
        """The exit status; None while the program runs."""
        return self._process.poll()

    def wait(self, timeout: float) -> Optional[int]:
        """The exit status once the program ends within timeout seconds; None
        when it has not ended by then."""
        if self._process.returncode is None and self._ended is not None:
            if not select.select([self._ended], [], [], timeout)[0]:
                return None
        try:
            return self._process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def end(self, grace: float) -> int:
        """Kills the program unless it ends within grace seconds; returns its
        exit status."""
        if self.wait(grace) is None:
            self._process.kill()
            self._process.wait()
        if self._ended is not None:
            os.close(self._ended)
            self._ended = None
        return self._process.returncode
