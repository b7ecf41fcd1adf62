"""Consoles of a board: what a UART, or the program itself, has sent so far,
and the wait for a text to arrive on it."""

from __future__ import annotations

import codecs
import re
import socket
import threading
from pathlib import Path
from typing import TYPE_CHECKING, Callable, Optional, Pattern, Tuple, Union

if TYPE_CHECKING:
    from .board import Board

# What a failure message shows of a transcript: its end.
_SHOWN_TAIL = 2000


class Expected:
    """What expect found: the match and the text that came before it since
    the previous match."""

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


def tail(text: str) -> str:
    """The end of a long text, marked as such."""
    return text if len(text) <= _SHOWN_TAIL else "[...]" + text[-_SHOWN_TAIL:]


class Console:
    """The transcript of one output of the board. expect() waits for a
    regular expression in what arrives after the previous match, letting
    the board run; the whole transcript stays available."""

    def __init__(self, board: "Board", name: str, read_new: Callable[[], str]):
        self._board = board
        self.name = name
        self._read_new = read_new
        self._text = ""
        self._position = 0

    @property
    def transcript(self) -> str:
        """Everything the output has sent so far."""
        self.take()
        return self._text

    def take(self) -> None:
        """Takes what has arrived since the last look."""
        self._text += self._read_new()

    def expect(self, pattern: Union[str, Pattern[str]], timeout: Optional[float] = None) -> Expected:
        """Waits for the regular expression (a text with special characters:
        re.escape it) in what arrived after the previous match, and returns
        the match with the text before it. The board runs meanwhile, if it
        stood; timeout is in seconds of simulated time (the board's default
        when None is given; float("inf") for none at all). A failure raises
        BoardTimeout or BoardError, naming what arrived instead."""
        regex = re.compile(pattern) if isinstance(pattern, str) else pattern

        def search() -> Optional[Expected]:
            self.take()
            found = regex.search(self._text, self._position)
            if not found:
                return None
            before = self._text[self._position:found.start()]
            self._position = found.end()
            return Expected(found, before)

        return self._board._wait_for(search, timeout, "%r on %s" % (regex.pattern, self.name), self.unmatched)

    def unmatched(self) -> str:
        """What a failed expect saw: the text after the previous match."""
        self.take()
        rest = self._text[self._position:]
        return "%s sent after the previous match:\n%s" % (self.name, tail(rest) if rest else "(nothing)")


class FileFeed:
    """A UART's output file as the UART writes it, byte by byte."""

    def __init__(self, path: Path):
        self.path = path
        self._offset = 0
        self._decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")

    def __call__(self) -> str:
        try:
            with open(self.path, "rb") as stream:
                stream.seek(self._offset)
                data = stream.read()
        except FileNotFoundError:
            return ""
        self._offset += len(data)
        return self._decoder.decode(data)

    def restart(self) -> None:
        """The UART made its file afresh (a reset): read it from the start."""
        self._offset = 0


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
        self.feed = feed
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
