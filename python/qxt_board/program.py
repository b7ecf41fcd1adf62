"""The platform program's process: started from its command line, its output
read as it comes, and ended for sure."""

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

from .errors import BoardExited, BoardTimeout


class Program:
    """The program, running in cwd; wall_guard bounds every wait for it."""

    def __init__(self, argv: List[str], cwd: Path, wall_guard: float):
        self.argv = argv
        self.wall_guard = wall_guard
        environment = dict(os.environ)
        environment.setdefault("SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1")
        launcher: List[str] = []
        # The program dies with the thread that started it, should this
        # process end without ending it (a kill).
        setpriv = shutil.which("setpriv")
        if setpriv and threading.current_thread() is threading.main_thread():
            launcher = [setpriv, "--pdeathsig", "KILL", "--"]
        self._lines: List[str] = []
        self._taken = 0
        self._changed = threading.Condition()
        self._process = subprocess.Popen(launcher + argv, cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        # Readable once the program has ended: its end is waited for, never
        # polled for.
        try:
            self._ended: Optional[int] = os.pidfd_open(self._process.pid)
        except (AttributeError, OSError):
            self._ended = None

    @property
    def pid(self) -> int:
        return self._process.pid

    def _read(self) -> None:
        for line in iter(self._process.stdout.readline, b""):
            with self._changed:
                self._lines.append(line.decode(errors="replace"))
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def await_line(self, pattern: str) -> "re.Match[str]":
        """The first line of the output that matches, once it has come."""
        regex = re.compile(pattern)
        end = time.monotonic() + self.wall_guard
        seen = 0
        with self._changed:
            while True:
                for line in self._lines[seen:]:
                    found = regex.search(line)
                    if found:
                        return found
                seen = len(self._lines)
                if self._process.poll() is not None and not self._reader.is_alive():
                    raise BoardExited("the program ended with status %s as it started:\n%s" % (
                        self._process.returncode, "".join(self._lines)), self._process.returncode)
                if time.monotonic() > end:
                    raise BoardTimeout("the program did not start within the wall-clock guard of %g s:\n%s" % (
                        self.wall_guard, "".join(self._lines)))
                self._changed.wait(0.1)

    def take_output(self) -> str:
        """What the program printed since the last take."""
        with self._changed:
            new = "".join(self._lines[self._taken:])
            self._taken = len(self._lines)
        return new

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
        exit status once its whole output is read."""
        if self.wait(grace) is None:
            self._process.kill()
            self._process.wait()
        self._reader.join()
        if self._ended is not None:
            os.close(self._ended)
            self._ended = None
        return self._process.returncode
