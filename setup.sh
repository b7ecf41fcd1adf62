#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs the board on
# the demo firmware.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/configure.sh
build=${BUILD_DIR:-build}
program="$build/bin/QXT_TKB2_Gardix_GX9_HJV"
# UART0 onto the console; its Telnet terminal listens without opening a window.
"$program" --console -a "$build/firmware/board/demo.elf"
echo "Built everything into $build/; the program is $program (--help for its options); run the tests with ./test.sh"
