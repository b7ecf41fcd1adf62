#!/usr/bin/env python3
"""Clients that send what the board program's Vessa server cannot serve:
after each, the program still runs, its memory has not grown, and a fresh
client is answered at once.

hostile_clients_test.py CASE PROGRAM FIRMWARE
"""

import os
import re
import socket
import struct
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
from qxt_board.vessa import (NOTIFICATION, REQUEST, VERSION, VessaClient, VessaError, _encode_string,  # noqa: E402
                          encode_request, encode_response)
from vessa_program import VessaProgram  # noqa: E402

QUIET = ["-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0",
         "-C", "qxt_tkb2.telnetterminal2.start_telnet=0", "-C", "qxt_tkb2.UART0.out_file=-"]
CORE = "component.QXT_TKB2_Gardix_GX9_HJV.zorvgx9ct"
TIMER0 = "component.QXT_TKB2_Gardix_GX9_HJV.qxt_tkb2.tkb2_timer0"
E_UNKNOWN_INSTANCE_ID = 0xE100
E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE = 0xE110
E_UNSUPPORTED_ARGUMENT_VALUE = 0xE112
E_MALFORMATTED_REQUEST = -177
E_DATA_SIZE_ERROR = 0xE102
E_INTERNAL_ERROR = 0xEF00
NOT_IMPLEMENTED = (b"VessaRpc/1.0 501 Not implemented (server does not support any of the formats supported by the "
                   b"client)\r\n\r\n")


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def rss_kib(board):
    with open("/proc/%d/status" % board.process.pid) as status:
        return int(re.search(r"VmRSS:\s+(\d+) kB", status.read()).group(1))


def still_serves(board):
    """The program runs and a new client is answered at once."""
    check(board.process.poll() is None, "the program still runs")
    start = time.monotonic()
    with VessaClient(port=board.port, name="client.fresh", timeout=10) as fresh:
        check(fresh.call(0, "instanceRegistry_getInstanceInfoByInstId", aInstId=1)["instName"] ==
              "framework.SimulationEngine", "a fresh client is answered")
    check(time.monotonic() - start < 10, "a fresh client is answered at once")


def finish(board, client):
    client.call(1, "simulation_requestShutdown")
    check(board.finish() == 0, "the program ends with status 0")


def raw_request(inst_id, request_id, method, params_words, kind=REQUEST):
    """A message whose params are the given words, whatever they hold."""
    out = [0, request_id, inst_id]
    _encode_string(method, out)
    out.extend(params_words)
    out[0] = (kind << 56) | (VERSION << 48) | len(out)
    return out


def answer_to(client, request_id):
    while True:
        message = client._read_message()
        if "method" in message:
            client._handle_callback(message)
        elif message.get("id") == request_id:
            return message


def params_not_an_object(program, firmware):
    """A request and a notification whose params are the number 5."""
    board = VessaProgram(program, QUIET, firmware)
    client = VessaClient(port=board.port, name="client.words")
    request_id = (client.inst_id << 32) | 999
    client._send(raw_request(1, 0, "instance_ping", [5], NOTIFICATION))
    client._send(raw_request(1, request_id, "instance_ping", [5]))
    error = answer_to(client, request_id).get("error")
    check(error and error["code"] == E_MALFORMATTED_REQUEST, "the request is refused as malformatted: %r" % error)
    still_serves(board)
    finish(board, client)


def unprintable_messages(program, firmware):
    """Messages to a VessaJson client that have no JSON text: a word that is
    no value, and arrays nested 300 deep."""
    board = VessaProgram(program, QUIET, firmware)
    reader = VessaClient(port=board.port, fmt="VessaJson", name="client.text")
    sender = VessaClient(port=board.port, name="client.words")
    deep = []
    for depth in range(300):
        deep += [(0xA << 60) | (2 * (300 - depth) + 1), 1]
    deep.append(0)
    for number, value in enumerate([[0x9000000000000000], deep]):
        params = [(0xB << 60) | (3 + len(value)), 1]
        _encode_string("value", params)
        params.extend(value)
        sender._send(raw_request(reader.inst_id, 0, "ec_note", params, NOTIFICATION))
        request_id = (sender.inst_id << 32) | (1000 + number)
        sender._send(raw_request(reader.inst_id, request_id, "ec_request", params))
        error = answer_to(sender, request_id).get("error")
        check(error and error["code"] == E_INTERNAL_ERROR and error["message"] ==
              "Error converting from U64JSON to JSON.", "the sender is told: %r" % error)
    check(reader.call(0, "instanceRegistry_getInstanceInfoByInstId", aInstId=1)["instName"] ==
          "framework.SimulationEngine", "the VessaJson client is still served")
    still_serves(board)
    finish(board, sender)


def huge_memory_requests(program, firmware):
    """A 4 GiB read and a 4 GiB write of the core's memory."""
    board = VessaProgram(program, QUIET, firmware)
    client = VessaClient(port=board.port, name="client.greedy")
    core = client.instance_id(CORE)
    before = rss_kib(board)
    for method, params in [("memory_read", {}), ("memory_write", {"data": [0]})]:
        start = time.monotonic()
        try:
            client.call(core, method, spaceId=0, address=0x20000000, byteWidth=4, count=0x40000000, **params)
            check(False, "%s of 4 GiB is refused" % method)
        except VessaError as error:
            check(error.code == E_DATA_SIZE_ERROR, "%s refused with E_data_size_error: %r" % (method, error))
        # The read grew the program by 100 MB/s and never answered.
        print("%s of 4 GiB refused in %.3f s" % (method, time.monotonic() - start))
    grown = rss_kib(board) - before
    check(grown < 50 * 1024, "the program grew by %d KiB" % grown)
    words = client.call(core, "memory_read", spaceId=0, address=0x20000000, byteWidth=4, count=2)["data"]
    check(len(words) == 1, "a small read still answers: %r" % words)
    still_serves(board)
    finish(board, client)


def large_frame(program, firmware):
    """A ping of 32 MiB, while another client pings."""
    board = VessaProgram(program, QUIET, firmware)
    client = VessaClient(port=board.port, name="client.large")
    other = VessaClient(port=board.port, name="client.other")
    request_id = (client.inst_id << 32) | 77
    words = encode_request("instance_ping", 1, {"filler": "x" * (32 << 20)}, request_id)
    payload = struct.pack("<%dQ" % len(words), *words)
    frame = b"VessaU64Json:" + struct.pack("<I", len(payload)) + payload + b"\n"
    pings = []

    def ping_meanwhile():
        for _ in range(20):
            start = time.monotonic()
            other.call(1, "instance_ping")
            pings.append(time.monotonic() - start)
            time.sleep(0.01)

    pinger = threading.Thread(target=ping_meanwhile)
    start = time.monotonic()
    pinger.start()
    # In small pieces, as a slow peer sends: each read finds a little more.
    for at in range(0, len(frame), 1000):
        client.sock.sendall(frame[at:at + 1000])
    check("result" in answer_to(client, request_id), "the large ping is answered")
    took = time.monotonic() - start
    pinger.join()
    # Each read used to copy everything still waiting: 41 s was seen. How
    # long such a frame and the pings beside it take is the transport
    # benchmark's to measure.
    print("32 MiB frame answered in %.3f s; other pings took %.3f s at most" % (took, max(pings)))
    check(len(pings) == 20, "the other client was answered throughout")
    still_serves(board)
    finish(board, client)


def garbage_flood(program, firmware):
    """1 MiB of "Vessa" between two frames."""
    board = VessaProgram(program, QUIET, firmware)
    client = VessaClient(port=board.port, name="client.noisy")
    client.sock.sendall(b"Vessa" * ((1 << 20) // 5))
    check(client.call(0, "instanceRegistry_getInstanceInfoByInstId", aInstId=1)["instName"] ==
          "framework.SimulationEngine", "the frame after the garbage is read")
    # The lines are written before the frame is handed on; they may reach
    # the test's reader a little later than the answer.
    deadline = time.monotonic() + 10
    while True:
        skipped = [line for line in list(board.lines) if "Skipping" in line]
        counts = [int(re.search(r"Skipping (\d+) bytes", line).group(1)) for line in skipped]
        if sum(counts) >= (1 << 20) // 5 * 5 or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    check(sum(counts) == (1 << 20) // 5 * 5, "the lines count every byte: %r" % counts)
    # It wrote one line per 5 bytes: 209,715 here.
    check(len(skipped) < 100, "%d lines for the garbage" % len(skipped))
    still_serves(board)
    finish(board, client)


def http_body_of_unknown_length(program, firmware):
    """A chunked body, and a length named in other letters, answer the
    refusal and close; the server still answers a well-formed POST."""
    board = VessaProgram(program, QUIET, firmware)
    body = b'{"jsonrpc":"2.0","method":"instanceRegistry_getList","id":5,"params":{"instId":0}}'
    for header in [b"Transfer-Encoding: chunked\r\n", b"content-length: %d\r\n" % len(body)]:
        payload = b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body) if b"chunked" in header else body
        with socket.create_connection(("127.0.0.1", board.port), timeout=10) as sock:
            sock.sendall(b"POST / HTTP/1.1\r\n" + header + b"\r\n" + payload)
            answer = b""
            while True:
                part = sock.recv(4096)
                if not part:
                    break
                answer += part
        check(answer == NOT_IMPLEMENTED, "%r answered %r" % (header, answer))
    still_serves(board)
    client = VessaClient(port=board.port, name="client.last")
    finish(board, client)


def reset_answered_when_done(program, firmware):
    """simulation_reset's answer comes after the reset's last phase."""
    board = VessaProgram(program, QUIET, firmware)
    client = VessaClient(port=board.port, name="client.reset")
    sources = {s["name"]: s["evSrcId"] for s in client.call(1, "event_getEventSources")}
    client.call(1, "eventStream_create", evSrcId=sources["VESSA_SIM_PHASE_RESET_LEAVE"], ecInstId=client.inst_id,
                ecFunc="ec_reset_leave")
    client.call(1, "simulation_reset", allowPartialReset=True)
    check(any(m["method"] == "ec_reset_leave" for m in client.callbacks),
          "the reset had run when it was answered: %r" % client.callbacks)
    still_serves(board)
    finish(board, client)


def foreign_instances(program, firmware):
    """A client unregisters the program's instance and another client's, and
    calls in their names; then the program shuts down as usual."""
    board = VessaProgram(program, QUIET, firmware)
    client = VessaClient(port=board.port, name="client.intruder")
    other = VessaClient(port=board.port, name="client.other")
    timer = client.instance_id(TIMER0)
    for victim in [timer, other.inst_id]:
        client._send(encode_request("instanceRegistry_unregisterInstance", 0, {"aInstId": victim}, None))
        try:
            client.call(0, "instanceRegistry_unregisterInstance", aInstId=victim)
            check(False, "unregistering instance %d is refused" % victim)
        except VessaError as error:
            check(error.code == E_UNKNOWN_INSTANCE_ID, "refused with E_unknown_instance_id: %r" % error)
        # A request that names the victim as its caller is answered here.
        request_id = (victim << 32) | 7
        client._send(encode_request("instance_ping", 1, {}, request_id))
        error = answer_to(client, request_id).get("error")
        check(error and error["code"] == E_UNKNOWN_INSTANCE_ID, "a borrowed caller id is refused: %r" % error)
        check(client.call(0, "instanceRegistry_getInstanceInfoByInstId", aInstId=victim)["instId"] == victim,
              "instance %d is still registered" % victim)
    check(other.call(1, "instance_ping", payload=5) == 5, "the other client is still served")
    # Its own instance a client may unregister.
    check(other.call(0, "instanceRegistry_unregisterInstance", aInstId=other.inst_id) is None,
          "a client unregisters its own instance")
    client.call(1, "simulation_requestShutdown")
    # The timer's instance waited for ever for an answer to its
    # unregistration: the end that finish waits for never came.
    status = board.finish()
    check(status == 0, "the program ends with status 0 (%r)" % status)


def forged_registry_events(program, firmware):
    """A client sends the registry's shutdown and "removed" events to every
    component, and asks for streams that would send them in the registry's
    name; then the program shuts down as usual, and no instance that believed
    itself unregistered is left in the registry to be sent the real ones from
    freed memory."""
    board = VessaProgram(program, QUIET, firmware)
    client = VessaClient(port=board.port, name="client.forger")
    components = [info["instId"] for info in client.call(0, "instanceRegistry_getList", prefix="component")]
    check(components, "there are components")
    params = {"esId": 0, "fields": {"EVENT": "removed", "INST_ID": client.inst_id}, "time": 0, "sInstId": 0}
    events = ["ec_VessaInstance_VESSA_SHUTDOWN_LEAVE", "ec_VessaInstanceEvent_VESSA_INSTANCE_REGISTRY_CHANGED"]
    registry = client.call(0, "event_getEventSource", name="VESSA_INSTANCE_REGISTRY_CHANGED")["evSrcId"]
    for inst_id in components:
        for method in events:
            client._send(encode_request(method, inst_id, params, None))
        try:
            client.call(0, "eventStream_create", evSrcId=registry, ecInstId=inst_id, ecFunc=events[0])
            check(False, "a stream that calls %s is refused" % events[0])
        except VessaError as error:
            check(error.code == E_UNSUPPORTED_ARGUMENT_VALUE, "refused as an unsupported value: %r" % error)
    for number, method in enumerate(events):
        request_id = (client.inst_id << 32) | (500 + number)
        client._send(encode_request(method, components[0], params, request_id))
        error = answer_to(client, request_id).get("error")
        check(error and error["code"] == E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE, "%s is refused: %r" % (method, error))
    still_serves(board)
    finish(board, client)
    check(not [line for line in board.lines if "\ufffd" in line], "the log holds only text")
    refused = [line for line in board.lines if "Only the instance registry calls" in line]
    check(len(refused) == 2 * len(components) + 2, "one line per refused event: %d" % len(refused))


def foreign_responses(program, firmware):
    """A client answers a request that another client was asked."""
    board = VessaProgram(program, QUIET, firmware)
    asker = VessaClient(port=board.port, name="client.asker")
    asked = VessaClient(port=board.port, name="client.asked")
    guesser = VessaClient(port=board.port, name="client.guesser")
    request_id = (asker.inst_id << 32) | 600
    asker._send(encode_request("instance_ping", asked.inst_id, {}, request_id))
    check(asked._read_message().get("id") == request_id, "the asked client gets the request")
    guesser._send(encode_response(request_id, asker.inst_id, "guessed"))
    # Handled in order behind the guess.
    guesser.call(0, "instance_ping")
    asked._send(encode_response(request_id, asker.inst_id, "answered"))
    check(answer_to(asker, request_id).get("result") == "answered", "the asker gets the asked client's answer")
    finish(board, asker)
    check([line for line in board.lines if "Dropping a response to request id 0x%016x" % request_id in line],
          "the guess is logged")


CASES = {
    "params_not_an_object": params_not_an_object,
    "unprintable_messages": unprintable_messages,
    "huge_memory_requests": huge_memory_requests,
    "large_frame": large_frame,
    "garbage_flood": garbage_flood,
    "http_body_of_unknown_length": http_body_of_unknown_length,
    "reset_answered_when_done": reset_answered_when_done,
    "foreign_instances": foreign_instances,
    "forged_registry_events": forged_registry_events,
    "foreign_responses": foreign_responses,
}


def main():
    case, program, firmware = sys.argv[1:4]
    CASES[case](program, firmware)
    print("%s: passed" % case)


if __name__ == "__main__":
    main()
