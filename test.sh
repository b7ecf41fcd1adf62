#!/usr/bin/env bash
# Builds everything and runs every test, then the sanitizer build of the
# tests that scripts/sanitized-tests.txt lists.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/configure.sh
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
scripts/sanitized-tests.sh
