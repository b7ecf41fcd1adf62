#!/usr/bin/env python3
"""A cache's debugger tables over Vessa: firmware leaves known lines and an
open exclusive reservation behind the cache, and its tables show them. The
PV cache of the cached test platform has the tables "Cache Content" and
"Cache global monitor"; the interconnect of the coherency test platform
shows no contents, only its monitor.

cache_tables_test.py pvcache|interconnect PROGRAM FIRMWARE
"""

import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "vessa"))
from qxt_board.vessa import VessaClient  # noqa: E402
from vessa_program import VessaProgram  # noqa: E402

WRITTEN = 0x00300000
READ = 0x00300400
FLAG = 0x00300800
LINE = 64


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def rows(client, instance, table, count):
    answer = client.call(instance, "table_read", tableId=table, index=0, count=count)
    return [record["row"] for record in answer["data"]]


PLATFORMS = {
    "pvcache": (["-C", "cache_global_monitor_views=1"], r"component\.cached_platform\.cache",
                ["Cache Content", "Cache global monitor"]),
    "interconnect": (["-C", "interconnect_global_monitor_views=1"], r"component\.wqi3\d_coherency_platform\.wqi",
                     ["Cache global monitor"]),
}


def check_lines(content):
    held = {row["PAddr"]: row for row in content if row["Valid"]}
    for line_address in range(WRITTEN, WRITTEN + 4 * LINE, LINE):
        row = held.get(line_address)
        check(row is not None, "the written line 0x%x is held" % line_address)
        check(row["Dirty"] and not row["NS"], "the written line is dirty and secure: %r" % row)
        first = (line_address - WRITTEN) // 4
        words = [(word >> shift) & 0xFFFFFFFF for word in row["Data"] for shift in (0, 32)]
        check(words == [0xCAFE0000 | i for i in range(first, first + 16)], "the line's data: %r" % row)
    check(READ in held and not held[READ]["Dirty"], "the line only read is clean: %r" % held.get(READ))


def main(kind, program, firmware):
    options, instance_name, table_names = PLATFORMS[kind]
    platform = VessaProgram(program, options, firmware)
    try:
        client = VessaClient(port=platform.port, name="client.tables")
        instances = {info["instName"]: info["instId"] for info in client.call(0, "instanceRegistry_getList")}
        # The cache registers its own instance, under its hierarchical name,
        # with the tables.
        names = [name for name in instances if re.fullmatch(instance_name, name)]
        check(len(names) == 1, "the cache's instance among %r" % sorted(instances))
        cache = instances[names[0]]

        tables = {t["name"]: t for t in client.call(cache, "table_getList")}
        check(sorted(tables) == table_names, "the tables: %r" % sorted(tables))
        content = tables.get("Cache Content")
        if content:
            check([c["name"] for c in content["columns"]] ==
                  ["Set", "Way", "Valid", "Dirty", "Shared", "NS", "PAddr", "Data"], "content columns: %r" % content)
            check(content["columns"][7]["bitWidth"] == LINE * 8, "the data column holds a line: %r" % content)
        monitor = tables["Cache global monitor"]
        check([c["name"] for c in monitor["columns"]] == ["Master ID", "State", "Address", "Secure State", "Extent"],
              "monitor columns: %r" % monitor)

        client.call(1, "simulationTime_run")
        platform.wait_for("tables: ready")
        client.call(1, "simulationTime_stop")
        deadline = time.monotonic() + 30
        while client.call(1, "simulationTime_get")["running"]:
            check(time.monotonic() < deadline, "time stops")
            time.sleep(0.01)

        if content:
            check_lines(rows(client, cache, content["tableId"], content["maxIndex"] + 1))
        reservations = [row for row in rows(client, cache, monitor["tableId"], monitor["maxIndex"] + 1)
                        if row["State"]]
        check(len(reservations) == 1, "one open reservation: %r" % reservations)
        check(reservations[0]["Address"] == FLAG and reservations[0]["Extent"] == LINE
              and not reservations[0]["Secure State"], "the reservation of the exclusive load: %r" % reservations)

        client.call(1, "simulation_requestShutdown")
        check(platform.finish() == 0, "the program ends with status 0")
    finally:
        platform.kill()


if __name__ == "__main__":
    main(*sys.argv[1:])
