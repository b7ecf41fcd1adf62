"""A component of the board: its registers, parameters and memory spaces by
name, through its Vessa instance."""

from __future__ import annotations

import struct
from typing import TYPE_CHECKING, Dict, Optional, Union

from .errors import BoardError
from .vessa import VessaError

if TYPE_CHECKING:
    from .board import Board

# The top of the platform's component paths.
TOP = "QXT_TKB2_Gardix_GX9_HJV"
# A memory access's largest piece per call.
_MEMORY_CHUNK = 1 << 20


class Component:
    """One component of the board, by its path below the top
    ("zorvgx9ct", "qxt_tkb2.UART0"): its registers and memory by name."""

    def __init__(self, board: "Board", path: str):
        self.board = board
        self.path = path
        self.instance_name = "component.%s.%s" % (TOP, path)
        self._instance_id: Optional[int] = None
        self._resources: Optional[Dict[str, dict]] = None
        self._spaces: Optional[Dict[str, int]] = None

    @property
    def instance_id(self) -> int:
        if self._instance_id is None:
            try:
                info = self.board._call(0, "instanceRegistry_getInstanceInfoByName", instName=self.instance_name)
            except VessaError:
                raise BoardError("the board has no component %s" % self.path) from None
            self._instance_id = info["instId"]
        return self._instance_id

    def call(self, method: str, **params) -> object:
        """Calls a Vessa function of the component's instance."""
        return self.board._call(self.instance_id, method, **params)

    def _resource(self, name: str) -> dict:
        if self._resources is None:
            self._resources = {r["name"]: r for r in self.call("resource_getList")}
        if name not in self._resources:
            raise BoardError("%s has no register or parameter %s" % (self.path, name))
        return self._resources[name]

    def read_register(self, name: str) -> Union[int, str]:
        """A register's (or parameter's) value: a number, or a text."""
        resource = self._resource(name)
        result = self.call("resource_read", rscIds=[resource["rscId"]])
        if result.get("strings"):
            return result["strings"][0]
        return int.from_bytes(struct.pack("<%dQ" % len(result["data"]), *result["data"]), "little")

    def write_register(self, name: str, value: Union[int, str]) -> None:
        """Sets a register (or parameter); raises BoardError when the
        component refuses the value."""
        resource = self._resource(name)
        if isinstance(value, str):
            result = self.call("resource_write", rscIds=[resource["rscId"]], data=[], strings=[value])
        else:
            words = max(1, (resource.get("bitWidth", 64) + 63) // 64)
            data = value.to_bytes(8 * words, "little", signed=value < 0)
            result = self.call("resource_write", rscIds=[resource["rscId"]],
                               data=list(struct.unpack("<%dQ" % words, data)))
        if result and result.get("error"):
            raise BoardError("%s refused %r for %s" % (self.path, value, name))

    def _space_id(self, space: Union[int, str]) -> int:
        if isinstance(space, int):
            return space
        if self._spaces is None:
            self._spaces = {s["name"]: s["spaceId"] for s in self.call("memory_getMemorySpaces")}
        if space not in self._spaces:
            raise BoardError("%s has no memory space %s" % (self.path, space))
        return self._spaces[space]

    def read_memory(self, address: int, size: int, space: Union[int, str] = 0) -> bytes:
        """size bytes from the address in one of the component's memory
        spaces (by id or name); raises BoardError at the first byte that
        cannot be read."""
        data = bytearray()
        while len(data) < size:
            count = min(size - len(data), _MEMORY_CHUNK)
            at = address + len(data)
            result = self.call("memory_read", spaceId=self._space_id(space), address=at, byteWidth=1, count=count)
            if result.get("error"):
                raise BoardError("%s cannot read memory at 0x%x" % (self.path, result["error"][0]))
            words = result["data"]
            data += struct.pack("<%dQ" % len(words), *words)[:count]
        return bytes(data)

    def write_memory(self, address: int, data: bytes, space: Union[int, str] = 0) -> None:
        """Writes the bytes at the address of one of the component's memory
        spaces; raises BoardError at the first byte that cannot be written."""
        for start in range(0, len(data), _MEMORY_CHUNK):
            piece = data[start:start + _MEMORY_CHUNK]
            padded = piece + b"\0" * (-len(piece) % 8)
            words = list(struct.unpack("<%dQ" % (len(padded) // 8), padded))
            result = self.call("memory_write", spaceId=self._space_id(space), address=address + start, byteWidth=1,
                               count=len(piece), data=words)
            if result and result.get("error"):
                raise BoardError("%s cannot write memory at 0x%x" % (self.path, result["error"][0]))
