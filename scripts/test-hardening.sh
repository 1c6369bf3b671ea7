#!/usr/bin/env bash
# The hardening part of the test command: the whole native unit suite once more under
# AddressSanitizer and UBSan (the asan preset, stopping at the first finding), then every fuzz
# target briefly on its seeds. Exits non-zero on any failing test or fuzz finding.
#
#   scripts/test-hardening.sh [--fuzz-seconds N]   (default 20 s per fuzz target)
#
# The fuzz runs take about 7 targets x N s / cores (70 s for the default on 2 cores), after
# building the fuzz targets; scripts/fuzz runs them longer. Expects the packages of scripts/install-deps.sh (clang and its runtime).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

fuzz_seconds=20
while [[ $# -gt 0 ]]; do
  case $1 in
    --fuzz-seconds) fuzz_seconds=${2:?--fuzz-seconds needs a number}; shift ;;
    -h|--help) awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"; exit 0 ;;
    *) printf 'test-hardening: unknown option: %s\n' "$1" >&2; exit 64 ;;
  esac
  shift
done

jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset asan
cmake --build --preset asan --parallel "$jobs"
ctest --preset asan --parallel "$jobs"

scripts/fuzz --seconds "$fuzz_seconds"
