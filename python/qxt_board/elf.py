"""The symbols of an ELF image, for finding functions and objects by name."""

from __future__ import annotations

import struct
from pathlib import Path
from typing import Dict, NamedTuple, Union

# Symbol types and bindings as ELF defines them.
_STT_FUNC, _STT_SECTION, _STT_FILE = 2, 3, 4
_STB_GLOBAL = 1
_SHT_SYMTAB = 2


class Symbol(NamedTuple):
    """One symbol: its value (a Thumb function's has bit 0 set) and size."""

    value: int
    size: int
    is_function: bool

    @property
    def address(self) -> int:
        """Where the symbol's bytes start: a function's first instruction."""
        return self.value & ~1 if self.is_function else self.value


def read_symbols(path: Union[str, Path]) -> Dict[str, Symbol]:
    """The named symbols of the image's symbol table; a global one wins over
    local ones of the same name. Raises ValueError for a file that is no ELF
    image."""
    data = Path(path).read_bytes()
    if data[:4] != b"\x7fELF" or data[4] not in (1, 2) or data[5] not in (1, 2):
        raise ValueError("%s is not an ELF image" % path)
    wide = data[4] == 2
    order = "<" if data[5] == 1 else ">"
    if wide:
        shoff, = struct.unpack_from(order + "Q", data, 0x28)
        shentsize, shnum = struct.unpack_from(order + "HH", data, 0x3A)
        section_format, symbol_format = order + "IIQQQQIIQQ", order + "IBBHQQ"
    else:
        shoff, = struct.unpack_from(order + "I", data, 0x20)
        shentsize, shnum = struct.unpack_from(order + "HH", data, 0x2E)
        section_format, symbol_format = order + "IIIIIIIIII", order + "IIIBBH"
    sections = [struct.unpack_from(section_format, data, shoff + i * shentsize) for i in range(shnum)]
    symbols: Dict[str, Symbol] = {}
    globals_seen = set()
    symbol_size = struct.calcsize(symbol_format)
    for _name, kind, _flags, _addr, offset, size, link, _info, _align, _entsize in sections:
        if kind != _SHT_SYMTAB:
            continue
        strings_offset = sections[link][4]
        for at in range(offset, offset + size, symbol_size):
            if wide:
                name_at, info, _other, _index, value, length = struct.unpack_from(symbol_format, data, at)
            else:
                name_at, value, length, info, _other, _index = struct.unpack_from(symbol_format, data, at)
            symbol_type, binding = info & 0xF, info >> 4
            if name_at == 0 or symbol_type in (_STT_SECTION, _STT_FILE):
                continue
            end = data.index(b"\0", strings_offset + name_at)
            name = data[strings_offset + name_at:end].decode(errors="replace")
            if name in globals_seen:
                continue
            symbols[name] = Symbol(value, length, symbol_type == _STT_FUNC)
            if binding == _STB_GLOBAL:
                globals_seen.add(name)
    return symbols
