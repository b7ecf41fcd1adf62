"""The board's front panel: LEDs, DIP switches, push buttons and the LCD's
picture, through the panel's debug registers and memory."""

from __future__ import annotations

import struct
import zlib
from pathlib import Path
from typing import TYPE_CHECKING, List, Tuple, Union

if TYPE_CHECKING:
    from .component import Component


class Frame:
    """The LCD's picture: width x height pixels of 5-6-5 colour, row by row."""

    def __init__(self, width: int, height: int, pixels: List[int]):
        self.width = width
        self.height = height
        self.pixels = pixels

    def rgb(self, x: int, y: int) -> Tuple[int, int, int]:
        """A pixel's colour as 8-bit red, green and blue."""
        value = self.pixels[y * self.width + x]
        red, green, blue = value >> 11, (value >> 5) & 0x3F, value & 0x1F
        return (red << 3 | red >> 2, green << 2 | green >> 4, blue << 3 | blue >> 2)

    def png(self) -> bytes:
        """The picture as a PNG image (8-bit RGB)."""
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)
            for x in range(self.width):
                rows.extend(self.rgb(x, y))

        def chunk(kind: bytes, body: bytes) -> bytes:
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows))) +
                chunk(b"IEND", b""))

    def save(self, path: Union[str, Path]) -> Path:
        """Writes the PNG image to the file; returns its path."""
        path = Path(path)
        path.write_bytes(self.png())
        return path

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Frame) and (self.width, self.height, self.pixels) == (
            other.width, other.height, other.pixels)

    def __repr__(self) -> str:
        return "<Frame %dx%d>" % (self.width, self.height)


class Panel:
    """The front panel. The LEDs read as numbers with bit n lit for LED n;
    the switches read and are set as the firmware reads them; a button held
    down is its bit set (bit 0 PB0, bit 1 PB1)."""

    LCD_WIDTH = 320
    LCD_HEIGHT = 240

    def __init__(self, component: "Component"):
        self._panel = component

    @property
    def leds(self) -> int:
        """The eight user LEDs."""
        return self._panel.read_register("LEDS")

    @property
    def fpga_leds(self) -> int:
        """The FPGA block's two LEDs."""
        return self._panel.read_register("FPGA_LEDS")

    @property
    def switches(self) -> int:
        """The DIP switches."""
        return self._panel.read_register("DIP_SWITCHES")

    @switches.setter
    def switches(self, value: int) -> None:
        self._panel.write_register("DIP_SWITCHES", value)

    @property
    def buttons(self) -> int:
        """The FPGA block's push buttons held down."""
        return self._panel.read_register("PUSH_BUTTONS")

    @buttons.setter
    def buttons(self, value: int) -> None:
        self._panel.write_register("PUSH_BUTTONS", value)

    def press(self, button: int) -> None:
        """Holds push button PB<button> down."""
        self.buttons = self.buttons | 1 << button

    def release(self, button: int) -> None:
        """Lets push button PB<button> go."""
        self.buttons = self.buttons & ~(1 << button)

    def lcd(self) -> Frame:
        """The LCD's picture now; 0 (black) where nothing was drawn."""
        count = self.LCD_WIDTH * self.LCD_HEIGHT
        data = self._panel.read_memory(0, 2 * count, space="LCD")
        return Frame(self.LCD_WIDTH, self.LCD_HEIGHT, list(struct.unpack("<%dH" % count, data)))
