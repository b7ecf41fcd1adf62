"""Consoles of a board: what a UART, or the program itself, has sent so far,
and the search for a text in what arrived.

A console's transcript stays in the file its output goes to; the console
itself keeps only the bytes after the previous match, and of those at most
the last WINDOW, so that a console that prints megabytes costs the test
process neither memory nor time that grows faster than the output. A text
(str) pattern is searched for in those bytes read as UTF-8, a bytes pattern
in the bytes themselves; either match moves the previous match on for both.
"""

from __future__ import annotations

import codecs
import os
import re
from pathlib import Path
from typing import TYPE_CHECKING, Iterator, List, Optional, Pattern, Tuple, Union

from .component import Component
from .errors import BoardError

if TYPE_CHECKING:
    from .board import Board

# What a console keeps of the output after the previous match, in bytes: a
# match longer than this is not found.
WINDOW = 1 << 20
# What a failure message shows of a transcript: its end.
_SHOWN_TAIL = 2000
# What a failed test's report shows of a transcript, and what a board in a
# temporary directory keeps of one once the directory is gone.
REPORTED_TAIL = 1 << 16
# Bytes read from a file at a time.
_PIECE = 1 << 20
# Characters typed into a terminal in one call.
_TYPED_AT_ONCE = 4096
# Bytes that are not UTF-8 stand for themselves in text read with
# "surrogateescape" (U+DC80 to U+DCFF); a match shows them as U+FFFD.
_ESCAPE = re.compile("[\udc80-\udcff]")
_ESCAPES_SHOWN = {code: 0xFFFD for code in range(0xDC80, 0xDD00)}
# What expect takes.
AnyPattern = Union[str, bytes, Pattern[str], Pattern[bytes]]


class Expected:
    """What expect found: the match and what came before it since the
    previous match (of the last WINDOW bytes, when more came); text for a
    text pattern, bytes for a bytes pattern."""

    def __init__(self, match: "re.Match", before: Union[str, bytes]):
        self.match = match
        self.before = before

    def group(self, *indices: Union[int, str]) -> Union[str, bytes, Tuple[Union[str, bytes, None], ...], None]:
        """The match's groups, as re.Match.group gives them."""
        return self.match.group(*indices)

    def groups(self) -> Tuple[Union[str, bytes, None], ...]:
        return self.match.groups()

    def __getitem__(self, index: Union[int, str]) -> Union[str, bytes, None]:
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
        return self._decoder.decode(self.read_bytes(most))

    def read_bytes(self, most: int = -1) -> bytes:
        """At most most bytes (all, by default) of what arrived since the
        last read. Reads go on either as text or as bytes."""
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
        return data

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
        # The bytes after the previous match (the last WINDOW of them), and
        # how many of them went.
        self._pending = b""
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
        """Reads on into the bytes after the previous match, once they have
        been searched: of what was there, only the last WINDOW bytes stay
        (from a character's start), which hold the start of any match that
        ends in what is read. False when nothing more has arrived."""
        if self._kept is not None:
            return False
        new = self.feed.read_bytes(_PIECE)
        if not new:
            return False
        if len(self._pending) > WINDOW:
            start = len(self._pending) - WINDOW
            # A character's start: UTF-8 continues a character with 10xxxxxx.
            for _ in range(3):
                if start < len(self._pending) and self._pending[start] & 0xC0 == 0x80:
                    start += 1
            self._left_out += start
            self._pending = self._pending[start:]
        self._pending += new
        return True

    def _search_once(self, regex: Pattern) -> Optional[Expected]:
        """The first match in the bytes after the previous match, which then
        moves past it; None while there is none."""
        if isinstance(regex.pattern, bytes):
            found = regex.search(self._pending)
            if not found:
                return None
            before = self._pending[:found.start()]
            self._pending = self._pending[found.end():]
            return Expected(found, before)
        # A character cut short at the end waits for the rest of it.
        escaped = codecs.getincrementaldecoder("utf-8")("surrogateescape").decode(self._pending)
        # Output that is ASCII, as most is, is its own text, a byte a character.
        ascii = escaped.isascii()
        text = escaped if ascii or not _ESCAPE.search(escaped) else escaped.translate(_ESCAPES_SHOWN)
        found = regex.search(text)
        if not found:
            return None
        end = found.end() if ascii else len(escaped[:found.end()].encode("utf-8", "surrogateescape"))
        self._pending = self._pending[end:]
        return Expected(found, text[:found.start()])

    def search(self, regex: Pattern) -> Optional[Expected]:
        """The first match of a text or bytes pattern in what arrived after
        the previous match, which then moves past it; None while there is
        none."""
        while True:
            found = self._search_once(regex)
            if found:
                self._left_out = 0
                return found
            if not self._take():
                return None

    def expect(self, pattern: AnyPattern, timeout: Optional[float] = None) -> Expected:
        """Waits for the regular expression (a text with special characters:
        re.escape it), as text (str) or as bytes, in what arrived after the
        previous match, and returns the match with what came before it. The
        board runs meanwhile; timeout is in seconds of simulated time (the
        board's default when None is given; float("inf") for none at all). A
        failure raises BoardTimeout, BoardStopped or BoardExited, naming what
        arrived instead; a pattern of another type, TypeError."""
        if isinstance(pattern, (str, bytes)):
            regex = re.compile(pattern)
        elif isinstance(pattern, re.Pattern):
            regex = pattern
        else:
            raise TypeError("expect takes a regular expression as str or bytes, or compiled, not %r" % (pattern,))
        return self._board._wait_for(lambda: self.search(regex), timeout, "%r on %s" % (regex.pattern, self.name),
                                     self.unmatched)

    def unmatched(self) -> str:
        """What a failed expect saw: the output after the previous match."""
        while self._take():
            pass
        rest = tail(self._pending.decode("utf-8", "replace"))
        if self._left_out and not rest.startswith("[...]"):
            rest = "[...]" + rest
        return "%s sent after the previous match:\n%s" % (self.name, rest if rest else "(nothing)")


class Uart(Console):
    """A UART's console: its transcript, and write() for what it receives."""

    def __init__(self, board: "Board", index: int, feed: FileFeed):
        super().__init__(board, "UART%d" % index, feed)
        self._terminal = Component(board, "qxt_tkb2.telnetterminal%d" % index)

    def write(self, text: Union[str, bytes]) -> None:
        """Types the text (str as UTF-8) into the UART's terminal and returns
        once the terminal holds it, the board standing where it stood. The
        UART receives it a character at a time as the firmware reads, from
        the board's next run on, at the same moments of simulated time on
        any host; a board let run on its own (run()) gets it wherever it has
        got to."""
        data = text.encode() if isinstance(text, str) else bytes(text)
        key = self._terminal._resource("Input")["rscId"]
        for start in range(0, len(data), _TYPED_AT_ONCE):
            piece = data[start:start + _TYPED_AT_ONCE]
            result = self._terminal.call("resource_write", rscIds=[key] * len(piece), data=list(piece))
            if result and result.get("error"):
                raise BoardError("%s's terminal refused what was typed" % self.name)
