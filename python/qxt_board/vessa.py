#!/usr/bin/env python3
"""A Vessa client on the Python standard library.

Connects to a Vessa server over TCP, negotiates VessaU64Json or VessaJson
frames, registers an instance of its own and calls functions of other
instances. Event callbacks sent to the client are answered at once and kept
for the caller.

As a program:  vessa.py [--host H] [--port P] [--format F] METHOD INSTID [PARAMS-JSON]
(or python3 -m qxt_board.vessa ...) prints the result of one call as JSON.
"""

import argparse
import json
import socket
import struct
import sys
import time

FORMATS = ("VessaU64Json", "VessaJson")
REQUEST, NOTIFICATION, RESPONSE = 0xE0, 0xE1, 0xE2
VERSION = 0x20
MASK60 = (1 << 60) - 1
MASK64 = (1 << 64) - 1


class VessaError(Exception):
    """An error response: its code and message."""

    def __init__(self, code, message):
        super().__init__("0x%X: %s" % (code & 0xFFFFFFFF, message))
        self.code = code
        self.message = message


# ---- The word encoding ------------------------------------------------------

def _encode_string(text, out):
    data = text.encode()
    length = len(data)
    if length <= 6 or (length <= 255 and 0x20 <= data[6] <= 0x7F):
        words = [0] * (length // 8 + 1)
        words[0] = length | ((0x20 << 56) if length < 7 else 0)
        for i, byte in enumerate(data):
            words[(i + 1) // 8] |= byte << (8 * ((i + 1) % 8))
        out.extend(words)
    else:
        out.append((0xCC << 56) | length)
        padded = data + b"\0" * (-length % 8)
        out.extend(struct.unpack("<%dQ" % (len(padded) // 8), padded))


def encode_value(value, out):
    """Appends the words of a Python value (None, bool, int, float, str, list, dict)."""
    if value is None:
        out.append(0xCD << 56)
    elif value is True or value is False:
        out.append((0xCF if value else 0xCE) << 56)
    elif isinstance(value, int):
        # Two words hold a 64-bit integer at most: a larger one would wrap.
        if not -(1 << 63) <= value < (1 << 64):
            raise ValueError("no Vessa encoding for %d: integers run from -2**63 to 2**64-1" % value)
        if 0 <= value < (1 << 60) or (1 << 64) > value >= 0xF000000000000000:
            out.append(value)
        elif value >= 0:
            out.extend([0xC0 << 56, value & MASK64])
        elif value >= -(1 << 60):
            out.append(value & 0x1FFFFFFFFFFFFFFF)
        else:
            out.extend([0xC1 << 56, value & MASK64])
    elif isinstance(value, float):
        out.extend([0xCA << 56, struct.unpack("<Q", struct.pack("<d", value))[0]])
    elif isinstance(value, str):
        _encode_string(value, out)
    elif isinstance(value, (list, tuple)):
        header = len(out)
        out.extend([0, len(value)])
        for element in value:
            encode_value(element, out)
        out[header] = (0xA << 60) | (len(out) - header)
    elif isinstance(value, dict):
        header = len(out)
        out.extend([0, len(value)])
        for name, element in value.items():
            _encode_string(name, out)
            encode_value(element, out)
        out[header] = (0xB << 60) | (len(out) - header)
    else:
        raise TypeError("no Vessa encoding for %r" % (value,))


def decode_value(words, pos):
    """The value at words[pos] and the position after it."""
    word = words[pos]
    top = word >> 60
    if top == 0x0 or top == 0xF:
        return word, pos + 1
    if top == 0x1:
        return (word | 0xE000000000000000) - (1 << 64), pos + 1
    if 0x2 <= top <= 0x7:
        length = word & 0xFF
        count = length // 8 + 1
        data = bytearray()
        for i in range(length):
            data.append((words[pos + (i + 1) // 8] >> (8 * ((i + 1) % 8))) & 0xFF)
        return data.decode(errors="replace"), pos + count
    if top == 0x8:
        count = word & MASK60
        return list(words[pos + 1:pos + 1 + count]), pos + 1 + count
    if top == 0xA or top == 0xB:
        end = pos + (word & MASK60)
        count = words[pos + 1]
        pos += 2
        if top == 0xA:
            items = []
            for _ in range(count):
                item, pos = decode_value(words, pos)
                items.append(item)
            return items, end
        members = {}
        for _ in range(count):
            name, pos = decode_value(words, pos)
            members[name], pos = decode_value(words, pos)
        return members, end
    kind = word >> 56
    if kind == 0xC0:
        return words[pos + 1], pos + 2
    if kind == 0xC1:
        value = words[pos + 1]
        return value - (1 << 64) if value >> 63 else value, pos + 2
    if kind == 0xCA:
        return struct.unpack("<d", struct.pack("<Q", words[pos + 1]))[0], pos + 2
    if kind == 0xCC:
        length = word & ((1 << 56) - 1)
        count = (length + 7) // 8
        data = struct.pack("<%dQ" % count, *words[pos + 1:pos + 1 + count])[:length]
        return data.decode(errors="replace"), pos + 1 + count
    if kind == 0xCD:
        return None, pos + 1
    if kind in (0xCE, 0xCF):
        return kind == 0xCF, pos + 1
    raise ValueError("not a Vessa value word: 0x%016X" % word)


def encode_request(method, inst_id, params, request_id):
    """A request (or, with request_id None, a notification) as words."""
    out = [0, request_id or 0, inst_id]
    _encode_string(method, out)
    all_params = {"instId": inst_id}
    all_params.update(params)
    encode_value(all_params, out)
    kind = NOTIFICATION if request_id is None else REQUEST
    out[0] = (kind << 56) | (VERSION << 48) | len(out)
    return out


def encode_response(request_id, inst_id, result):
    out = [0, request_id, inst_id, 0]
    encode_value(result, out)
    out[0] = (RESPONSE << 56) | (VERSION << 48) | len(out)
    return out


def decode_message(words):
    """A message as the dictionary of its JSON-RPC form."""
    kind = words[0] >> 56
    if kind == RESPONSE:
        message = {"id": words[1]}
        status = words[3]
        if status:
            code = status - (1 << 64) if status >> 63 else status
            text, pos = decode_value(words, 4)
            message["error"] = {"code": code, "message": text}
        else:
            message["result"] = decode_value(words, 4)[0] if len(words) > 4 else None
        return message
    method, pos = decode_value(words, 3)
    params, pos = decode_value(words, pos)
    message = {"method": method, "params": params}
    if kind == REQUEST:
        message["id"] = words[1]
    return message


# ---- The connection -----------------------------------------------------------

class VessaClient:
    """One connection with an instance of its own."""

    def __init__(self, host="127.0.0.1", port=7100, fmt="VessaU64Json", name="client.python", timeout=30.0):
        if fmt not in FORMATS:
            raise ValueError("format must be one of %s" % ", ".join(FORMATS))
        self.format = fmt
        self.timeout = timeout
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        self.callbacks = []
        self.next_id = 1
        self.sock.sendall(("CONNECT / VessaRpc/1.0\r\nSupported-Formats: %s\r\n\r\n" % fmt).encode())
        while b"\r\n\r\n" not in self.buffer:
            self._receive()
        header, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        self.server_header = header.decode(errors="replace")
        if not self.server_header.startswith("VessaRpc/1.0 200"):
            raise VessaError(-1, "handshake refused: " + self.server_header)
        self.inst_id = 0
        info = self.call(0, "instanceRegistry_registerInstance", instName=name, uniquify=True)
        self.inst_id = info["instId"]
        self.inst_name = info["instName"]

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *args):
        self.close()

    def _receive(self):
        data = self.sock.recv(65536)
        if not data:
            raise ConnectionError("the server closed the connection")
        self.buffer += data

    def _send(self, message):
        if self.format == "VessaU64Json":
            payload = struct.pack("<%dQ" % len(message), *message)
            frame = b"VessaU64Json:" + struct.pack("<I", len(payload)) + payload + b"\n"
        else:
            text = json.dumps(_to_json(decode_message(message))).encode()
            frame = b"VessaJson:%d:" % len(text) + text + b"\n"
        self.sock.sendall(frame)

    def _frame(self):
        """The first whole message in the buffer and the buffer's length up
        to its end; (None, 0) while none is whole."""
        if self.buffer.startswith(b"VessaU64Json:") and len(self.buffer) >= 17:
            length = struct.unpack("<I", self.buffer[13:17])[0]
            if len(self.buffer) >= 18 + length:
                payload = self.buffer[17:17 + length]
                return decode_message(list(struct.unpack("<%dQ" % (length // 8), payload))), 18 + length
        elif self.buffer.startswith(b"VessaJson:"):
            rest = self.buffer[10:]
            colon = rest.find(b":")
            if colon > 0:
                length = int(rest[:colon])
                start = 10 + colon + 1
                if len(self.buffer) >= start + length + 1:
                    return _from_json(json.loads(self.buffer[start:start + length])), start + length + 1
        return None, 0

    def _read_message(self):
        """The next message as a JSON-RPC dictionary."""
        while True:
            message, end = self._frame()
            if message is not None:
                self.buffer = self.buffer[end:]
                return message
            self._receive()

    def _take_message(self):
        """The next message, a callback kept (and answered) before it leaves
        the buffer: an exception meanwhile (a KeyboardInterrupt) may have it
        kept twice, but never loses it."""
        while True:
            message, end = self._frame()
            if message is not None:
                if "method" in message:
                    self._handle_callback(message)
                self.buffer = self.buffer[end:]
                return message
            self._receive()

    def _handle_callback(self, message):
        self.callbacks.append(message)
        if "id" in message:
            self._send(encode_response(message["id"], message["id"] >> 32, None))

    def call(self, inst_id, method, **params):
        """Calls a function of an instance and returns its result."""
        request_id = (self.inst_id << 32) | self.next_id
        self.next_id += 1
        self._send(encode_request(method, inst_id, params, request_id))
        while True:
            message = self._take_message()
            if "method" in message or message.get("id") != request_id:
                continue
            if "error" in message:
                raise VessaError(message["error"]["code"], message["error"]["message"])
            return message.get("result")

    def poll(self, timeout):
        """Takes the messages that arrive within timeout seconds (at least the
        first one that does); True when one did."""
        self.sock.settimeout(timeout)
        try:
            self._take_message()
        except socket.timeout:
            return False
        finally:
            self.sock.settimeout(self.timeout)
        return True

    def wait_for_callback(self, predicate=lambda message: True, timeout=None):
        """The first callback (kept or newly received) that the predicate accepts."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            for message in self.callbacks:
                if predicate(message):
                    self.callbacks.remove(message)
                    return message
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no matching callback")
            self.sock.settimeout(remaining)
            try:
                self._take_message()
            finally:
                self.sock.settimeout(self.timeout)

    def instance_id(self, name):
        return self.call(0, "instanceRegistry_getInstanceInfoByName", instName=name)["instId"]


# JSON frames carry the JSON-RPC form; the dictionaries here carry "id" and
# "params" with plain numbers.
def _to_json(message):
    result = {"jsonrpc": "2.0"}
    result.update(message)
    return result


def _from_json(message):
    message.pop("jsonrpc", None)
    return message


def main(argv=None):
    parser = argparse.ArgumentParser(description="Calls one function of a Vessa instance.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=7100)
    parser.add_argument("--format", choices=FORMATS, default="VessaU64Json")
    parser.add_argument("method", help="the function, such as simulationTime_get")
    parser.add_argument("instid", type=int, help="the instance's id (instanceRegistry_getList 0 lists them)")
    parser.add_argument("params", nargs="?", default="{}",
                        help="the arguments as a JSON object, such as '{\"prefix\": \"framework\"}'")
    args = parser.parse_args(argv)
    try:
        params = json.loads(args.params)
    except ValueError as error:
        parser.error("params: %r is no JSON (%s); give a JSON object, such as '{\"prefix\": \"framework\"}'" %
                     (args.params, error))
    if not isinstance(params, dict):
        parser.error("params: %r is no JSON object; give one, such as '{\"prefix\": \"framework\"}'" % args.params)
    try:
        with VessaClient(args.host, args.port, args.format) as client:
            result = client.call(args.instid, args.method, **params)
    except VessaError as error:
        print(error, file=sys.stderr)
        return 1
    except OSError as error:
        # Nobody listening is the usual cause: a program started without -I,
        # or another port than the one it printed.
        print("%s: no Vessa server answered on %s port %d (%s): the program starts one with -I and prints the "
              "port it listens on" % (parser.prog, args.host, args.port, error), file=sys.stderr)
        return 1
    print(json.dumps(result, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
