"""A platform program started as a Vessa server, waiting for its debugger,
with its output collected for the test to wait on."""

import atexit
import re
import subprocess
import threading
import time


class VessaProgram:
    """PROGRAM -I -p OPTIONS FIRMWARE, once every instance exists (or at once,
    without wait_for_start)."""

    def __init__(self, program, options, firmware, wait_for_start=True):
        # Bytes that are no text (a message from freed memory) are kept as
        # U+FFFD, for a test to look for.
        self.process = subprocess.Popen([program, "-I", "-p"] + options + [firmware], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, errors="replace")
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        atexit.register(self.kill)
        line = self.wait_for(r"Vessa server started listening to port (\d+)")
        self.port = int(re.search(r"(\d+)$", line).group(1))
        # Every instance exists once the simulation waits for its debugger.
        if wait_for_start:
            self.wait_for("simulation stopped until a debugger runs it")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def wait_for(self, pattern, timeout=60):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.lines:
                    if re.search(pattern, line):
                        return line
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self.process.poll() is not None and not self.process.stdout.readable():
                    raise AssertionError("no line like %r in:\n%s" % (pattern, "\n".join(self.lines)))
                self.changed.wait(min(remaining, 0.5))

    def finish(self, timeout=60):
        """The exit status, once the whole output is in lines."""
        try:
            status = self.process.wait(timeout)
            self.reader.join(timeout)
            return status
        finally:
            if self.process.poll() is None:
                self.process.kill()
