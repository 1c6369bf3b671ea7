#!/usr/bin/env bash
# The options of the two commands the README gives: --help prints the usage and exits 0
# without building, installing or running anything; an unknown option is named and gives 64.
# Every program the scripts would start first (cmake, ctest, apt-get, sudo, dpkg-query, wine)
# is replaced by one that only notes that it was started.
#
#   tests/scripts/check-script-options.sh SOURCE_DIR
set -euo pipefail

readonly source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

Fail() {
  printf 'check-script-options: FAILED: %s\n' "$*" >&2
  exit 1
}

mkdir "$work/bin"
for program in cmake ctest apt-get sudo dpkg dpkg-query wine nproc; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/started"\n' "$program" "$work" >"$work/bin/$program"
  chmod +x "$work/bin/$program"
done

for script in scripts/test.sh scripts/main-job.sh; do
  status=0
  PATH=$work/bin:$PATH "$source_dir/$script" --help >"$work/help" 2>&1 || status=$?
  [[ $status -eq 0 ]] || Fail "$script --help exited $status"
  grep -q "$(basename "$script") " "$work/help" || Fail "$script --help shows no usage line: $(cat "$work/help")"
  [[ ! -e $work/started ]] || Fail "$script --help started: $(cat "$work/started")"

  status=0
  PATH=$work/bin:$PATH "$source_dir/$script" --frobnicate >"$work/usage" 2>&1 || status=$?
  [[ $status -eq 64 ]] || Fail "$script --frobnicate exited $status, not 64"
  grep -q -- '--frobnicate' "$work/usage" || Fail "$script does not name the unknown option: $(cat "$work/usage")"
  [[ ! -e $work/started ]] || Fail "$script --frobnicate started: $(cat "$work/started")"
done
printf 'check-script-options: passed\n'
