#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs the demo
# firmware on the processor engine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/configure.sh
build=${BUILD_DIR:-build}
"$build/zorvpelkor/tools/pelkor-run" "$build/firmware/demo.elf"
echo "Built everything into $build/; the program is $build/zorvpelkor/tools/pelkor-run (--help for its options); run the tests with ./test.sh"
