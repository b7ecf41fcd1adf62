#!/usr/bin/env python3
"""Runs a test suite's worth of short firmware programs, one process each, as
a suite runner would: COUNT runs taken in turn from the images, N at a time,
on the board program and on the bare engine (pelkor-run, the floor). Prints
runs per second of each, the board's time over the engine's, and the load
average around the runs. Every run must end with status 0.

usage: suite_benchmark.py --board PROGRAM --runner PELKOR_RUN [--count COUNT]
                          [--jobs N,...] [--benchmark_list_tests=true] IMAGE...
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import time

# No Telnet terminal listens, and the front panel does not hold the run to
# real time.
QUIET_BOARD = ["-C", "qxt_tkb2.telnetterminal0.start_telnet=0",
               "-C", "qxt_tkb2.telnetterminal1.start_telnet=0",
               "-C", "qxt_tkb2.telnetterminal2.start_telnet=0",
               "-C", "qxt_tkb2.tkb2_visualisation.rate_limit-enable=0"]


def run_one(argv):
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("%s ended with status %d:\n%s" % (" ".join(argv), done.returncode,
                                                            done.stderr.decode(errors="replace")))


def runs_per_second(commands, jobs):
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for _ in pool.map(run_one, commands):
            pass
    return len(commands) / (time.monotonic() - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--board", required=True)
    parser.add_argument("--runner", required=True)
    parser.add_argument("--count", type=int, default=500)
    parser.add_argument("--jobs", default="1,8")
    parser.add_argument("--benchmark_list_tests", default="false")
    parser.add_argument("images", nargs="+")
    options = parser.parse_args()
    jobs = [int(n) for n in options.jobs.split(",")]
    if options.count < 1 or not jobs or min(jobs) < 1:
        parser.error("the count and every N must be at least 1")

    if options.benchmark_list_tests == "true":
        for n in jobs:
            print("SuiteOfShortRuns/N=%d" % n)
        return 0

    images = [options.images[i % len(options.images)] for i in range(options.count)]
    board = [[options.board] + QUIET_BOARD + [image] for image in images]
    bare = [[options.runner, "--translate", image] for image in images]
    print("%d runs over %d programs, one process each" % (options.count, len(options.images)))
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    print("%-4s %16s %20s %12s" % ("N", "board runs/s", "pelkor-run runs/s", "board/bare"))
    for n in jobs:
        on_board = runs_per_second(board, n)
        on_bare = runs_per_second(bare, n)
        print("%-4d %16.1f %20.1f %11.2fx" % (n, on_board, on_bare, on_bare / on_board))
        sys.stdout.flush()
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as error:
        print(error, file=sys.stderr)
        sys.exit(1)
