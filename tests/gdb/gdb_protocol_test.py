#!/usr/bin/env python3
"""Peers that send the GDB server what gdb never would: malformed, truncated
and oversized packets, bad checksums and random bytes. The server answers
each with an error or the empty reply, or drops the connection, and the
board goes on: a real gdb then runs the firmware to its end. And a peer that
asks after the firmware's exit still hears the answers.

gdb_protocol_test.py CASE PROGRAM GDB FIRMWARE
"""

import os
import random
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gdb_driver import GUARD, Board, batch, run_case  # noqa: E402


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
        while True:
            start = self.received.find(b"$")
            end = self.received.find(b"#", start)
            if start >= 0 and end >= 0 and len(self.received) >= end + 3:
                acknowledgements = self.received[:start]
                payload = self.received[start + 1:end]
                self.received = self.received[end + 3:]
                check(acknowledgements.endswith(b"+"), "the request was acknowledged: %r" % acknowledgements)
                return payload
            chunk = self.socket.recv(65536)
            check(chunk, "the server answered before it closed the connection")
            self.received += chunk

    def ask(self, payload):
        self.send(frame(payload))
        return self.reply()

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
        # No packet the bytes might make resumes, detaches, kills or writes:
        # the server may only answer them.
        harmless = bytes.maketrans(b"cCsSvDkQXMZG", b"xxxxxxxxxxxx")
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


CASES = {f.__name__: f for f in [malformed_packets, oversized_packet, random_bytes, questions_after_exit]}


if __name__ == "__main__":
    run_case(CASES)
