#!/usr/bin/env bash
# The compressor benchmark: setup-pack at its levels against gzip -9 and xz -6 on one corpus
# of real files (Wine's Windows PE files and a text set), pinned by bench/corpus.txt.
#
#   bench/run.sh [--build-dir DIR] [--levels "1 default 9"] [--check] [--keep]
#
# It copies the corpus, keeping each file's path, into one tree under a temporary folder,
# tars that tree for gzip and xz, and times every tool with GNU time (wall clock and peak
# memory). setup-pack packs the tree itself; `setup-unpack test` of its output gives the
# decoding speed. Speeds are megabytes (10^6 bytes) of uncompressed data per second of wall
# clock. The table ends with the compressor's targets: default level at most 0.90 x and top
# level at most 0.85 x the size of gzip -9, default level at least 0.5 x gzip -9's speed.
# --check makes a missed target an exit status of 1; without it the run only reports.
# A corpus path that does not exist stops the run before anything is measured.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
readonly kRepoRoot=$PWD
readonly kCorpusList=$kRepoRoot/bench/corpus.txt
readonly kTime=/usr/bin/time

build_dir=$kRepoRoot/build/native
levels="1 default 9"
check_targets=0
keep_files=0

# shellcheck source=bench/corpus-lib.sh
source "$kRepoRoot/bench/corpus-lib.sh"

ParseArguments() {
  while [[ $# -gt 0 ]]; do
    case $1 in
      --build-dir) build_dir=$(realpath "${2:?--build-dir needs a folder}"); shift 2 ;;
      --levels) levels=${2:?--levels needs a list}; shift 2 ;;
      --check) check_targets=1; shift ;;
      --keep) keep_files=1; shift ;;
      -h|--help) awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"; exit 0 ;;
      *) Say "unknown argument: $1 (try --help)"; exit 64 ;;
    esac
  done
}

# Wine brings the PE files of the corpus, GNU time the peak memory; both may be missing on a
# fresh machine.
EnsureTools() {
  local have_wine=0
  if command -v wine64 >/dev/null 2>&1 || command -v wine >/dev/null 2>&1; then
    have_wine=1
  fi
  if [[ ! -x $kTime || $have_wine -eq 0 ]]; then
    "$kRepoRoot/scripts/install-deps.sh" --bench
  fi
  [[ -x $kTime ]] || Fail "GNU time is missing at $kTime"
  [[ -x $build_dir/setup-pack ]] ||
    Fail "no $build_dir/setup-pack: build first (cmake --preset native && cmake --build --preset native)"
  [[ -x $build_dir/setup-unpack ]] || Fail "no $build_dir/setup-unpack: build first"
}

# Runs a command under GNU time; leaves "seconds peak_kilobytes" in the file named first.
Timed() {
  local measure_file=$1
  shift
  "$kTime" -f '%e %M' -o "$measure_file" "$@"
}

Seconds() { cut -d' ' -f1 "$1"; }
PeakKilobytes() { cut -d' ' -f2 "$1"; }

# Megabytes per second of the uncompressed size over a measured time.
Rate() {
  awk -v bytes="$1" -v seconds="$2" 'BEGIN { if (seconds > 0) printf "%.1f", bytes / 1e6 / seconds; else print "-" }'
}

Ratio() {
  awk -v size="$1" -v reference="$2" 'BEGIN { printf "%.3f", size / reference }'
}

rows=()
missed=0
work=''

# One line of the target summary; a target that does not hold is remembered for --check.
Verdict() {
  local holds=$1 text=$2
  if [[ $holds -eq 1 ]]; then
    printf '  holds   %s\n' "$text"
  else
    printf '  MISSED  %s\n' "$text"
    missed=1
  fi
}

# One row of the table: tool, size, compression time file, decompression time file (or "").
AddRow() {
  local tool=$1 size=$2 compress_measure=$3 decompress_measure=$4
  local decompress_rate=- peak
  peak=$(PeakKilobytes "$compress_measure")
  if [[ -n $decompress_measure ]]; then
    decompress_rate=$(Rate "$input_bytes" "$(Seconds "$decompress_measure")")
    peak="$peak/$(PeakKilobytes "$decompress_measure")"
  fi
  rows+=("$(printf '%-18s %12d %8s %8s %10s %10s %14s' "$tool" "$size" \
    "$(Ratio "$size" "$gzip_bytes")" "$(Ratio "$size" "$xz_bytes")" \
    "$(Rate "$input_bytes" "$(Seconds "$compress_measure")")" "$decompress_rate" "$peak")")
}

Main() {
  ParseArguments "$@"
  EnsureTools
  CheckCorpus

  work=$(mktemp -d "${TMPDIR:-/tmp}/qz-bench.XXXXXX")
  if [[ $keep_files -eq 0 ]]; then
    trap 'rm -rf "$work"' EXIT
  else
    Say "keeping the files in $work"
  fi

  Say "copying $(CorpusPaths | wc -l) files into $work/corpus"
  mkdir -p "$work/corpus"
  CorpusPaths | xargs -d '\n' cp --parents -t "$work/corpus"
  input_bytes=$(find "$work/corpus" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')
  tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$work/corpus" -cf "$work/corpus.tar" .
  local tar_bytes
  tar_bytes=$(stat -c %s "$work/corpus.tar")
  Say "corpus: $input_bytes bytes in files, tar $tar_bytes bytes"

  Say "gzip -9"
  Timed "$work/gzip.c" sh -c 'gzip -9 -c "$1" > "$1.gz"' sh "$work/corpus.tar"
  Timed "$work/gzip.d" sh -c 'gzip -d -c "$1.gz" > /dev/null' sh "$work/corpus.tar"
  gzip_bytes=$(stat -c %s "$work/corpus.tar.gz")

  Say "xz -6"
  Timed "$work/xz.c" sh -c 'xz -6 -T1 -c "$1" > "$1.xz"' sh "$work/corpus.tar"
  Timed "$work/xz.d" sh -c 'xz -d -c "$1.xz" > /dev/null' sh "$work/corpus.tar"
  xz_bytes=$(stat -c %s "$work/corpus.tar.xz")

  AddRow "gzip -9 (tar)" "$gzip_bytes" "$work/gzip.c" "$work/gzip.d"
  AddRow "xz -6 (tar)" "$xz_bytes" "$work/xz.c" "$work/xz.d"

  local level options output default_bytes='' default_seconds='' top_bytes='' top_level=''
  for level in $levels; do
    options=()
    if [[ $level != default ]]; then
      options=(--level "$level")
    fi
    output=$work/setup-pack-$level.rar
    Say "setup-pack ${options[*]:-(default level)}"
    Timed "$work/pack-$level.c" "$build_dir/setup-pack" "${options[@]}" -o "$output" "$work/corpus" \
      2> "$work/pack-$level.log" || { cat "$work/pack-$level.log" >&2; Fail "setup-pack ${options[*]} failed"; }
    Timed "$work/pack-$level.d" "$build_dir/setup-unpack" test "$output" \
      > "$work/unpack-$level.log" 2>&1 || { tail -5 "$work/unpack-$level.log" >&2; Fail "setup-unpack test of level $level failed"; }
    local bytes
    bytes=$(stat -c %s "$output")
    AddRow "setup-pack $level" "$bytes" "$work/pack-$level.c" "$work/pack-$level.d"
    if [[ $level == default ]]; then
      default_bytes=$bytes
      default_seconds=$(Seconds "$work/pack-$level.c")
    fi
    if [[ $level != default ]] && { [[ -z $top_level ]] || (( level > top_level )); }; then
      top_level=$level
      top_bytes=$bytes
    fi
  done

  printf '\ncorpus: %d files, %d bytes (tar %d bytes); %s; %s\n' "$(CorpusPaths | wc -l)" \
    "$input_bytes" "$tar_bytes" "$(nproc) cores" "$(uname -m)"
  printf '%-18s %12s %8s %8s %10s %10s %14s\n' "tool/level" "size" "/gzip-9" "/xz-6" \
    "MB/s comp" "MB/s dec" "max RSS KB c/d"
  printf '%s\n' "${rows[@]}"

  printf '\ntargets:\n'
  if [[ -n $default_bytes ]]; then
    Verdict "$(awk -v a="$default_bytes" -v g="$gzip_bytes" 'BEGIN { print ((a <= 0.90 * g) ? 1 : 0) }')" \
      "default size <= 0.90 x gzip -9 (is $(Ratio "$default_bytes" "$gzip_bytes"))"
    Verdict "$(awk -v p="$default_seconds" -v g="$(Seconds "$work/gzip.c")" 'BEGIN { print ((p <= 2 * g) ? 1 : 0) }')" \
      "default speed >= 0.5 x gzip -9 (is $(awk -v p="$default_seconds" -v g="$(Seconds "$work/gzip.c")" 'BEGIN { printf "%.2f", (p > 0 ? g / p : 0) }') x)"
  fi
  if [[ -n $top_bytes ]]; then
    Verdict "$(awk -v a="$top_bytes" -v g="$gzip_bytes" 'BEGIN { print ((a <= 0.85 * g) ? 1 : 0) }')" \
      "level $top_level size <= 0.85 x gzip -9 (is $(Ratio "$top_bytes" "$gzip_bytes"))"
  fi
  if [[ $check_targets -eq 1 && $missed -eq 1 ]]; then
    return 1
  fi
}

Main "$@"
