"""Consoles of a board: what a UART, or the program itself, has sent so far,
and the search for a text in what arrived.

A console's transcript stays in the file its output goes to; the console
itself keeps only the text after the previous match, and of that at most
its last WINDOW characters, so that a console that prints megabytes costs
the test process neither memory nor time that grows faster than the output.
"""

from __future__ import annotations

import codecs
import os
import re
import socket
import threading
from pathlib import Path
from typing import TYPE_CHECKING, Callable, Iterator, List, Optional, Pattern, Tuple, Union

if TYPE_CHECKING:
    from .board import Board

# What a console keeps of the text after the previous match, in characters:
# a match longer than this is not found.
WINDOW = 1 << 20
# What a failure message shows of a transcript: its end.
_SHOWN_TAIL = 2000
# What a failed test's report shows of a transcript, and what a board in a
# temporary directory keeps of one once the directory is gone.
REPORTED_TAIL = 1 << 16
# Bytes read from a file at a time.
_PIECE = 1 << 20


class Expected:
    """What expect found: the match and the text that came before it since
    the previous match (its last WINDOW characters, when more came)."""

    def __init__(self, match: "re.Match[str]", before: str):
        self.match = match
        self.before = before

    def group(self, *indices: Union[int, str]) -> Union[str, Tuple[str, ...], None]:
        """The match's groups, as re.Match.group gives them."""
        return self.match.group(*indices)

    def groups(self) -> Tuple[Optional[str], ...]:
        return self.match.groups()

    def __getitem__(self, index: Union[int, str]) -> Optional[str]:
        return self.match[index]

    def __repr__(self) -> str:
        return "<Expected %r>" % self.match.group(0)


def tail(text: str, most: int = _SHOWN_TAIL) -> str:
    """The end of a long text, marked as such."""
    return text if len(text) <= most else "[...]" + text[-most:]


class FileFeed:
    """An output file as its writer writes it: read on from where the last
    read ended. A file that its writer makes afresh (a UART at a reset) is
    set aside first: the transcript keeps what it held, and reads go on to
    its end before they start on the new file."""

    def __init__(self, path: Path):
        self.path = path
        self._earlier: List[Path] = []
        # Which file reads come from (of the earlier ones and the file), and
        # where they are in it.
        self._reading = 0
        self._offset = 0
        self._decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")

    def read(self, most: int = -1) -> str:
        """At most most bytes (all, by default) of what arrived since the
        last read, as text."""
        while True:
            try:
                with open((self._earlier + [self.path])[self._reading], "rb") as stream:
                    stream.seek(self._offset)
                    data = stream.read(most)
            except FileNotFoundError:
                data = b""
            if data or self._reading == len(self._earlier):
                break
            self._reading, self._offset = self._reading + 1, 0
        self._offset += len(data)
        return self._decoder.decode(data)

    def set_aside(self) -> None:
        """Keeps the file as it stands under another name: its writer is
        about to make it afresh."""
        if not self.path.exists():
            return
        kept = self.path.with_name("%s.%d" % (self.path.name, len(self._earlier) + 1))
        os.replace(self.path, kept)
        self._earlier.append(kept)

    def pieces(self) -> Iterator[str]:
        """Everything written so far, as text, a piece at a time."""
        decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        for path in self._earlier + [self.path]:
            try:
                with open(path, "rb") as stream:
                    for data in iter(lambda: stream.read(_PIECE), b""):
                        yield decoder.decode(data)
            except FileNotFoundError:
                pass
        yield decoder.decode(b"", final=True)


class Console:
    """One output of the board. expect() waits for a regular expression in
    what arrives after the previous match, letting the board run; the whole
    transcript stays available."""

    def __init__(self, board: "Board", name: str, feed: FileFeed):
        self._board = board
        self.name = name
        self.feed = feed
        # The text after the previous match (its last WINDOW characters), and
        # how many characters of it went.
        self._pending = ""
        self._left_out = 0
        # The transcript's end, once the files are gone.
        self._kept: Optional[str] = None

    @property
    def transcript(self) -> str:
        """Everything the output has sent so far."""
        if self._kept is not None:
            return self._kept
        return "".join(self.feed.pieces())

    def tail(self, most: int = REPORTED_TAIL) -> str:
        """The transcript's last most characters, marked when there is more."""
        if self._kept is not None:
            return tail(self._kept, most)
        kept, longer = "", False
        for piece in self.feed.pieces():
            kept += piece
            if len(kept) > most:
                kept, longer = kept[-most:], True
        return "[...]" + kept if longer else kept

    def keep(self) -> None:
        """Keeps the transcript's end in memory: its files are about to go."""
        self._kept = self.tail()

    def _take(self) -> bool:
        """Reads on into the text after the previous match, once it has
        been searched: of what was there, only its last WINDOW characters
        stay, which hold the start of any match that ends in what is read.
        False when nothing more has arrived."""
        if self._kept is not None:
            return False
        new = self.feed.read(_PIECE)
        if not new:
            return False
        if len(self._pending) > WINDOW:
            self._left_out += len(self._pending) - WINDOW
            self._pending = self._pending[-WINDOW:]
        self._pending += new
        return True

    def search(self, regex: Pattern[str]) -> Optional[Expected]:
        """The first match in what arrived after the previous match, which
        then moves past it; None while there is none."""
        while True:
            found = regex.search(self._pending)
            if found:
                before = self._pending[:found.start()]
                self._pending = self._pending[found.end():]
                self._left_out = 0
                return Expected(found, before)
            if not self._take():
                return None

    def expect(self, pattern: Union[str, Pattern[str]], timeout: Optional[float] = None) -> Expected:
        """Waits for the regular expression (a text with special characters:
        re.escape it) in what arrived after the previous match, and returns
        the match with the text before it. The board runs meanwhile; timeout
        is in seconds of simulated time (the board's default when None is
        given; float("inf") for none at all). A failure raises BoardTimeout,
        BoardStopped or BoardExited, naming what arrived instead."""
        regex = re.compile(pattern) if isinstance(pattern, str) else pattern
        return self._board._wait_for(lambda: self.search(regex), timeout, "%r on %s" % (regex.pattern, self.name),
                                     self.unmatched)

    def unmatched(self) -> str:
        """What a failed expect saw: the text after the previous match."""
        while self._take():
            pass
        rest = tail(self._pending)
        if self._left_out and not rest.startswith("[...]"):
            rest = "[...]" + rest
        return "%s sent after the previous match:\n%s" % (self.name, rest if rest else "(nothing)")


class SerialInput:
    """Characters typed into a UART through its terminal's port (raw mode).
    What the terminal sends back is read and dropped, so that the terminal
    never holds the UART up; the transcript comes from the UART's file."""

    def __init__(self, port: int):
        self._socket = socket.create_connection(("127.0.0.1", port))
        self._reader = threading.Thread(target=self._drain, daemon=True)
        self._reader.start()

    def _drain(self) -> None:
        try:
            while self._socket.recv(65536):
                pass
        except OSError:
            pass

    def send(self, data: bytes) -> None:
        self._socket.sendall(data)

    def close(self) -> None:
        try:
            self._socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._socket.close()
        self._reader.join()


class Uart(Console):
    """A UART's console: its transcript, and write() for what it receives."""

    def __init__(self, board: "Board", index: int, feed: FileFeed, port: Callable[[], int]):
        super().__init__(board, "UART%d" % index, feed)
        self._port = port
        self._input: Optional[SerialInput] = None

    def write(self, text: Union[str, bytes]) -> None:
        """Sends the text to the UART, which receives it a character at a
        time as the firmware reads it."""
        data = text.encode() if isinstance(text, str) else text
        if self._input is None:
            self._input = SerialInput(self._port())
        self._input.send(data)

    def close(self) -> None:
        """Lets the UART's terminal go."""
        if self._input is not None:
            self._input.close()
            self._input = None
