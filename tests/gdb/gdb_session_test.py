#!/usr/bin/env python3
"""gdb-multiarch debugs firmware on the board through the GDB server, as a
developer does on real hardware: stepping through C frames, registers,
watchpoints, breakpoints of every kind, loading, the memory map, the monitor
commands, run and start, the exit status, Ctrl+C, detach and kill, and the
connections a second or vanished gdb makes; the server on a chosen port
with a run that starts at once, and listen addresses no gdb could reach,
refused.

gdb_session_test.py CASE PROGRAM GDB FIRMWARE
"""

import errno
import os
import re
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gdb_driver import GUARD, QUIET, Board, MiGdb, batch, run_case  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "firmware", "gdb.c")


# The start-up code clears the firmware's variables: they are set in main.
AT_MAIN = ["tbreak main", "continue"]


def check(condition, what, output=""):
    if not condition:
        raise AssertionError(what + ("\n--- in:\n" + output if output else ""))


def line_of(text):
    """The firmware's line that holds the text."""
    with open(SOURCE, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            if text in line:
                return number
    raise AssertionError("no line with %r in %s" % (text, SOURCE))


def stepping(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, [
            "break main", "continue", "next", "next", "step", "bt", "info locals", "finish", "until", "until",
            "print total", "set var total = 7", "print total", "print gdb_counter", "x/4xw &gdb_counter", "show osabi",
            "kill"])
        check("Breakpoint 1, main () at" in out, "the run stops at main", out)
        check(re.search(r"add_round \(round=1\) at .*gdb\.c:%d" % line_of("squared = square(round)"), out),
              "step enters add_round", out)
        check(re.search(r"#0  add_round \(round=1\) at .*\n#1  0x[0-9a-f]+ in main \(\) at .*gdb\.c:%d"
                        % line_of("total = add_round(round)"), out), "bt shows both C frames", out)
        check("squared = " in out, "info locals lists the local", out)
        check("Value returned is $1 = 1" in out, "finish returns the function's value", out)
        check("$2 = 1\n$3 = 7\n$4 = 1\n" in out, "print and set var on a local and a global", out)
        check(re.search(r"<gdb_counter>:\s+0x00000001\s+0x00000001\s+0x00000000\s+0x00000000", out),
              "x/4xw reads the globals from memory", out)
        check('(currently "none")' in out, "gdb takes the firmware for one on the bare board", out)
        check("[Inferior 1 (process 1) killed]" in out, "kill ends the inferior", out)
        check(board.finish() == 0, "kill ends the simulation", board.output())


def registers(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, [
            "info registers", "info registers float", "p $d1 = 1.5", "p $d1", "p/x $s3", "set $r4 = 0x1234",
            "p/x $r4", "p $sp == $msp_s", "kill"])
        general = ["r0", "r12", "sp", "lr", "pc", "xpsr", "msp", "psp", "primask", "basepri", "faultmask",
                   "control", "msp_ns", "psp_ns", "msp_s", "psp_s", "msplim_s", "psplim_s", "msplim_ns",
                   "psplim_ns"]
        for name in general + ["d0", "d15", "fpscr"]:
            check(re.search(r"^%s\s+0x" % name, out, re.M) or re.search(r"^%s\s+[{0-9]" % name, out, re.M),
                  "gdb shows %s" % name, out)
        check("$1 = 1.5\n$2 = 1.5\n$3 = 0x3ff80000\n$4 = 0x1234\n$5 = 1\n" in out,
              "double registers are pairs of single ones, and registers are written", out)
        board.finish()


def watchpoints(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, [
            "watch gdb_watched", "continue", "continue", "delete",
            "rwatch gdb_watched", "continue", "delete",
            "awatch gdb_ticks", "continue", "continue", "kill"])
        check("Hardware watchpoint 1: gdb_watched\n\nOld value = 0\nNew value = 1\n" in out,
              "watch stops at the first write with the old and new value", out)
        check("Old value = 1\nNew value = 5\n" in out, "and at the next write", out)
        check(re.search(r"Hardware read watchpoint 2: gdb_watched\n\nValue = 55\n0x[0-9a-f]+ in main \(\) at .*"
                        r"gdb\.c:%d" % line_of("uint32_t seen = gdb_watched"), out),
              "rwatch stops at the read with the value read", out)
        check("Hardware access (read/write) watchpoint 3: gdb_ticks\n\nValue = 0\n" in out,
              "awatch stops at the first write", out)
        check("Hardware access (read/write) watchpoint 3: gdb_ticks\n\nValue = 0\n" in out.split("Value = 0", 1)[1]
              or "Old value = 0\nNew value = 1" in out, "and at the next access", out)
        board.finish()


def breakpoints(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, [
            "hbreak square", "tbreak tick", "break add_round if round == 4", "continue", "p value",
            "ignore 1 2", "continue", "p round", "continue", "p value", "delete 1", "continue", "info breakpoints",
            "continue", "kill"])
        check("Hardware assisted breakpoint 1 at" in out, "hbreak sets a hardware breakpoint", out)
        check("Breakpoint 1, square (value=1)" in out and "$1 = 1\n" in out, "the first stop is in square", out)
        check("Breakpoint 3, add_round (round=4)" in out and "$2 = 4\n" in out,
              "the condition holds only in the fourth round", out)
        check("Breakpoint 1, square (value=4)" in out and "$3 = 4\n" in out,
              "the ignored crossings were the second and third rounds'", out)
        check("Temporary breakpoint 2, tick (count=56)" in out, "tbreak stops once", out)
        table = out.split("Num     Type", 1)[1]
        check(not re.search(r"^2\s", table, re.M) and re.search(r"^3\s", table, re.M),
              "the temporary breakpoint is gone after its stop", out)
        check("[Inferior 1 (process 1) exited normally]" in out, "the run goes on to its end", out)
        check(board.finish() == 0, "the program ends with the firmware's status", board.output())


def loading(program, gdb, firmware):
    # The board starts empty: gdb loads the image, which it then debugs.
    with Board(program, []) as board:
        out = batch(gdb, firmware, board.port, [
            "load", "compare-sections", "monitor reset", "break add_round", "continue", "p gdb_counter", "delete",
            "continue"])
        check(re.search(r"Loading section \.text, size 0x[0-9a-f]+ lma 0x0\n", out), "load writes .text", out)
        check(re.search(r"Loading section \.data, size 0x[0-9a-f]+ lma 0x20000000\n", out), "and .data", out)
        matched = re.findall(r"Section (\S+), range 0x[0-9a-f]+ -- 0x[0-9a-f]+: matched\.", out)
        check({".text", ".data"} <= set(matched) and "MIS-MATCHED" not in out,
              "compare-sections finds every section as loaded", out)
        check("Breakpoint 1, add_round (round=1)" in out and "$1 = 0\n" in out, "the loaded firmware runs", out)
        check("[Inferior 1 (process 1) exited normally]" in out, "to its end", out)
        check(board.finish() == 0, "the program ends with the firmware's status", board.output())


def memory_map(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, ["info mem", "x/2xw 0x70000000", "x/xw 0xE000ED00", "kill"])
        check("Using memory regions provided by the target." in out, "gdb takes the board's memory map", out)
        for low, high in [("0x00000000", "0x00800000"), ("0x20000000", "0x20800000"), ("0x40004000", "0x40007000"),
                          ("0xe0000000", "0xe0100000")]:
            check(re.search(r"\s%s %s rw" % (low, high), out), "the map holds %s..%s" % (low, high), out)
        check("Cannot access memory at address 0x70000000" in out, "gdb reads nothing where nothing is", out)
        check(re.search(r"0xe000ed00:\s+0x410fd214", out), "the core's own registers are there", out)
        board.finish()


def monitor(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, [
            "monitor help", "break add_round", "continue", "continue", "p gdb_counter", "monitor reset",
            "maint flush register-cache", "p/x $pc == (*(unsigned *)4 & ~1)", "continue", "p gdb_counter",
            "monitor nonsense", "kill"])
        check("monitor reset: resets the board" in out and "monitor help: lists these commands" in out,
              "monitor help lists the commands", out)
        check("$1 = 1\n" in out, "the firmware ran two rounds before the reset", out)
        check("The board was reset; it stands at the reset vector." in out and "$2 = 0x1\n" in out,
              "monitor reset stands at the reset vector", out)
        check("$3 = 0\n" in out, "the firmware starts again from the start", out)
        check("unknown monitor command 'nonsense'" in out, "an unknown command says so", out)
        board.finish()


def run_and_start(program, gdb, firmware):
    # gdb's run and start kill the program and restart it, in step with the
    # server: every reply answers the packet it follows.
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, [
            "break add_round", "run", "continue", "print gdb_counter", "run", "print round", "print gdb_counter",
            "info registers pc", "start", "print gdb_counter", "continue", "delete", "continue"])
        for fault in ["Malformed response", "packet reply is too long", "internal-error", "Remote failure",
                      "Protocol error", "Bad register", "not being run", "Remote connection closed"]:
            check(fault not in out, "gdb reports no fault like %r" % fault, out)
        check("$1 = 1\n" in out and "$2 = 1\n$3 = 0\n" in out,
              "run starts the firmware again from its start, where the rounds begin anew", out)
        check(re.search(r"^pc\s+0x[0-9a-f]+\s+0x[0-9a-f]+ <add_round\+\d+>$", out, re.M),
              "gdb reads the restarted program's registers", out)
        check("Temporary breakpoint 2, main () at" in out and "$4 = 0\n" in out,
              "start stops at main of the restarted firmware", out)
        check(out.count("Breakpoint 1, add_round (round=1)") == 3, "each run stops at the first round", out)
        check("[Inferior 1 (process 1) exited normally]" in out, "the last goes on to its end", out)
        check(board.finish() == 0, "the program ends with the firmware's status", board.output())


def exit_status(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, AT_MAIN + ["set var gdb_exit_code = 3", "continue"])
        check("[Inferior 1 (process 1) exited with code 03]" in out, "gdb hears the exit code", out)
        check(board.finish() == 3, "the program exits with it", board.output())


def connect_at_main(mi, port):
    mi.command("-target-select extended-remote :%d" % port, r"\^connected")
    mi.command("-break-insert -t main")
    mi.command("-exec-continue", r"\^running")
    mi.wait_for(r"^\*stopped")


def spin(mi):
    mi.command('-interpreter-exec console "set var gdb_spin = 1"')
    mi.command("-exec-continue", r"\^running")


def interrupt(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board, MiGdb(gdb, firmware) as mi:
        connect_at_main(mi, board.port)
        # Into the spin first: however slowly the host runs the firmware,
        # the interrupt then finds it there.
        mi.command("-break-insert -t spin_once")
        spin(mi)
        check("spin_once" in mi.wait_for(r"^\*stopped"), "the firmware reaches its spin")
        mi.command("-exec-continue", r"\^running")
        time.sleep(0.3)
        mi.command("-exec-interrupt")
        stopped = mi.wait_for(r"^\*stopped")
        check('signal-name="SIGINT"' in stopped and re.search(r'func="(main|spin_once)"', stopped),
              "the interrupt stops the firmware in its spin", stopped)
        check(int(mi.value("gdb_ticks")) > 56, "the spin was running")
        mi.command('-interpreter-exec console "set var gdb_spin = 0"')
        mi.command("-exec-continue", r"\^running")
        check('reason="exited-normally"' in mi.wait_for(r"^\*stopped"), "the firmware goes on to its end")
        check(board.finish() == 0, "the program ends with the firmware's status", board.output())


def detach(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, ["break add_round", "continue", "detach"])
        check("Breakpoint 1, add_round (round=1)" in out, "the run stops at the breakpoint", out)
        check("[Inferior 1 (process 1) detached]" in out, "gdb detaches", out)
        # The breakpoint went with gdb: nothing holds the run any more.
        check(board.finish() == 0, "the run goes on to its end without the debugger", board.output())


def second_gdb(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board, MiGdb(gdb, firmware) as first:
        first.command("-target-select extended-remote :%d" % board.port, r"\^connected")
        out = batch(gdb, firmware, board.port, ["info registers pc"])
        check("another gdb is debugging this board; it must detach first" in out,
              "the second gdb shows why it was refused", out)
        first.command("-exec-continue", r"\^running")
        check('reason="exited-normally"' in first.wait_for(r"^\*stopped"), "the first goes on")
        check(board.finish() == 0, "the program ends with the firmware's status", board.output())


def vanished_gdb(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        # One gdb goes while the firmware stands at its breakpoint, one while it runs.
        with MiGdb(gdb, firmware) as first:
            first.command("-target-select extended-remote :%d" % board.port, r"\^connected")
            first.command("-break-insert add_round")
            first.command("-exec-continue", r"\^running")
            check("add_round" in first.wait_for(r"^\*stopped"), "the first gdb stops at its breakpoint")
        with MiGdb(gdb, firmware) as second:
            second.command("-target-select extended-remote :%d" % board.port, r"\^connected")
            spin(second)
            time.sleep(0.3)
        out = batch(gdb, firmware, board.port, ["p gdb_spin", "p gdb_counter", "set var gdb_spin = 0", "continue"])
        check("$1 = 1\n" in out, "the run stood where the gdb that went left it", out)
        check("$2 = 55\n" in out, "the first gdb's breakpoint went with it", out)
        check("[Inferior 1 (process 1) exited normally]" in out, "a new gdb runs it on to its end", out)
        check(board.finish() == 0, "the program ends with the firmware's status", board.output())


def attach_to_running(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, AT_MAIN + ["set var gdb_spin = 1", "detach"])
        check("[Inferior 1 (process 1) detached]" in out, "the first gdb leaves the firmware spinning", out)
        out = batch(gdb, firmware, board.port, ["p gdb_spin", "set var gdb_spin = 0", "continue"])
        check("$1 = 1\n" in out, "the next gdb finds the running firmware stopped for it", out)
        check("[Inferior 1 (process 1) exited normally]" in out, "and runs it on to its end", out)
        check(board.finish() == 0, "the program ends with the firmware's status", board.output())


def chosen_port_running(program, gdb, firmware):
    # A port free a moment ago: the program's own choice is tested everywhere else. Another process may take it
    # before the program listens, which the program reports; the case then runs again on another port.
    for attempt in range(1, 6):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        try:
            board = Board(program, ["--gdb-port", str(port), "-R", "-a", firmware])
        except AssertionError as refused:
            if "cannot listen on port %d" % port in str(refused) and attempt < 5:
                continue
            raise
        with board:
            check(board.port == port, "the server listens on the port asked for", board.output())
            check(board.finish() == 0, "-R runs the firmware to its end without waiting for gdb", board.output())
        return


def address_the_host_lacks():
    """An address kept for documentation that this host has not taken (a
    host may use one of them for a network of its own)."""
    for address in ["203.0.113.1", "198.51.100.1", "192.0.2.1"]:
        with socket.socket() as probe:
            try:
                probe.bind((address, 0))
            except OSError as refused:
                if refused.errno == errno.EADDRNOTAVAIL:
                    return address
    raise AssertionError("every documentation address is this host's")


def unreachable_listen_address(program, gdb, firmware):
    """The host lets a server bind a broadcast or a multicast address, where
    no gdb reaches it, and fails alike on every port for an address it lacks:
    each is refused by name before the run."""
    for address, fault in [("255.255.255.255", "a broadcast address"), ("224.0.0.1", "a multicast address"),
                           (address_the_host_lacks(), "not an address of this host")]:
        run = subprocess.run([program, "--gdb", "-p", "-R"] + QUIET +
                             ["-C", "REMOTE_CONNECTION.GDBServer.enable_remote_gdb=1",
                              "-C", "REMOTE_CONNECTION.GDBServer.listen_address=" + address, "-a", firmware],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                             timeout=GUARD)
        check("Error: REMOTE_CONNECTION.GDBServer: listen_address '%s' is %s\n" % (address, fault) in run.stdout,
              "the address is refused with its fault", run.stdout)
        check("GDB server listening" not in run.stdout and run.returncode != 0, "the run does not start", run.stdout)


def taken_port(program, gdb, firmware):
    """A port another program listens on is refused by number, with the
    option that finds a free one."""
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        port = holder.getsockname()[1]
        run = subprocess.run([program, "--gdb-port", str(port), "-R"] + QUIET + ["-a", firmware],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                             timeout=GUARD)
    check("Error: REMOTE_CONNECTION.GDBServer: cannot listen on port %d (another program may hold it); --gdb without "
          "--gdb-port takes the first free port from 3333\n" % port in run.stdout, "the port is refused, with what to do",
          run.stdout)
    check("GDB server listening" not in run.stdout and run.returncode != 0, "the run does not start", run.stdout)


def code_windows(program, gdb, firmware, options=()):
    """gdb rewrites a function that ran hot through the SRAM's window at
    0x30000000 through its window at 0x20000000 (code_windows_gdb): the
    firmware runs the new code when gdb lets it go on."""
    with Board(program, list(options) + ["-a", firmware]) as board:
        # movs r0, #43; bx lr, over movs r0, #42; bx lr.
        out = batch(gdb, firmware, board.port, ["break debugger_writes_here", "continue",
                                                "set {unsigned int} 0x20018000 = 0x4770202b", "continue"])
        check("[Inferior 1 (process 1) exited normally]" in out, "the firmware runs on to its end", out)
        check("code_windows: all checks passed" in board.output(), "the firmware ran the new code", board.output())
        check(board.finish() == 0, "the program ends with the firmware's status", board.output())


def code_windows_interpreted(program, gdb, firmware):
    code_windows(program, gdb, firmware, ["-C", "zorvgx9ct.translation-enable=0"])


CASES = {f.__name__: f for f in [chosen_port_running, stepping, registers, watchpoints, breakpoints, loading, memory_map, monitor,
                                  run_and_start, exit_status, interrupt, detach, second_gdb, vanished_gdb,
                                  attach_to_running, code_windows, code_windows_interpreted,
                                  unreachable_listen_address, taken_port]}


if __name__ == "__main__":
    run_case(CASES)
