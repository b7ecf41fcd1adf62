#!/usr/bin/env python3
"""gdb-multiarch on a program of one's own built as the board support
README's debug build (CFLAGS="-O0 -g3"), which uses none of the header's
blocks: `print/x *NAME` shows every block the header names, its registers
by their names, where the type of a block the program does not use would
otherwise be unknown to gdb.

bsp_gdb_test.py PROGRAM GDB HEADER FIRMWARE
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gdb"))
from gdb_driver import Board, batch  # noqa: E402

# A block: a name of the header for a block's registers at its address.
BLOCK = re.compile(r"^#define (TKB2_\w+) TKB2_BLOCK\((TKB2_\w+_Type),", re.M)
# A member of a block's type, as the header declares it.
MEMBER = re.compile(r"^\s+(?:const )?(?:volatile )?uint\d+_t (\w+)", re.M)


def main():
    program, gdb, header, firmware = sys.argv[1:5]
    with open(header, encoding="utf-8") as text:
        source = text.read()
    blocks = BLOCK.findall(source)
    if len(blocks) < 20:
        raise AssertionError("the header names %d blocks: %s" % (len(blocks), blocks))
    commands = []
    for name, _ in blocks:
        commands += ["echo @@%s\\n" % name, "print/x *%s" % name]
    with Board(program, ["-a", firmware]) as board:
        out = batch(gdb, firmware, board.port, commands + ["kill"])
    shown = dict(re.findall(r"^@@(\w+)\n(.*?)(?=^@@|\Z)", out, re.M | re.S))
    failures = []
    for name, type_name in blocks:
        end = source.index("} %s;" % type_name)
        first = MEMBER.search(source, source.rindex("typedef struct {", 0, end), end).group(1)
        printed = shown.get(name, "")
        if not re.match(r"\$\d+ = \{%s = " % first, printed):
            failures.append("print/x *%s printed:\n%s" % (name, printed[:300]))
    if failures:
        print("FAIL: gdb does not show every block of the header by its name:\n" + "\n".join(failures))
        sys.exit(1)
    print("bsp_gdb: gdb shows all %d blocks" % len(blocks))


if __name__ == "__main__":
    main()
