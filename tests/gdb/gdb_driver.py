"""The board program as a GDB server and gdb-multiarch against it: in batch
mode, a list of commands and their whole output, or through the machine
interface, one command at a time with the records it answers. Every process
started here is owned by one object that always stops it."""

import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time

QUIET = ["-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0",
         "-C", "qxt_tkb2.telnetterminal2.start_telnet=0"]
# Guards against a hang only: each step takes milliseconds, and a run of the
# sanitizer build on a loaded host seconds.
GUARD = 300


class Board:
    """PROGRAM --gdb OPTIONS, with its output collected, once it says the
    port it listens on (which it does unasked)."""

    def __init__(self, program, options):
        self.process = subprocess.Popen([program, "--gdb"] + QUIET + list(options), stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, errors="replace")
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        line = self.wait_for(r"GDB server listening on port (\d+)")
        self.port = int(re.search(r"(\d+)$", line).group(1))

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def wait_for(self, pattern, timeout=GUARD):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.lines:
                    if re.search(pattern, line):
                        return line
                if time.monotonic() > deadline or (self.process.poll() is not None and not self.reader.is_alive()):
                    raise AssertionError("no line like %r in:\n%s" % (pattern, self.output()))
                self.changed.wait(0.2)

    def output(self):
        return "\n".join(self.lines)

    def finish(self, timeout=GUARD):
        """The program's exit status once it has ended by itself, without a
        fault that the sanitizer build reports."""
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end; it printed:\n" + self.output())
        self.reader.join(timeout)
        if re.search(r"^(==\d+==ERROR: \w+Sanitizer|.*: runtime error: )", self.output(), re.M):
            raise AssertionError("the program reported a fault:\n" + self.output())
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.kill()


def batch(gdb, firmware, port, commands, timeout=GUARD):
    """gdb -batch connected to the port, running the commands; its output."""
    argv = [gdb, "-nx", "-batch", firmware, "-ex", "set remotetimeout %d" % GUARD,
            "-ex", "target extended-remote :%d" % port]
    for command in commands:
        argv += ["-ex", command]
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)
    return done.stdout


class MiGdb:
    """gdb through its machine interface: commands one at a time, and the
    records gdb prints, waited for by pattern."""

    def __init__(self, gdb, firmware):
        self.process = subprocess.Popen([gdb, "-nx", "-q", "--interpreter=mi2", firmware], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.records = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        self.token = 0
        # gdb takes commands while the target runs, -exec-interrupt among them.
        self.command("-gdb-set mi-async on")
        # gdb gives a reply 2 s by default, less than a slow replay takes on a
        # loaded machine or under the sanitizers: the guard holds instead.
        self.command("-gdb-set remotetimeout %d" % GUARD)

    def _read(self):
        for line in self.process.stdout:
            self.records.put(line.rstrip("\n"))
        self.records.put(None)

    def wait_for(self, pattern, timeout=GUARD):
        """The first record from now on that matches."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                record = self.records.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                record = None
            if record is None:
                raise AssertionError("gdb printed no record like %r; it printed:\n%s" % (pattern, "\n".join(self.seen)))
            self.seen.append(record)
            if re.search(pattern, record):
                return record

    def start(self, text):
        """Sends the command without waiting for its result."""
        self.token += 1
        self.process.stdin.write("%d%s\n" % (self.token, text))
        self.process.stdin.flush()

    def command(self, text, result=r"\^(done|running|connected)"):
        """Sends the command and returns its result record, which must match."""
        self.start(text)
        record = self.wait_for(r"^%d\^" % self.token)
        if not re.match(r"^%d%s" % (self.token, result), record):
            raise AssertionError("%s answered %s" % (text, record))
        return record

    def value(self, expression):
        record = self.command("-data-evaluate-expression %s" % expression)
        return re.search(r'value="(.*)"', record).group(1)

    def kill(self):
        """Ends gdb at once, as when it crashes."""
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.kill()


def run_case(cases):
    """Runs the case the command line names: CASE PROGRAM GDB FIRMWARE."""
    case, program, gdb, firmware = sys.argv[1:5]
    cases[case](program, gdb, firmware)
    print("%s: passed" % case)
