#!/usr/bin/env bash
# The project's test command: installs what the build needs, builds the native preset and runs
# its tests (the extraction core, setup-pack, setup-unpack, the install rules) and the hardening
# runs (the same suite under AddressSanitizer and UBSan, brief fuzz runs), then cross-builds the
# windows preset and runs its tests under Wine (the installer's Windows units and the dialog
# driver's scenarios). Exits non-zero on the first failure. Works from a fresh clone.
#
#   scripts/test.sh            everything, as CI runs it
#   scripts/test.sh --help     this text; runs nothing
set -euo pipefail

Usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

case ${1:-} in
  '') ;;
  -h|--help) Usage; exit 0 ;;
  *) printf 'test.sh: unknown option: %s (--help says what it does)\n' "$1" >&2; exit 64 ;;
esac

cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh --windows

jobs=$(nproc 2>/dev/null || echo 2)

# The installer and the tools stamp local time, and the suites must hold in any zone: each runs
# its tests in one other than UTC (where local time and UTC agree and a conversion made the
# wrong way round cannot show), the builds in the machine's own.
for zone in America/New_York Europe/Berlin; do
  [[ -f /usr/share/zoneinfo/$zone ]] || { printf 'test: no zone file for %s\n' "$zone" >&2; exit 1; }
done

cmake --preset native
cmake --build --preset native --parallel "$jobs"
TZ=America/New_York ctest --preset native --parallel "$jobs"

scripts/test-hardening.sh

cmake --preset windows
cmake --build --preset windows --parallel "$jobs"
TZ=Europe/Berlin ctest --preset windows --parallel "$jobs"
