#!/usr/bin/env python3
"""The board program as a Vessa server: the Python client in both framings,
JSON-RPC over HTTP with curl, a call made while the board stands, a client
there before the board is built, shutdowns asked while it is built, and the
handshakes the server refuses.

board_vessa_test.py CASE PROGRAM FIRMWARE NM CURL
"""

import json
import os
import re
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
from qxt_board.vessa import VessaClient, VessaError, encode_request  # noqa: E402
from vessa_program import VessaProgram  # noqa: E402

QUIET = ["-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0",
         "-C", "qxt_tkb2.telnetterminal2.start_telnet=0", "-C", "qxt_tkb2.UART0.out_file=-"]
TIMER0 = "component.QXT_TKB2_Gardix_GX9_HJV.qxt_tkb2.tkb2_timer0"
CORE = "component.QXT_TKB2_Gardix_GX9_HJV.zorvgx9ct"
UART0 = "component.QXT_TKB2_Gardix_GX9_HJV.qxt_tkb2.UART0"
E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE = 0xE110


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def eventually(condition, patience=60):
    """Whether the condition holds, asked again until it does; the patience
    only ends a hang, on a machine however loaded."""
    deadline = time.monotonic() + patience
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)
    return condition()


def pattern_address(nm, firmware):
    out = subprocess.run([nm, firmware], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^([0-9a-f]+) \w vessa_pattern$", out, re.M).group(1), 16)


def session(program, firmware, nm, fmt):
    board = VessaProgram(program, QUIET, firmware)
    client = VessaClient(port=board.port, fmt=fmt, name="client.test")
    check(client.server_header.startswith("VessaRpc/1.0 200 OK"), "the handshake answer")
    instances = {info["instName"]: info["instId"] for info in client.call(0, "instanceRegistry_getList")}
    check(instances.get("framework.GlobalInstance") == 0, "the global instance is instance 0")
    check(instances.get("framework.SimulationEngine") == 1, "the engine is instance 1")
    check(TIMER0 in instances and CORE in instances, "components are instances")
    check(len([name for name in instances if name.startswith("component.")]) > 100, "every component is an instance")

    # Simulated time runs: the firmware starts and the timer counts.
    timer = instances[TIMER0]
    value = {r["name"]: r["rscId"] for r in client.call(timer, "resource_getList")}["TimerValue"]
    client.call(1, "simulationTime_run")
    board.wait_for("vessa: ready")
    first = client.call(timer, "resource_read", rscIds=[value])["data"][0]
    check(eventually(lambda: client.call(timer, "resource_read", rscIds=[value])["data"][0] != first),
          "the timer register changes as time runs (%d)" % first)
    running = client.call(1, "simulationTime_get")
    check(running["running"] and running["ticks"] > 0 and running["tickHz"] > 0, "time runs: %r" % running)
    client.call(1, "simulationTime_stop")
    # The stop takes effect at the end of the running quantum.
    check(eventually(lambda: not client.call(1, "simulationTime_get")["running"]), "time stops")
    stopped = client.call(1, "simulationTime_get")
    check(client.call(1, "simulationTime_get")["ticks"] == stopped["ticks"], "stopped time stands")

    # The firmware's pattern, through the core's memory space.
    address = pattern_address(nm, firmware)
    words = client.call(instances[CORE], "memory_read", spaceId=0, address=address, byteWidth=4, count=8)["data"]
    got = [(word >> shift) & 0xFFFFFFFF for word in words for shift in (0, 32)]
    check(got == [0xC0DE0000 | i for i in range(8)], "the pattern in SRAM: %r" % got)

    # A UART register: the divisor the firmware wrote, then one written through the debug view.
    uart = instances[UART0]
    uart_resources = {r["name"]: r["rscId"] for r in client.call(uart, "resource_getList")}
    divisor = uart_resources["TORVA_UART_BaudDiv"]
    firmware_divisor = client.call(uart, "resource_read", rscIds=[divisor])["data"]
    check(firmware_divisor == [0x5A], "the firmware's baud divisor: %r" % firmware_divisor)
    client.call(uart, "resource_write", rscIds=[divisor], data=[0x40])
    check(client.call(uart, "resource_read", rscIds=[divisor])["data"] == [0x40], "the debugger's baud divisor")
    # Its parameters: a text and a switch as the command line set them.
    check(client.call(uart, "resource_read", rscIds=[uart_resources["out_file"]])["strings"] == ["-"],
          "the UART's output file")
    check(client.call(uart, "resource_read", rscIds=[uart_resources["shutdown_on_eot"]])["data"] == [0],
          "the UART's shutdown switch")

    # Besides resources, memory, events, code breakpoints and steps, the core
    # has no execution control, tables, disassembly, images, semihosting or
    # sync levels over Vessa.
    for method, arguments in [
            ("perInstanceExecution_getState", {}),
            ("debuggableState_getAcknowledge", {}),
            ("table_getList", {}),
            ("disassembler_getModes", {}),
            ("image_loadFile", {"filename": firmware}),
            ("semihosting_provideInputData", {"data": [0]}),
            ("syncLevel_request", {"syncLevel": 1})]:
        try:
            client.call(instances[CORE], method, **arguments)
            check(False, "the core answers %s" % method)
        except VessaError as error:
            check(error.code == E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE, "%s refused: %r" % (method, error))

    # Event streams: the engine's simulation-time event and the core's trace.
    sources = {s["name"]: s["evSrcId"] for s in client.call(1, "event_getEventSources")}
    client.call(1, "eventStream_create", evSrcId=sources["VESSA_SIMULATION_TIME_EVENT"], ecInstId=client.inst_id,
                ecFunc="ec_time")
    core_sources = {s["name"]: s["evSrcId"] for s in client.call(instances[CORE], "event_getEventSources")}
    client.call(instances[CORE], "eventStream_create", evSrcId=core_sources["INST"], ecInstId=client.inst_id,
                ecFunc="ec_inst", fields=["PC"])
    client.call(1, "simulationTime_run")
    client.wait_for_callback(lambda m: m["method"] == "ec_time" and m["params"]["fields"].get("RUNNING") is True)
    inst = client.wait_for_callback(lambda m: m["method"] == "ec_inst")
    check("PC" in inst["params"]["fields"], "a trace event carries its field: %r" % inst)

    client.call(1, "simulation_requestShutdown")
    status = board.finish()
    check(status == 0, "the program ends with status 0, not %r" % status)


def client_that_stops_reading(program, firmware, nm, curl):
    """A client that runs the simulation before it has begun and then never
    reads again: the run holds, and neither the trace callbacks it leaves
    unread nor the server's dropping it for them stall simulated time."""
    board = VessaProgram(program, QUIET, firmware, wait_for_start=False)
    idle = VessaClient(port=board.port, name="client.idle")
    idle.call(1, "simulationTime_run")
    board.wait_for("vessa: ready")

    client = VessaClient(port=board.port, name="client.test")
    core = client.instance_id(CORE)
    sources = {s["name"]: s["evSrcId"] for s in client.call(core, "event_getEventSources")}
    client.call(core, "eventStream_create", evSrcId=sources["INST"], ecInstId=idle.inst_id, ecFunc="ec_inst",
                fields=["PC"])
    check(eventually(lambda: not client.call(0, "instanceRegistry_getList", prefix="client.idle"), patience=600),
          "the server drops the client that does not read")
    first = client.call(1, "simulationTime_get")["ticks"]
    check(eventually(lambda: client.call(1, "simulationTime_get")["ticks"] > first), "simulated time goes on")
    client.call(1, "simulation_requestShutdown")
    status = board.finish()
    check(status == 0, "the program ends with status 0, not %r" % status)


def http_with_curl(program, firmware, nm, curl):
    board = VessaProgram(program, QUIET, firmware)
    url = "http://127.0.0.1:%d/" % board.port

    def post(calls):
        """The answers to the calls, sent over one connection."""
        arguments = [curl, "-s", "--max-time", "30"]
        for index, call in enumerate(calls):
            arguments += (["--next"] if index else []) + [
                "-H", "Content-Type: application/json-rpc", "--data-binary", json.dumps(call), url]
        out = subprocess.run(arguments, capture_output=True, text=True).stdout
        decoder = json.JSONDecoder()
        answers, at = [], 0
        while at < len(out):
            value, at = decoder.raw_decode(out, at)
            answers.append(value)
        return answers

    def call(method, inst_id, request_id, **params):
        params["instId"] = inst_id
        return {"jsonrpc": "2.0", "method": method, "id": request_id, "params": params}

    register = call("instanceRegistry_registerInstance", 0, 0, instName="client.curl")
    # A closed connection frees its instance's id, and the next registration
    # takes the freed id again: the second connection knows its id in advance.
    first = post([register])
    check(len(first) == 1 and first[0]["result"]["instName"] == "client.curl", "registration over HTTP: %r" % first)
    me = first[0]["result"]["instId"]
    answers = post([register, call("instanceRegistry_getList", 0, (me << 32) | 1),
                    call("simulationTime_get", 1, (me << 32) | 2),
                    call("simulation_requestShutdown", 1, (me << 32) | 3)])
    check(len(answers) == 4, "four answers: %r" % answers)
    check(answers[0]["result"]["instId"] == me, "the freed id again: %r" % answers[0])
    names = [info["instName"] for info in answers[1]["result"]]
    check(names[:2] == ["framework.GlobalInstance", "framework.SimulationEngine"], "the instance list: %r" % names[:2])
    check(answers[2]["result"]["running"] is False, "the time over HTTP: %r" % answers[2])
    check("result" in answers[3], "the shutdown answer: %r" % answers[3])
    status = board.finish()
    check(status == 0, "the program ends with status 0, not %r" % status)


def exchange(port, data, timeout=10):
    """Sends the bytes and returns everything the server answers before it closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(data)
        answer = b""
        while True:
            part = sock.recv(4096)
            if not part:
                return answer
            answer += part


def refusals(program, firmware, nm, curl):
    board = VessaProgram(program, QUIET, firmware)
    port = board.port
    cases = [
        (b"HELLO\r\n\r\n", b"VessaRpc/1.0 400 Bad Request (invalid start-line)\r\n\r\n"),
        (b"\r\n\r\n", b"VessaRpc/1.0 400 Bad Request (missing start-line)\r\n\r\n"),
        (b"CONNECT / VessaRpc/2.0\r\nSupported-Formats: VessaJson\r\n\r\n",
         b"VessaRpc/1.0 505 VessaRpc version not supported\r\n\r\n"),
        (b"CONNECT / OtherRpc/1.0\r\n\r\n", b"VessaRpc/1.0 505 Only supporting VessaRpc protocol\r\n\r\n"),
        (b"GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: abc\r\nSec-WebSocket-Protocol: VessaJson\r\n\r\n",
         b"VessaRpc/1.0 501 Not implemented (server does not support any of the formats supported by the client)"
         b"\r\n\r\n"),
        (b"FETCH / VessaRpc/1.0\r\n\r\n",
         b"VessaRpc/1.0 405 Method Not Allowed (please specify CONNECT)\r\nAllow: CONNECT\r\n\r\n"),
        (b"x" * (70 * 1024), b"VessaRpc/1.0 431 Request Header Fields Too Large\r\n\r\n"),
    ]
    for request, expected in cases:
        answer = exchange(port, request)
        check(answer == expected, "%r... answered %r" % (request[:40], answer))

    # Garbage and an oversized frame after a good handshake are skipped; the
    # connection still answers.
    client = VessaClient(port=port, fmt="VessaJson")
    client.sock.sendall(b"garbage between frames" + b"VessaJson:99999999999:" + b"VessaU64Json:\xff\xff\xff\xff")
    check(client.call(0, "instanceRegistry_getInstanceInfoByInstId", aInstId=1)["instName"] ==
          "framework.SimulationEngine", "the connection survives garbage and an oversized frame")
    try:
        client.call(0, "instanceRegistry_getInstanceInfoByInstId", aInstId=999999)
        check(False, "an unknown instance is refused")
    except VessaError as error:
        check(error.code == 0xE100, "E_unknown_instance_id, not %r" % error)
    client.call(1, "simulation_requestShutdown")
    check(board.finish() == 0, "the program ends with status 0")


def call_made_while_stopped(program, firmware, nm, curl):
    # A stopped board serves a call when it comes, not at its next stop
    # period: with a period longer than the test, the call is answered while
    # the board still stands. The shutdown it serves there runs nothing of
    # the firmware, which would say it is ready at once.
    os.environ["BK_SCX_STOP_PERIOD"] = "600000"
    board = VessaProgram(program, QUIET + ["--stat"], firmware)
    client = VessaClient(port=board.port, name="client.waiting")
    timer = client.instance_id(TIMER0)
    answer = client.call(timer, "resource_getList")
    check(any(r["name"] == "TimerValue" for r in answer), "a call made while the board stands is answered")
    check(not client.call(1, "simulationTime_get")["running"], "the board still stands")
    client.call(1, "simulation_requestShutdown")
    check(board.finish() == 0, "the program ends with status 0")
    check("vessa: ready" not in board.lines, "the firmware never ran: %r" % board.lines)
    check(any(re.search(r"zorvgx9ct +: +[0-9.]+ MIPS \( +0 Inst\)$", line) for line in board.lines),
          "no instruction ran: %r" % board.lines)


def client_during_construction(program, firmware, nm, curl):
    # A client there before the board is built finds every component's
    # instance once the program says it waits for a debugger, and the end
    # takes them away with the client still connected.
    board = VessaProgram(program, QUIET, firmware, wait_for_start=False)
    client = VessaClient(port=board.port, name="client.early")
    board.wait_for("simulation stopped until a debugger runs it")
    instances = {info["instName"]: info["instId"] for info in client.call(0, "instanceRegistry_getList")}
    check(TIMER0 in instances and CORE in instances and UART0 in instances, "components are instances")
    # The generated components' own instances, not the debug targets' that
    # would take their names: those carry the components' descriptions.
    own = [name for name, inst_id in instances.items() if name.startswith("component.")
           and "loadfileExtension" in client.call(inst_id, "instance_getProperties")]
    check(UART0 in own and len(own) > 100, "every generated component has its own instance: %d" % len(own))
    value = {r["name"]: r["rscId"] for r in client.call(instances[TIMER0], "resource_getList")}["TimerValue"]
    client.call(instances[TIMER0], "resource_read", rscIds=[value])
    client.call(1, "simulation_requestShutdown")
    check(board.finish() == 0, "the program ends with status 0")


# What a client waits for an answer that comes once the board is built: only
# a hang, not a slow start on a loaded host, outlasts it.
START_PATIENCE = 150


def send_calls(client, calls):
    """Sends the calls (instance, method) one after the other without waiting
    for any answer; their request ids."""
    ids = []
    for inst_id, method in calls:
        ids.append((client.inst_id << 32) | client.next_id)
        client.next_id += 1
        client._send(encode_request(method, inst_id, {}, ids[-1]))
    return ids


def answers_to(client, ids):
    """The answers to the requests, in the order of their ids."""
    answers = {}
    while len(answers) < len(ids):
        message = client._take_message()
        if "method" not in message and message.get("id") in ids:
            answers[message["id"]] = message
    return [answers[request_id] for request_id in ids]


def shutdown_at_start(program, firmware, nm, curl):
    # A client there at the port line asks for the shutdown while the board
    # is still being built: the start goes on, the shutdown is taken once it
    # is done (not a stop period later) and answered then, and the program
    # ends.
    os.environ["BK_SCX_STOP_PERIOD"] = "600000"
    board = VessaProgram(program, QUIET, firmware, wait_for_start=False)
    client = VessaClient(port=board.port, name="client.early", timeout=START_PATIENCE)
    client.call(1, "simulation_requestShutdown")
    check(board.finish() == 0, "the program ends with status 0")


def run_and_shutdown_at_start(program, firmware, nm, curl):
    # A run and a shutdown asked together while the board is built: both are
    # answered, and the program ends.
    board = VessaProgram(program, QUIET, firmware, wait_for_start=False)
    client = VessaClient(port=board.port, name="client.early", timeout=START_PATIENCE)
    answers = answers_to(client, send_calls(client, [(1, "simulationTime_run"), (1, "simulation_requestShutdown")]))
    check(all("result" in answer for answer in answers), "both are answered: %r" % answers)
    check(board.finish() == 0, "the program ends with status 0")


def two_clients_at_start(program, firmware, nm, curl):
    # Two clients there at the port line each ask for the shutdown while the
    # board is built: each is answered, and the program ends.
    board = VessaProgram(program, QUIET, firmware, wait_for_start=False)
    clients = [VessaClient(port=board.port, name=name, timeout=START_PATIENCE)
               for name in ("client.first", "client.second")]
    asked = [send_calls(client, [(1, "simulation_requestShutdown")]) for client in clients]
    answers = [answers_to(client, ids)[0] for client, ids in zip(clients, asked)]
    check(all("result" in answer for answer in answers), "each is answered: %r" % answers)
    check(board.finish() == 0, "the program ends with status 0")


def main():
    case, program, firmware, nm, curl = sys.argv[1:6]
    if case == "u64json_session":
        session(program, firmware, nm, "VessaU64Json")
    elif case == "json_session":
        session(program, firmware, nm, "VessaJson")
    elif case == "client_that_stops_reading":
        client_that_stops_reading(program, firmware, nm, curl)
    elif case == "http_with_curl":
        http_with_curl(program, firmware, nm, curl)
    elif case == "call_made_while_stopped":
        call_made_while_stopped(program, firmware, nm, curl)
    elif case == "client_during_construction":
        client_during_construction(program, firmware, nm, curl)
    elif case == "shutdown_at_start":
        shutdown_at_start(program, firmware, nm, curl)
    elif case == "run_and_shutdown_at_start":
        run_and_shutdown_at_start(program, firmware, nm, curl)
    elif case == "two_clients_at_start":
        two_clients_at_start(program, firmware, nm, curl)
    elif case == "refusals":
        refusals(program, firmware, nm, curl)
    else:
        raise SystemExit("unknown case " + case)
    print("%s: passed" % case)


if __name__ == "__main__":
    main()
