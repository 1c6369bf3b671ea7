#!/usr/bin/env bash
# The project's test command: installs what the build needs, builds the native preset and runs
# every test through CTest, then the hardening runs (sanitizers, fuzzers). Exits non-zero on
# the first failure. Works from a fresh clone.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset native
cmake --build --preset native --parallel "$jobs"
ctest --preset native --parallel "$jobs"

scripts/test-hardening.sh
