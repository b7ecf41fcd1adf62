#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds what running the board takes (the
# CMake target "board": the program, its core-model library, the QEDI client
# and the examples' firmware) and runs the board on the demo firmware.
# ./test.sh builds the rest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/configure.sh board
build=${BUILD_DIR:-build}
program="$build/bin/QXT_TKB2_Gardix_GX9_HJV"
# UART0 onto the console; its Telnet terminal listens without opening a window.
"$program" --console -a "$build/firmware/board/demo.elf"
echo "Built the board into $build/; the program is $program (--help for its options); ./test.sh builds the tests and runs them"
