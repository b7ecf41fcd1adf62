#!/usr/bin/env bash
# Builds the test binaries that scripts/sanitized-tests.txt lists with the
# sanitizers into build-asan (or ASAN_BUILD_DIR) and runs their tests there,
# with leak detection on: a leak, an invalid access or undefined behaviour
# fails the test that meets it.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ASAN_BUILD_DIR:-build-asan}
mapfile -t targets < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' scripts/sanitized-tests.txt)
# Unoptimised: the sanitizers' code compiles in a third of the time, and
# these tests run in seconds either way.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKQ_SANITIZE=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"
# The sanitizer build labels each test with its binary's name.
labels=$(IFS='|'; echo "${targets[*]}")
cd "$build_dir"
# The restores from every moment of a run take minutes here on a loaded host;
# the time-out only ends a hang.
ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$(nproc)" --timeout 1200 -L "^(${labels})\$"
