"""Runs the examples of README.md as the page shows them.

An example is a fenced `console` block after a mark `<!-- example: NAME -->`:
a line starting with "$ " is a command (continued by a trailing backslash),
the lines after it are what the command prints, on standard output and error
together, and a line "..." stands for any number of lines. Every command
must end with status 0. A server runs until its clients are done: it is ready
for them once it prints that it waits for a debugger, and a line "^C" in what
it prints is the Ctrl+C that ends it (the terminal shows "^C" where the
program's output has an empty line). An interactive example runs its
command on a pseudo-terminal of its own, as a user's shell would, and types
what INTERACTIVE gives once the text before it has shown; what it prints is
what the terminal shows, the firmware's echo of the keys among it. An
example that is a file (a fenced
`json` block) is parsed, and what it names must agree with the page: the
VS Code launch.json names the firmware and the port of the gdb example.

The commands run from the top of the checkout with these substitutions
only: the build directory for `build/`, and the port a server printed for
the default port the page shows (after `--port ` or `extended-remote :`).
They run without a display (DISPLAY and WAYLAND_DISPLAY unset), as on a
build machine, whatever the machine running the test has.
The first `python3` on their PATH is not Debian's, as on a machine with
pyenv's: a stand-in that runs scripts without any of Debian's packages and
refuses everything else (`-m venv`, `-m pip`), so that a command which
depends on the PATH's interpreter fails. pytest's runs are told the build's
program and firmware (which `examples/pytest.ini` finds in `build/`) and take
four workers for `-n auto`. In printed lines the number after "port " or
"localhost " may be any number, since the program takes the first free port
from the one shown, and so may the seconds pytest reports ("in 4.07s").

A fenced `python` block after its mark is code the page quotes: it must
stand, line for line, in the file the mark names in SOURCES.

A fenced `sh` block after its mark is a script: shell functions, then the
command that calls one, which must end with status 0. The script runs as
the page shows it, and again with each case of SCRIPTS in place of that
command: each prints its line and ends with its status. Scripts run in a
directory of their own, with the same substitution for `build/`.

./setup.sh builds only the targets it names: the case setup checks that they
make every program and firmware image of the build the examples use, and
those the example suite in examples/ runs.

The commands of the Performance section's table, and of the table of
figures in tests/benchmarks.md that it links, run too, without the minutes
their figures take:
a benchmark lists the benchmarks its command selects, which must be some,
and a command under valgrind runs without it (valgrind would leave its
output file in the checkout).

usage: readme_test.py CASE SOURCE_DIR BUILD_DIR
"""

import functools
import json
import os
import pty
import re
import shlex
import signal
import subprocess
import sys
import select
import tempfile
import threading
import time

# What runs each example, by its mark. Server examples run with their clients.
TRANSCRIPTS = ("demo", "no-display", "checkpoint", "plugin", "own-firmware", "python-tests")
# Sessions on a terminal: what the user types, each once the text before it
# has shown ("\r" is Enter).
INTERACTIVE = {"interactive": [("login: ", "hello\r"), ("echo: hello", "quit\r")]}
# Quoted code, by its mark: the file it comes from.
SOURCES = {"demo-test": "examples/test_demo.py", "echo-test": "examples/test_echo.py"}
SESSIONS = {
    # The step returns once the target stands again, so the run after it is
    # never refused as busy, and the last run's answer arrives although the
    # run ends the simulation: twenty sessions in a row show that it holds.
    "qedi": ("qedi-server", "qedi-client", 20),
    "vessa": ("vessa-server", "vessa-client", 1),
    "gdb": ("gdb-server", "gdb-client", 1),
    "gdb-run": ("gdb-server", "gdb-run", 1),
    "gdb-reverse": ("gdb-server", "gdb-reverse", 1),
}
# Scripts, by their mark: the program's arguments of each case (after the
# program), the line the script prints and its status.
# The limits end the echo firmware, which never ends: a limit on the host's
# time is never late for it.
BOARD_PROGRAM = "build/bin/QXT_TKB2_Gardix_GX9_HJV"
DEMO = ["-a", "build/firmware/board/demo.elf"]
ENDLESS = ["-a", "build/firmware/board/echo.elf"]
SCRIPTS = {
    "ci-verdict": [
        (["--simlimit", "0.05"] + ENDLESS, "a limit ended the run: Simulated time has been exceeded.", 1),
        (["--cyclelimit", "100000"] + ENDLESS, "a limit ended the run: Cycle limit has been reached.", 1),
        (["--timelimit", "0"] + ENDLESS, "a limit ended the run: Run time has been exceeded.", 1),
        (["--cpulimit", "0"] + ENDLESS, "a limit ended the run: CPU time has been exceeded.", 1),
        (["-a", "build/firmware/board/lockup.elf"], "the processor locked up", 1),
        (["-C", "zorvgx9ct.semihosting-cmd_line=board_check 3", "-a", "build/firmware/board/board_check.elf"],
         "the firmware ended the run with status 3", 3),
        (DEMO, "the firmware ended the run with status 0", 0),
    ],
}
# Files the page shows, checked against the example whose server they name.
FILES = {"vscode-launch": "gdb"}
NOT_RUN = {
    "setup": "./setup.sh installs Debian packages with sudo and rebuilds the tree; ./test.sh runs this suite, "
             "and its case setup checks what ./setup.sh builds",
    "build": "configuring and building the tree under test would change what the suite runs",
}

# The page of figures that the Performance section links.
FIGURES = "tests/benchmarks.md"
# The folder of the MicroPython benchmark images, which live outside the project.
EXTERNAL_FIRMWARE = "$BOARD_MICROPYTHON_DIR"
# The first python3 on the commands' PATH.
FOREIGN_PYTHON = """#!/bin/sh
case "$1" in
  -*) echo "python3 from the PATH is not Debian's: it has none of Debian's packages" >&2; exit 1;;
esac
exec /usr/bin/python3 -I -S "$@"
"""

# The targets ./setup.sh builds, and a file of the build that an example
# uses (its programs and firmware, not what an example makes itself).
SETUP_TARGETS = re.compile(r"^scripts/configure\.sh (.+)$", re.M)
BUILT_FILE = re.compile(r"(?<![\w./-])build/((?:bin|firmware)/[\w./+-]+)")
# The example suite that the page runs with pytest, and a firmware image it
# names.
SUITE = "examples"
SUITE_FIRMWARE = re.compile(r"""\bboard\(["'](\w+\.elf)["']""")
MARK = re.compile(r"<!-- example: ([\w-]+) -->")
FENCE = re.compile(r"^```(\S*)\s*$")
PORT_SHOWN = re.compile(r"listening (?:to|on) port (\d+)")
# What may differ in a printed line: a port, and the seconds pytest took.
VARYING = re.compile(r"(?:port|localhost) \d+|in \d+\.\d+s")
INTERRUPT = "^C"
COMMAND_TIMEOUT = 120


class Block:
    def __init__(self, name, info, line):
        self.name = name
        self.info = info
        self.line = line
        # (command, printed lines) in order.
        self.commands = []
        # Every line between the fences.
        self.lines = []


def read_blocks(readme):
    blocks = []
    mark = None
    block = None
    with open(readme, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            line = line.rstrip("\n")
            fence = FENCE.match(line)
            if block is None:
                if fence:
                    block = Block(mark, fence.group(1), number)
                elif line.strip():
                    found = MARK.fullmatch(line.strip())
                    mark = found.group(1) if found else None
                continue
            if fence and not fence.group(1):
                blocks.append(block)
                block, mark = None, None
                continue
            block.lines.append(line)
            if block.commands and block.commands[-1][0].endswith("\\") and not block.commands[-1][1]:
                command, printed = block.commands[-1]
                block.commands[-1] = (command[:-1].rstrip() + " " + line.strip(), printed)
            elif line.startswith("$ "):
                block.commands.append((line[2:], []))
            elif block.commands:
                block.commands[-1][1].append(line)
    return blocks


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def example(blocks, name):
    found = [block for block in blocks if block.name == name]
    if len(found) != 1:
        fail("README.md has %d examples marked %r" % (len(found), name))
    return found[0]


def argv_of(command, build_dir, ports):
    text = re.sub(r"(?<![\w./-])build/", build_dir + "/", command)
    for shown, actual in ports.items():
        text = re.sub(r"(--port |extended-remote :)%d\b" % shown, r"\g<1>%d" % actual, text)
    argv = shlex.split(text)
    for word in argv:
        if word in ("|", "||", "&", "&&", ";", ">", ">>", "<"):
            fail("%r needs a shell; the page's commands run without one" % command)
    return argv


def line_pattern(line):
    pattern = ""
    at = 0
    for varying in VARYING.finditer(line):
        pattern += re.escape(line[at:varying.start()])
        pattern += re.sub(r"[0-9]+", "[0-9]+", re.escape(varying.group()))
        at = varying.end()
    return re.compile(pattern + re.escape(line[at:]))


def matches(printed, actual):
    printed = tuple(printed)
    patterns = [None if line == "..." else line_pattern(line) for line in printed]

    @functools.lru_cache(maxsize=None)
    def match(i, j):
        if i == len(patterns):
            return j == len(actual)
        if patterns[i] is None:
            return any(match(i + 1, k) for k in range(j, len(actual) + 1))
        return j < len(actual) and patterns[i].fullmatch(actual[j]) is not None and match(i + 1, j + 1)

    return match(0, 0)


def check_printed(command, printed, status, output):
    actual = output.splitlines()
    if status != 0 or not matches(printed, actual):
        fail("%s\nended with status %s and printed:\n%s\n--- where the README shows:\n%s" %
             (command, status, output, "\n".join(printed)))


@functools.lru_cache(maxsize=None)
def foreign_python_dir():
    """A directory whose python3 is the stand-in for a foreign interpreter."""
    directory = tempfile.mkdtemp(prefix="readme-path-")
    path = os.path.join(directory, "python3")
    with open(path, "w") as script:
        script.write(FOREIGN_PYTHON)
    os.chmod(path, 0o755)
    return directory


def environment(build_dir):
    """The commands' environment: the stand-in python3 first on the PATH,
    no display, and pytest's runs use this build."""
    headless = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return dict(headless, PATH=foreign_python_dir() + os.pathsep + os.environ.get("PATH", ""),
                PYTEST_XDIST_AUTO_NUM_WORKERS="4",
                PYTEST_ADDOPTS="--board-program=%s --board-firmware-dir=%s" % (
                    os.path.join(build_dir, "bin", "QXT_TKB2_Gardix_GX9_HJV"),
                    os.path.join(build_dir, "firmware", "board")))


def execute(argv, shown, cwd, stderr, env=None):
    try:
        return subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=stderr, text=True,
                              timeout=COMMAND_TIMEOUT, env=env)
    except (OSError, subprocess.TimeoutExpired) as error:
        fail("%s\ndid not run to its end: %s" % (shown, error))


def run(command, printed, build_dir, source_dir, ports):
    done = execute(argv_of(command, build_dir, ports), command, source_dir, subprocess.STDOUT,
                   environment(build_dir))
    check_printed(command, printed, done.returncode, done.stdout)


class Server:
    """A command that keeps running while its clients talk to it."""

    def __init__(self, command, build_dir, source_dir):
        self.command = command
        self.process = subprocess.Popen(argv_of(command, build_dir, {}), cwd=source_dir, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, env=environment(build_dir))
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_for(self, shown, timeout=60):
        pattern = line_pattern(shown)
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.lines:
                    if pattern.fullmatch(line):
                        return line
                if time.monotonic() > deadline or self.process.poll() is not None:
                    fail("%s\nnever printed %r; it printed:\n%s" % (self.command, shown, "\n".join(self.lines)))
                self.changed.wait(0.2)

    def finish(self, printed):
        try:
            status = self.process.wait(COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.kill()
            fail("%s\ndid not end after its clients; it printed:\n%s" % (self.command, "\n".join(self.lines)))
        self.reader.join()
        check_printed(self.command, printed, status, "\n".join(self.lines) + "\n")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def script(blocks, name, build_dir):
    """The page's script as it stands, then its functions with each case's
    call in place of the page's."""
    block = example(blocks, name)
    call = next((i for i, line in enumerate(block.lines) if re.match(r"\w+ " + re.escape(BOARD_PROGRAM), line)), None)
    if call is None:
        fail("the script %r calls no function with %s" % (name, BOARD_PROGRAM))
    function = block.lines[call].split()[0]
    page = "\n".join(block.lines)
    runs = [(page, "the page's call", 0, None)]
    for arguments, line, status in SCRIPTS[name]:
        command = " ".join(shlex.quote(word) for word in [function, BOARD_PROGRAM] + arguments)
        runs.append(("\n".join(block.lines[:call] + [command]), command, status, line))
    for text, shown, status, line in runs:
        text = re.sub(r"(?<![\w./-])build/", build_dir + "/", text)
        with tempfile.TemporaryDirectory(prefix="readme-script-") as directory:
            done = execute(["/bin/sh", "-c", text], shown, directory, subprocess.STDOUT, environment(build_dir))
        if done.returncode != status or (line is not None and done.stdout.splitlines() != [line]):
            fail("the script %r with %s ended with status %d and printed:\n%s--- where %s and status %d belong" %
                 (name, shown, done.returncode, done.stdout, line if line is not None else "its line", status))


def transcript(blocks, name, build_dir, source_dir):
    block = example(blocks, name)
    if not block.commands:
        fail("the example %r shows no command" % name)
    for command, printed in block.commands:
        run(command, printed, build_dir, source_dir, {})


def terminal_session(blocks, name, build_dir, source_dir):
    """The example's one command on a pseudo-terminal, its keys typed as
    INTERACTIVE gives them; the terminal's lines must be the page's."""
    block = example(blocks, name)
    if len(block.commands) != 1:
        fail("the example %r should run one command" % name)
    command, printed = block.commands[0]
    argv = argv_of(command, build_dir, {})
    env = environment(build_dir)
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.chdir(source_dir)
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    shown = b""

    def read_until(text):
        """Whether the text showed; None reads until the terminal closes."""
        nonlocal shown
        end = time.monotonic() + COMMAND_TIMEOUT
        while (text is None or text not in shown) and time.monotonic() < end:
            if select.select([terminal], [], [], 0.2)[0]:
                try:
                    piece = os.read(terminal, 4096)
                except OSError:
                    return False
                if not piece:
                    return False
                shown += piece
        return text is not None and text in shown

    try:
        for before, keys in INTERACTIVE[name]:
            if not read_until(before.encode()):
                fail("%s\nnever showed %r on its terminal; it showed:\n%s" % (command, before,
                                                                            shown.decode(errors="replace")))
            os.write(terminal, keys.encode())
        read_until(None)
        _, status = os.waitpid(pid, 0)
        pid = 0
    finally:
        if pid:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(terminal)
    # The terminal ends each line with CR LF, the firmware's CR LF with CR CR LF.
    text = re.sub(r"\r+\n", "\n", shown.decode(errors="replace"))
    check_printed(command, printed, os.waitstatus_to_exitcode(status), text)


def session(blocks, server_name, client_name, times, build_dir, source_dir):
    server_block = example(blocks, server_name)
    if len(server_block.commands) != 1:
        fail("the example %r should start one server" % server_name)
    command, printed = server_block.commands[0]
    port_lines = [line for line in printed if PORT_SHOWN.search(line)]
    waiting_lines = [line for line in printed if "until a debugger runs it" in line]
    if len(port_lines) != 1 or len(waiting_lines) != 1:
        fail("the example %r shows no port it listens to, or not that it waits for a debugger" % server_name)
    shown_port = int(PORT_SHOWN.search(port_lines[0]).group(1))
    for attempt in range(times):
        server = Server(command, build_dir, source_dir)
        try:
            port = int(PORT_SHOWN.search(server.wait_for(port_lines[0])).group(1))
            server.wait_for(waiting_lines[0])
            for client, client_printed in example(blocks, client_name).commands:
                run(client, client_printed, build_dir, source_dir, {shown_port: port})
            if INTERRUPT in printed:
                server.process.send_signal(signal.SIGINT)
            server.finish(["" if line == INTERRUPT else line for line in printed])
        except SystemExit:
            print("in session %d of %d" % (attempt + 1, times))
            raise
        finally:
            server.kill()


def section(readme, title):
    """The lines of a section of the page."""
    lines = []
    with open(readme, encoding="utf-8") as text:
        current = None
        for line in text:
            if line.startswith("## "):
                current = line[3:].strip()
            elif current == title:
                lines.append(line)
    return lines


def table_commands(lines):
    """The command of each row of the tables in these numbered lines, as the
    page shows it: the cell of the column whose heading begins "Command"."""
    commands = []
    column = None
    for number, line in lines:
        if not line.startswith("|"):
            column = None
            continue
        # An escaped bar belongs to the cell, also inside code.
        cells = [cell.strip().replace("\\|", "|") for cell in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
        if column is None:
            column = next((i for i, cell in enumerate(cells) if cell.startswith("Command")), -1)
            continue
        shown = re.match(r"`([^`]+)`", cells[column]) if 0 <= column < len(cells) else None
        if shown:
            commands.append((number, shown.group(1)))
    return commands


def numbered(lines):
    return list(enumerate(lines, 1))


def performance_commands_run(source_dir, build_dir):
    readme = os.path.join(source_dir, "README.md")
    performance = section(readme, "Performance")
    if not any("(%s)" % FIGURES in line for line in performance):
        fail("README.md's Performance section does not link %s" % FIGURES)
    with open(os.path.join(source_dir, FIGURES), encoding="utf-8") as text:
        figures = table_commands(numbered(text))
    if not figures:
        fail("%s shows no command in its table" % FIGURES)
    shown = table_commands(numbered(performance))
    if not shown:
        fail("README.md's Performance table shows no command")
    pages = [(FIGURES, number, command) for number, command in figures]
    pages += [("README.md's Performance table", number, command) for number, command in shown]
    for page, number, command in pages:
        # Firmware that is not part of the project is run where the user
        # names its folder, and left out where nobody does.
        if EXTERNAL_FIRMWARE in command:
            if not os.environ.get(EXTERNAL_FIRMWARE[1:]):
                print("%s line %d: left out, %s is not set" % (page, number, EXTERNAL_FIRMWARE[1:]))
                continue
            command = command.replace(EXTERNAL_FIRMWARE, os.environ[EXTERNAL_FIRMWARE[1:]])
        argv = argv_of(command, build_dir, {})
        if argv[0] == "valgrind":
            argv = argv[next(i for i, word in enumerate(argv) if not word.startswith("-") and i > 0):]
        listing = os.path.basename(argv[0]).endswith("_benchmark")
        if listing:
            argv.append("--benchmark_list_tests=true")
        done = execute(argv, "%s line %d: %s" % (page, number, command), source_dir, subprocess.PIPE,
                       environment(build_dir))
        if done.returncode != 0 or listing and not done.stdout.strip():
            fail("%s line %d: %s\nended with status %d, printing:\n%s%s" %
                 (page, number, command, done.returncode, done.stdout, done.stderr))


def setup_builds_what_the_examples_use(blocks, source_dir, build_dir):
    """./setup.sh builds some targets of the build only: the commands that
    build them must make every program and firmware image of the build that
    an example of the page uses, and every image of the example suite."""
    with open(os.path.join(source_dir, "setup.sh"), encoding="utf-8") as script:
        found = SETUP_TARGETS.search(script.read())
    if not found:
        fail("setup.sh builds no target of its own with scripts/configure.sh")
    argv = ["ninja", "-C", build_dir, "-t", "commands"] + found.group(1).split()
    done = execute(argv, " ".join(argv), source_dir, subprocess.STDOUT)
    if done.returncode != 0:
        fail("%s\nended with status %d:\n%s" % (" ".join(argv), done.returncode, done.stdout))
    used = set()
    for block in blocks:
        used |= set(BUILT_FILE.findall("\n".join(block.lines)))
    for name in sorted(os.listdir(os.path.join(source_dir, SUITE))):
        if name.endswith(".py"):
            with open(os.path.join(source_dir, SUITE, name), encoding="utf-8") as suite:
                used |= {"firmware/board/" + image for image in SUITE_FIRMWARE.findall(suite.read())}
    if not used:
        fail("no example of the page uses a program or firmware of the build")
    for path in sorted(used):
        made = r"(?<![\w./-])(?:%s/)?%s(?![\w./-])" % (re.escape(build_dir), re.escape(path))
        if not re.search(made, done.stdout):
            fail("build/%s, which an example uses, is not built by %s, which ./setup.sh builds" %
                 (path, found.group(1)))


def launch_file(blocks, name, session):
    """The launch.json of an IDE: valid JSON whose gdb target and firmware are
    the port and firmware of the session's gdb example."""
    block = example(blocks, name)
    try:
        configuration = json.loads("\n".join(block.lines))["configurations"][0]
    except (ValueError, KeyError, IndexError, TypeError) as error:
        fail("README.md line %d: the example %r is no launch.json with a configuration: %s" % (block.line, name, error))
    server_name, client_name, _ = SESSIONS[session]
    port = PORT_SHOWN.search("\n".join(line for _, printed in example(blocks, server_name).commands
                                        for line in printed)).group(1)
    client = " ".join(command for command, _ in example(blocks, client_name).commands)
    expected = {"type": "cortex-debug", "servertype": "external", "gdbTarget": "localhost:" + port}
    for key, value in expected.items():
        if configuration.get(key) != value:
            fail("README.md line %d: %r should be %r, as the gdb example shows" % (block.line, key, value))
    executable = configuration.get("executable", "")
    if executable not in client:
        fail("README.md line %d: the executable %r is not the firmware the gdb example debugs" % (block.line,
                                                                                                    executable))


def quoted(block, source_dir):
    """The block's code stands, line for line, in the file it quotes."""
    with open(os.path.join(source_dir, SOURCES[block.name]), encoding="utf-8") as text:
        lines = text.read().splitlines()
    code = block.lines
    return any(lines[i:i + len(code)] == code for i in range(len(lines)))


def every_example_runs(blocks, source_dir):
    known = set(TRANSCRIPTS) | set(NOT_RUN) | set(INTERACTIVE)
    for server_name, client_name, _ in SESSIONS.values():
        known |= {server_name, client_name}
    for block in blocks:
        where = "README.md line %d" % block.line
        if block.info == "python" and block.name in SOURCES:
            if not quoted(block, source_dir):
                fail("%s: the code marked %r is not in %s as shown" % (where, block.name, SOURCES[block.name]))
            continue
        if block.name in FILES and block.info == "json":
            continue
        if block.name in SCRIPTS and block.info == "sh":
            continue
        if block.info != "console" or block.name is None:
            fail("%s: a fenced block that is no marked console example; the page shows only examples this test runs"
                 % where)
        if block.name not in known:
            fail("%s: no test runs the example %r" % (where, block.name))
        if not block.commands:
            fail("%s: the example %r shows no command" % (where, block.name))
    shown = {block.name for block in blocks}
    for name in sorted((known | set(SOURCES) | set(FILES) | set(SCRIPTS)) - shown):
        fail("the example %r is gone from README.md" % name)


def main():
    case, source_dir, build_dir = sys.argv[1:4]
    blocks = read_blocks(os.path.join(source_dir, "README.md"))
    if case == "examples":
        every_example_runs(blocks, source_dir)
    elif case == "performance":
        performance_commands_run(source_dir, build_dir)
    elif case == "setup":
        setup_builds_what_the_examples_use(blocks, source_dir, build_dir)
    elif case in TRANSCRIPTS:
        transcript(blocks, case, build_dir, source_dir)
    elif case in INTERACTIVE:
        terminal_session(blocks, case, build_dir, source_dir)
    elif case in SESSIONS:
        server_name, client_name, times = SESSIONS[case]
        session(blocks, server_name, client_name, times, build_dir, source_dir)
    elif case in FILES:
        launch_file(blocks, case, FILES[case])
    elif case in SCRIPTS:
        script(blocks, case, build_dir)
    else:
        fail("no case %r" % case)
    print("ok")


if __name__ == "__main__":
    main()
