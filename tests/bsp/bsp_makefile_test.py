#!/usr/bin/env python3
"""The board support Makefile with folder and source names that make cannot
carry: each is refused in one line that names what it holds, before anything
is made (no stray folders), and an OUT with trailing slashes names its
folder as OUT without them does.

bsp_makefile_test.py MAKE CC BSP_DIR
"""

import os
import subprocess
import sys
import tempfile

MAIN = "int main(void) { return 0; }\n"

# OUT, SOURCES, the line make stops with (None: the image is built in o/).
CASES = [
    ("out dir", "main.c", 'OUT "out dir" holds a blank, which make and its shell cannot carry in a file name'),
    ("o$x", "main.c", 'OUT "o$x" holds $,'),
    ("o'q", "main.c", "OUT \"o'q\" holds ',"),
    ('o"q', "main.c", 'OUT "o"q" holds ",'),
    ("o`q", "main.c", 'OUT "o`q" holds `,'),
    ("o\\q", "main.c", 'OUT "o\\q" holds \\,'),
    ("o;q", "main.c", 'OUT "o;q" holds ;,'),
    ("o&q", "main.c", 'OUT "o&q" holds &,'),
    ("o(q", "main.c", 'OUT "o(q" holds (,'),
    ("o:q", "main.c", 'OUT "o:q" holds :,'),
    ("o%q", "main.c", 'OUT "o%q" holds %,'),
    ("", "main.c", "OUT names no folder: give the folder for the images, OUT=DIR"),
    ("o", "main.c odd;name.c", 'the source "odd;name.c" holds ;,'),
    ("o", "main.c", None),
    ("o/", "main.c", None),
    ("o//", "main.c", None),
]


def run_case(make, cc, bsp, out, sources, refusal):
    with tempfile.TemporaryDirectory() as folder:
        for name in sources.split():
            with open(os.path.join(folder, name), "w") as source:
                source.write(MAIN)
        before = set(os.listdir(folder))
        done = subprocess.run([make, "-s", "-f", os.path.join(bsp, "Makefile"), "CC=" + cc, "OUT=" + out,
                               "o/main.elf", "SOURCES=" + sources],
                              cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        made = sorted(set(os.listdir(folder)) - before)
        what = "OUT=%r SOURCES=%r" % (out, sources)
        if refusal is None:
            if done.returncode != 0 or made != ["o"] or not os.path.isfile(os.path.join(folder, "o", "main.elf")):
                return "%s: expected o/main.elf, got status %d, new %s:\n%s" % (what, done.returncode, made,
                                                                                done.stderr)
            return None
        lines = done.stderr.splitlines()
        if done.returncode == 0 or len(lines) != 1 or refusal not in lines[0] or made:
            return "%s: expected one line with %r and nothing made, got status %d, new %s:\n%s" % (
                what, refusal, done.returncode, made, done.stderr)
        return None


def main():
    make, cc = sys.argv[1:3]
    bsp = os.path.abspath(sys.argv[3])
    failures = [failure for failure in (run_case(make, cc, bsp, *case) for case in CASES) if failure]
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        sys.exit(1)
    print("bsp_makefile: %d cases passed" % len(CASES))


if __name__ == "__main__":
    main()
