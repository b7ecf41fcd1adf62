#!/usr/bin/env python3
"""Peers that send the GDB server what gdb never would: malformed, truncated
and oversized packets, bad checksums and random bytes. The server answers
each with an error or the empty reply, or drops the connection, and the
board goes on: a real gdb then runs the firmware to its end. And a peer that
asks after the firmware's exit still hears the answers; one that connects as
another closes is served; a watchpoint up to the end of the address space
watches it, and one that wraps past it is refused; a peer of a run whose
image fails to load hears that it exited with status 1; the interrupt byte
stops a "monitor goto" under way, and one sent with a continue as the port is
announced is answered once, whether it stops the run or the firmware ends
first.
Questions sent then are answered as the board stands at its reset. And the
packets the protocol leaves unanswered (`k`, `R`) get no reply.

gdb_protocol_test.py CASE PROGRAM GDB FIRMWARE
"""

import os
import random
import re
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gdb_driver import GUARD, Board, batch, run_case  # noqa: E402


# Boards started for a race that shows only in some runs.
ROUNDS = 10


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def frame(payload):
    return b"$%s#%02x" % (payload, sum(payload) & 0xFF)


class Peer:
    """A raw connection to the server, in acknowledgement mode."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=GUARD)
        self.received = b""

    def send(self, data):
        self.socket.sendall(data)

    def reply(self):
        """The next packet's payload, after the acknowledgement of the request."""
        acknowledgements, payload = self.next_packet()
        check(acknowledgements.endswith(b"+"), "the request was acknowledged: %r" % acknowledgements)
        return payload

    def ask(self, payload):
        self.send(frame(payload))
        return self.reply()

    def packet(self, timeout=GUARD):
        """The next packet's payload, whatever came before it; None when none
        comes within the time."""
        self.socket.settimeout(timeout)
        try:
            return self.next_packet()[1]
        except socket.timeout:
            return None
        finally:
            self.socket.settimeout(GUARD)

    def next_packet(self):
        """The bytes before the next packet, and its payload."""
        while True:
            start = self.received.find(b"$")
            end = self.received.find(b"#", start)
            if start >= 0 and end >= 0 and len(self.received) >= end + 3:
                before = self.received[:start]
                payload = self.received[start + 1:end]
                self.received = self.received[end + 3:]
                return before, payload
            chunk = self.socket.recv(65536)
            check(chunk, "the server answered before it closed the connection")
            self.received += chunk

    def closed(self):
        """True once the server has closed the connection."""
        try:
            while self.socket.recv(65536):
                pass
            return True
        except ConnectionResetError:
            return True

    def close(self):
        self.socket.close()


def run_to_end(program, gdb, firmware, board):
    out = batch(gdb, firmware, board.port, ["continue"])
    check("[Inferior 1 (process 1) exited normally]" in out, "a real gdb runs the firmware to its end:\n" + out)
    check(board.finish() == 0, "the program ends with the firmware's status:\n" + board.output())


def malformed_packets(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        peer = Peer(board.port)
        peer.send(b"$g#00")
        peer.send(b"noise \x7f\xff")
        check(peer.ask(b"?").startswith(b"T05"), "a bad checksum and noise are passed over")
        cases = {
            b"m20000000": b"E01",
            b"m20000000,zz": b"E01",
            b"M20000000,4:12": b"E01",
            b"X20000000,8:ab": b"E01",
            b"Z0,100000000,2": b"E01",
            b"Z9,0,2": b"",
            b"p999": b"E01",
            b"P0=1": b"E01",
            b"G00": b"E01",
            b"qXfer:features:read:target.xml:ffffffff,10": b"l",
            b"qRcmd,zz": b"E01",
            b"vCont;q": b"E01",
            b"vFile:open:2f6574632f706173737764,0,0": b"",
            b"qNonsense": b"",
        }
        for request, expected in cases.items():
            check(peer.ask(request) == expected, "%r is answered %r" % (request, expected))
        # A read larger than a packet is cut to fit one.
        check(0 < len(peer.ask(b"m0,ffffffff")) <= 0x4000, "a huge read is cut to one packet")
        # A packet cut off by the next, and one never finished.
        peer.send(b"$m0,4$")
        check(len(peer.ask(b"m0,4")) == 8, "a cut-off packet is dropped for the next")
        peer.send(b"$m0,4")
        peer.close()
        run_to_end(program, gdb, firmware, board)


def oversized_packet(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        peer = Peer(board.port)
        peer.send(b"$" + b"X" * 100000 + b"#00")
        check(peer.closed(), "the server drops a peer that sends a packet too long to take")
        board.wait_for("GDB server: dropped a gdb that sent a packet longer than 16384 bytes")
        run_to_end(program, gdb, firmware, board)


def random_bytes(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        peer = Peer(board.port)
        generator = random.Random(0x6DB)
        # No packet the bytes might make resumes, restarts, detaches, kills
        # or writes: the server may only answer them.
        harmless = bytes.maketrans(b"cCsSvDkRQXMZG", b"xxxxxxxxxxxxx")
        for _ in range(64):
            peer.send(bytes(generator.getrandbits(8) for _ in range(16384)).translate(harmless))
        # Whatever the bytes left open ends, and the next packet is answered.
        peer.send(b"#00" + frame(b"?"))
        while b"$T05thread:p1.1;" not in peer.received:
            data = peer.socket.recv(65536)
            check(data, "the server answers a packet after the random bytes")
            peer.received += data
        peer.close()
        run_to_end(program, gdb, firmware, board)


def packets_without_reply(program, gdb, firmware):
    """gdb's run in extended mode kills (`k`, or `vKill`) and restarts (`R`):
    `k` and `R` get no reply, and the reply to the next packet is its own.
    Without extended mode `k` ends the run, still unanswered."""
    with Board(program, ["-a", firmware]) as board:
        peer = Peer(board.port)
        check(peer.ask(b"!") == b"OK", "extended mode is on")
        # The reset vector, without its Thumb bit, as gdb reads the program counter.
        vector = bytearray.fromhex(peer.ask(b"m4,4").decode())
        vector[0] &= 0xFE
        reset_pc = vector.hex().encode()
        check(peer.ask(b"pf") == reset_pc, "the board stands at its reset vector")
        for kill, answer in [(b"k", None), (b"vKill;1", b"OK")]:
            for _ in range(3):
                check(peer.ask(b"vCont;s").startswith(b"T05"), "the firmware steps")
            check(peer.ask(b"pf") != reset_pc, "and leaves its reset vector")
            peer.send(frame(kill))
            if answer:
                check(peer.reply() == answer, "%r is answered %r" % (kill, answer))
            peer.send(frame(b"R00"))
            pc = peer.ask(b"pf")
            check(pc == reset_pc, "after %r and R the next reply is the program counter's, at the reset: %r"
                  % (kill, pc))
        peer.close()
        # The board stands for the next peer, which ends the run with `k`.
        peer = Peer(board.port)
        peer.send(frame(b"k"))
        received = b""
        while True:
            data = peer.socket.recv(65536)
            if not data:
                break
            received += data
        check(received == b"+", "k is acknowledged, and then the connection closes: %r" % received)
        check(board.finish() == 0, "k ends the run:\n" + board.output())


def questions_after_exit(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        peer = Peer(board.port)
        check(peer.ask(b"vCont;c") == b"W00;process:1", "the firmware runs to its exit")
        # A gdb slower than the program's end still hears its answers.
        time.sleep(0.2)
        check(peer.ask(b"qfThreadInfo") == b"l", "no thread is left")
        check(peer.ask(b"m0,4") == b"E.the program has exited", "nothing is read from the ended board")
        peer.close()
        check(board.finish() == 0, "the program ends once gdb is done:\n" + board.output())


def connect_as_another_leaves(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        # Each peer closes with a packet it does not wait for still unread by
        # the server, and the next connects at once.
        for attempt in range(20):
            peer = Peer(board.port)
            check(peer.ask(b"?").startswith(b"T05"), "a peer is served")
            peer.send(frame(b"qC"))
            peer.close()
            peer = Peer(board.port)
            answer = peer.ask(b"?")
            check(answer.startswith(b"T05"), "the next one is served too (attempt %d): %r" % (attempt, answer))
            peer.close()
        run_to_end(program, gdb, firmware, board)


def watch_past_the_address_space(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        peer = Peer(board.port)
        # A range that would wrap past the end of the address space to its
        # start, by a byte or by far, is refused, and the run goes on.
        for packet in [b"Z2,fffffffc,8", b"Z3,ffffffff,2", b"Z4,20000000,e0000001", b"Z2,20000000,ffffffffffffffff"]:
            check(peer.ask(packet) == b"E01", "refused: %r" % packet)
        # One of no length watches the byte at its address, the last as well.
        for address in [b"fffffffc", b"ffffffff"]:
            check(peer.ask(b"Z2,%s,0" % address) == b"OK", "a watchpoint of no length at %r is taken" % address)
            check(peer.ask(b"z2,%s,0" % address) == b"OK", "and removed")
        # From the start of RAM to the end of the address space: the
        # firmware's first writes to RAM stop it.
        check(peer.ask(b"Z2,20000000,e0000000") == b"OK", "the watchpoint is taken")
        first = peer.ask(b"vCont;c")
        check(first.startswith(b"T05watch:2"), "the first write to RAM stops the run: %r" % first)
        second = peer.ask(b"vCont;c")
        check(second.startswith(b"T05watch:2"), "and the next: %r" % second)
        back = peer.ask(b"bc")
        check(back.split(b";")[0] == first.split(b";")[0],
              "reverse-continue goes back to the first, as a watchpoint's stop: %r" % back)
        check(peer.ask(b"z2,20000000,e0000000") == b"OK", "the watchpoint is removed")
        peer.close()
        run_to_end(program, gdb, firmware, board)


def image_that_fails_to_load(program, gdb, firmware):
    """A gdb that connects at the port line of a run whose image does not
    load hears that the program exited with the run's status 1, or finds the
    connection closed; never a stop with the registers of a board that was
    never loaded."""
    with open(firmware, "rb") as elf:
        truncated = elf.read(100)
    noise = bytes(random.Random(7).randrange(256) for _ in range(4096))
    for name, content in [("random bytes", noise), ("a truncated ELF", truncated)]:
        path = os.path.join(os.environ.get("TMPDIR", "/tmp"), "gdb_bad_image_%d.elf" % os.getpid())
        with open(path, "wb") as image:
            image.write(content)
        try:
            for attempt in range(ROUNDS):
                with Board(program, ["-a", path]) as board:
                    answer = None
                    try:
                        peer = Peer(board.port)
                        try:
                            peer.send(frame(b"?"))
                            answer = peer.next_packet()[1]
                        finally:
                            peer.close()
                    except (AssertionError, ConnectionError):
                        pass
                    check(answer in (None, b"W01;process:1"),
                          "%s (attempt %d): answered %r" % (name, attempt, answer))
                    check(board.finish() == 1, "%s ends the run with status 1:\n%s" % (name, board.output()))
        finally:
            os.unlink(path)


def interrupted_goto(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        # The firmware spins until a debugger ends it: a goto far ahead runs for hours.
        out = batch(gdb, firmware, board.port, ["tbreak main", "continue", "set var gdb_spin = 1", "detach"])
        check("[Inferior 1 (process 1) detached]" in out, "the firmware was left spinning:\n" + out)
        peer = Peer(board.port)
        peer.send(frame(b"qRcmd," + b"goto 100000000000000".hex().encode()))
        early = peer.packet(timeout=0.5)
        check(early is None, "the goto runs: %r" % early)
        refused = Peer(board.port)
        check(refused.ask(b"?").startswith(b"E.another gdb is debugging this board"),
              "a second peer is refused while the goto runs")
        refused.close()
        peer.send(b"\x03")
        answer = bytes.fromhex(peer.packet()[1:].decode())
        check(re.match(rb"error: the run stopped at instruction \d+ on its way\n$", answer),
              "the interrupt byte stops the goto: %r" % answer)
        check(peer.packet() == b"OK", "the command ends")
        check(peer.ask(b"vKill;1") == b"OK", "the peer ends the run")
        peer.close()
        check(board.finish() == 0, "the program ends:\n" + board.output())


def interrupt_as_the_run_starts(program, gdb, firmware):
    with Board(program, ["-a", firmware]) as board:
        # Sent as the port is announced, and read once the board is ready:
        # the run asked for begins, and the stop sent with it lands before
        # the firmware's few thousand instructions end or after, as the
        # host's threads go. Either way the run is answered once: stopped,
        # then run on to its exit, or ended.
        peer = Peer(board.port)
        peer.send(frame(b"vCont;c") + b"\x03")
        stop = peer.reply()
        if stop != b"W00;process:1":
            check(stop.startswith(b"T02"), "the interrupt stops the run: %r" % stop)
            check(peer.ask(b"vCont;c") == b"W00;process:1", "the firmware then runs to its exit")
        peer.close()
        check(board.finish() == 0, "the program ends:\n" + board.output())


def questions_as_the_port_is_announced(program, gdb, firmware):
    """Asked the moment the port is announced, while the board may still be
    being built and loaded: the stop, the registers and a step back are
    answered as the board stands at its reset, with the registers it shows
    once it waits for a debugger. Several boards, one after the other, as
    the moment differs from run to run."""
    for attempt in range(ROUNDS):
        with Board(program, ["-a", firmware]) as board:
            peer = Peer(board.port)
            peer.send(frame(b"?") + frame(b"g") + frame(b"bs"))
            stop, registers, back = peer.reply(), peer.reply(), peer.reply()
            board.wait_for("simulation stopped until a debugger runs it")
            vector = bytearray.fromhex(peer.ask(b"m4,4").decode())
            vector[0] &= 0xFE
            reset_pc = vector.hex().encode()
            check(stop.startswith(b"T05"), "the board stands (attempt %d): %r" % (attempt, stop))
            check(registers == peer.ask(b"g") and registers[15 * 8:16 * 8] == reset_pc,
                  "the registers read at once are the reset's, pc %r (attempt %d): %r" % (reset_pc, attempt, registers))
            check(back.startswith(b"T05") and b"replaylog:begin" in back and b";0f:%s;" % reset_pc in back,
                  "a step back at once stays at the reset (attempt %d): %r" % (attempt, back))
            peer.close()
            run_to_end(program, gdb, firmware, board)


CASES = {f.__name__: f for f in [malformed_packets, oversized_packet, random_bytes, packets_without_reply,
                                  questions_after_exit, connect_as_another_leaves, watch_past_the_address_space,
                                  image_that_fails_to_load, interrupted_goto, interrupt_as_the_run_starts, questions_as_the_port_is_announced]}


if __name__ == "__main__":
    run_case(CASES)
