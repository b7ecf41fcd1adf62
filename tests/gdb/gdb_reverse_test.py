#!/usr/bin/env python3
"""gdb-multiarch takes the board's run back through the GDB server, which
keeps the run's history: each reverse command lands where a forward run
stood at the same instruction, with the same registers and memory;
reverse-continue stops at the last breakpoint or watchpoint hit before where
the run stands, in thread code or in an interrupt handler, and at the start
of the history says there is no more; "monitor goto" moves the run anywhere
in its history, ends the run when sent past its end, and gives way to
Ctrl+C; and characters typed into a terminal while gdb holds the run, or
while it runs, come in again at the same points when the run goes forward
again, while the terminal's client sees each echo once.

gdb_reverse_test.py CASE PROGRAM GDB FIRMWARE
"""

import os
import re
import signal
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gdb_driver import GUARD, Board, MiGdb, batch, run_case  # noqa: E402
from gdb_session_test import check, connect_at_main, line_of  # noqa: E402

# What gdb shows of a stop's state: every general register and the globals.
STATE = ["info registers", "x/3xw &gdb_counter"]


def states(out):
    """The state shown after each marker, in order."""
    return [part.split("\n", 1)[1].split("end of state", 1)[0] for part in out.split("state at ")[1:]]


def shown(name, state=STATE):
    """Commands that print a marker and the state after it."""
    return ["echo state at %s\\n" % name] + state + ["echo end of state\\n"]


def reverse_steps(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        # Forward through the third round's call of square, showing the
        # state at each stop; then back with each reverse command to where
        # the forward run stood, and the state shown again.
        end_of_square = line_of("return result;") + 1
        out = batch(gdb, firmware, board.port, [
            "break add_round if round == 3", "continue", "delete"] + shown("call") + [
            "tbreak *square", "continue"] + shown("entry") + [
            "advance %d" % end_of_square] + shown("end of square") + [
            "finish", "next"] + shown("after the call") + [
            "reverse-step"] + shown("reverse-step") + [
            "reverse-finish", "stepi"] + shown("reverse-finish and stepi") + [
            "finish", "next"] + shown("after the call again") + [
            "reverse-next"] + shown("reverse-next") + [
            "kill"])
        call, entry, end, after, stepped, finished, again, nexted = (states(out) + [None] * 8)[:8]
        check(nexted is not None, "every state was shown", out)
        check(len({call, entry, end, after}) == 4, "the forward run moved between its stops", out)
        check(stepped == end, "reverse-step goes back into square, to its last line", out)
        check(finished == entry, "reverse-finish goes back to the call: a stepi from there enters square", out)
        check(again == after, "forward again, the run is the same run", out)
        check(nexted == call, "reverse-next goes back over the call to the line's start", out)
        board.finish()


def reverse_stepi(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, [
            "break square", "continue", "delete"] + shown("0") + [
            "stepi"] + shown("1") + [
            "stepi"] + shown("2") + [
            "stepi", "stepi", "stepi",
            "reverse-stepi", "reverse-stepi", "reverse-stepi"] + shown("back 2") + [
            "reverse-stepi"] + shown("back 1") + [
            "reverse-stepi"] + shown("back 0") + [
            "kill"])
        state = states(out)
        check(len(state) == 6, "every state was shown", out)
        check(state[3] == state[2] and state[4] == state[1] and state[5] == state[0],
              "each reverse-stepi stands where the forward stepi stood", out)
        check(state[0] != state[1] != state[2], "the steps moved the run", out)
        board.finish()


def reverse_continue(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, [
            "break add_round", "continue", "continue", "continue", "continue"] + shown("round 4") + [
            "continue", "reverse-continue"] + shown("back at round 4") + [
            "delete", "reverse-continue", "p/x $pc", "p gdb_counter", "continue", "kill"])
        state = states(out)
        check(len(state) == 2 and state[0] == state[1],
              "reverse-continue stops at the last hit before, as the forward run stood there", out)
        check("No more reverse-execution history." in out, "the start of the history is said as gdb says it", out)
        check("$1 = 0x" in out and "$2 = 0\n" in out, "the run stands at its start again", out)
        board.finish()


def reverse_watch(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        # After the rounds the watched word holds 55; the rounds wrote 1, 5,
        # 14, 30 and 55 into it.
        out = batch(gdb, firmware, board.port, [
            "break tick", "continue", "delete", "p gdb_watched", "watch gdb_watched", "reverse-continue",
            "p gdb_watched", "p gdb_counter", "reverse-continue", "p gdb_watched", "kill"])
        store = r"main \(\) at .*gdb\.c:%d\n" % line_of("gdb_watched = total;")
        check("$1 = 55\n" in out, "the run stands after the last round", out)
        check(re.search(r"Old value = 55\nNew value = 30\n0x[0-9a-f]+ in " + store, out),
              "reverse-continue stops at the last write, before it", out)
        check("$2 = 30\n$3 = 55\n" in out, "where the word holds what the write replaced", out)
        check(re.search(r"Old value = 30\nNew value = 14\n0x[0-9a-f]+ in " + store, out) and "$4 = 14\n" in out,
              "and again at the write before", out)
        board.finish()


def goto(program, gdb, firmware):
    with Board(program, ["--history-interval", "1000", "-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, [
            "break tick", "continue", "monitor snapshot", "monitor goto 100", "maint flush register-cache",
            "p gdb_counter", "monitor goto x", "kill"])
        check(re.search(r"instruction 0, 0\.000000000 s\n", out), "the history starts at the reset", out)
        check(re.search(r"\d+ moments in [0-9.]+ MiB of 512\.0 MiB", out), "and says what it holds", out)
        check("at instruction 100, " in out and "$1 = 0\n" in out, "goto moves the run back", out)
        check("usage: goto INSTRUCTION" in out, "a wrong goto says how it goes", out)
        board.finish()


def reverse_continue_in_a_handler(program, gdb, firmware):
    # The demo (demo.c): timer_tick is the timer's interrupt handler, and the
    # processor sleeps between its calls.
    with Board(program, ["-a", firmware]) as board:
        state = ["info registers", "output ticks"]
        out = batch(gdb, firmware, board.port, [
            "break timer_tick", "continue"] + shown("tick 1", state) + [
            "continue"] + shown("tick 2", state) + [
            "continue", "reverse-continue"] + shown("back at tick 2", state) + [
            "reverse-continue"] + shown("back at tick 1", state) + [
            "reverse-continue", "p ticks", "kill"])
        first, second, back_second, back_first = (states(out) + [None] * 4)[:4]
        check(back_first is not None, "every state was shown", out)
        check(first != second, "the run moved between the ticks", out)
        check(back_second == second and back_first == first,
              "reverse-continue stops at each earlier call of the handler, as the forward run stood there", out)
        check("No more reverse-execution history." in out and out.rstrip().endswith("killed]")
              and "$1 = 0\n" in out, "and before the first, at the start of the history", out)
        board.finish()


def goto_past_the_end(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, [
            "break tick", "continue", "monitor goto 100000000000", "monitor goto 100", "monitor help"])
        check("error: the simulation ended" in out, "a goto past the firmware's end ends the run there", out)
        check("the program has exited" in out, "after which nothing moves it", out)
        check("monitor help: lists these commands" in out and "Can't detach" not in out,
              "and gdb is still answered, and leaves", out)
        check(board.finish() == 0, "the program ends with the firmware's status", board.output())


def goto_interrupted(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        with MiGdb(gdb, firmware) as mi:
            connect_at_main(mi, board.port)
            # The spin runs until a debugger ends it: the goto would take hours.
            mi.command('-interpreter-exec console "set var gdb_spin = 1"')
            # gdb acts on a Ctrl+C during a monitor command only when its wait
            # for the reply times out.
            mi.command("-gdb-set remotetimeout 2")
            mi.start('-interpreter-exec console "monitor goto 100000000000000"')
            out = batch(gdb, firmware, board.port, ["info registers pc"])
            check("another gdb is debugging this board" in out, "a second gdb is refused while the goto runs", out)
            # gdb sends no interrupt during a monitor command: on Ctrl+C it
            # gives up waiting (Quit), or offers to stop debugging and
            # disconnects, as it finds the connection.
            os.kill(mi.process.pid, signal.SIGINT)
            if "Quit" in mi.wait_for(r'Disconnected from target|\^error,msg="Quit"'):
                mi.command("-gdb-set remotetimeout %d" % GUARD)
                # The next command stops the goto and is answered.
                check(mi.value("gdb_spin") == "1", "the goto stopped where the spin was", "\n".join(mi.seen))
                mi.command('-interpreter-exec console "set var gdb_spin = 0"')
                mi.command("-exec-continue", r"\^running")
                check('reason="exited-normally"' in mi.wait_for(r"^\*stopped"), "the firmware goes on to its end",
                      "\n".join(mi.seen))
                check(board.finish() == 0, "the program ends with the firmware's status", board.output())
                return
        out = batch(gdb, firmware, board.port, ["p gdb_spin", "set var gdb_spin = 0", "continue"])
        check("$1 = 1\n" in out, "the goto stopped where the spin was", out)
        check("[Inferior 1 (process 1) exited normally]" in out, "and the next gdb runs on from there", out)
        check(board.finish() == 0, "the program ends with the firmware's status", board.output())


def received(terminal, count, timeout=GUARD):
    """Up to count bytes from the terminal's client, fewer when none comes
    within the time."""
    terminal.settimeout(timeout)
    data = b""
    try:
        while len(data) < count:
            piece = terminal.recv(count - len(data))
            if not piece:
                break
            data += piece
    except socket.timeout:
        pass
    return data


def typed_input(program, gdb, firmware):
    # The firmware (history_input.c) logs each character it takes from
    # UART0 with the loop turn that took it, counts it in input_count and
    # echoes it. The slow UART and short quantum let it take each character
    # before the next comes in.
    options = ["--quantum", "2500", "--history-interval", "1000000000",
               "-C", "qxt_tkb2.telnetterminal0.mode=raw", "-a", firmware]
    with Board(program, options) as board, MiGdb(gdb, firmware) as mi:
        port = int(re.search(r"(\d+)$", board.wait_for(r"telnetterminal0: Listening for serial connection on port \d+"))
                   .group(1))
        terminal = socket.create_connection(("127.0.0.1", port), timeout=GUARD)
        mi.command("-target-select extended-remote :%d" % board.port, r"\^connected")
        mi.command("-break-insert -t main")
        mi.command("-exec-continue", r"\^running")
        mi.wait_for(r"^\*stopped")
        # The first typed while gdb holds the run at main: it comes in at a
        # point the terminal's thread chose once the run goes on. The others
        # typed while the firmware spins waiting for them: each comes in at a
        # moment the host chose, while the processor runs ahead of the
        # board's time in its quantum.
        terminal.sendall(b"a")
        mi.command("-break-watch input_count")

        def next_hit(command, typed=b""):
            mi.command(command, r"\^running")
            if typed:
                time.sleep(0.2)
                terminal.sendall(typed)
            return mi.wait_for(r"^\*stopped")

        def state():
            """Every register, and what the firmware took, as gdb reads them."""
            registers = mi.command("-data-list-register-values x").split("^", 1)[1]
            taken = mi.command("-data-read-memory-bytes &input_count 16").split("^", 1)[1]
            return registers + taken

        first = []
        for typed in (b"", b"b", b"c"):
            check("watchpoint-trigger" in next_hit("-exec-continue", typed), "the run stops where it takes a character",
                  "\n".join(mi.seen))
            first.append(state())
        check(mi.value("input_count") == "3", "the firmware took the three characters", "\n".join(mi.seen))
        # The count is written before the log: the third entry is not there yet.
        check([mi.value("\"input_log[%d] & 0xff\"" % i) for i in range(2)] == ["97", "98"],
              "in the order they were typed", "\n".join(mi.seen))
        check(received(terminal, 2) == b"ab", "the terminal's client saw the echoes of the first two",
              "\n".join(mi.seen))

        # Back over the three writes, and to the start of the history.
        for count in (2, 1, 0):
            next_hit("-exec-continue --reverse")
            check(mi.value("input_count") == str(count), "reverse-continue stops before the write that took the "
                  "count to %d" % (count + 1), "\n".join(mi.seen))
        seen = len(mi.seen)
        next_hit("-exec-continue --reverse")
        check(any("No more reverse-execution history." in record for record in mi.seen[seen:]),
              "and then at the start of the history", "\n".join(mi.seen))
        check(mi.value("input_count") == "0", "where nothing was taken yet", "\n".join(mi.seen))

        # Forward again: the same characters come in at the same points.
        again = []
        for _ in range(3):
            check("watchpoint-trigger" in next_hit("-exec-continue"), "the replay stops where it takes a character",
                  "\n".join(mi.seen))
            again.append(state())
        for number, (was, now) in enumerate(zip(first, again), 1):
            check(was == now, "the replay stands at character %d as the first run stood there" % number,
                  "first run: %s\nreplay:    %s" % (was, now))
        check(received(terminal, 1, timeout=0.5) == b"", "the replay sends the terminal's client nothing again")

        # Typed now, a character comes in as the run goes past where it was.
        mi.command("-break-delete")
        terminal.sendall(b"q")
        check('reason="exited-normally"' in next_hit("-exec-continue"), "the firmware ends on the q",
              "\n".join(mi.seen))
        check(received(terminal, 2) == b"cq", "the client sees the rest of the echoes once", board.output())
        terminal.close()
        check(board.finish() == 0, "the run ends well", board.output())


CASES = {f.__name__: f for f in [reverse_steps, reverse_stepi, reverse_continue, reverse_watch, goto, typed_input,
                                  reverse_continue_in_a_handler, goto_past_the_end, goto_interrupted]}


if __name__ == "__main__":
    run_case(CASES)
