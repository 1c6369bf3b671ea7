#!/usr/bin/env bash
# The compressor benchmark: setup-pack at its levels and thread counts against gzip -9, xz -6,
# pigz -9, zstd -19 -T0 and xz -6 -T0 on one corpus of real files (Wine's Windows PE files and a
# text set), pinned by bench/corpus.txt.
#
#   bench/run.sh [--build-dir DIR] [--levels "1 default 9"] [--threads "1 2 4 8 all"]
#                [--reference DIR] [--check] [--keep]
#
# It copies the corpus, keeping each file's path, into one tree under a temporary folder, tars
# that tree for the other tools, and times every tool with GNU time (wall clock and peak
# memory). setup-pack packs the tree itself, at every level with `-j N` for every N of
# --threads ("all" is the number of processors); the outputs of one level must be the same
# bytes for every N. `setup-unpack test` of its output gives the decoding speed. Speeds are
# megabytes (10^6 bytes) of uncompressed data per second of wall clock; "x -j 1" is the
# speed-up over the same level on one thread.
#
# The table ends with the targets: default level at most 0.90 x and top level at most 0.85 x the
# size of gzip -9; default level on one thread at least 0.5 x gzip -9's speed; with all threads
# on 8 cores or more, level 9 at least 6 x and the default level at least 4 x as fast as on one;
# every level at most 0.5% larger than the single-thread packer before the parallel parse. That
# reference is the setup-pack in --reference DIR, run without -j (a build of commit c76ac68, for
# example `git worktree add /tmp/pack-base c76ac68` built with the native preset), or else the
# sizes it gave on this corpus: level 1 17,300,764, level 6 15,488,834, level 9 14,720,904
# bytes. --check makes a missed target an exit status of 1; without it the run only reports.
# Timings are only worth keeping from a quiet machine: the load average is printed with them.
# A corpus path that does not exist stops the run before anything is measured.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
readonly kRepoRoot=$PWD
readonly kCorpusList=$kRepoRoot/bench/corpus.txt
readonly kTime=/usr/bin/time

build_dir=$kRepoRoot/build/native
levels="1 default 9"
thread_counts="1 2 4 8 all"
reference_dir=''
check_targets=0
keep_files=0

# shellcheck source=bench/corpus-lib.sh
source "$kRepoRoot/bench/corpus-lib.sh"

ParseArguments() {
  while [[ $# -gt 0 ]]; do
    case $1 in
      --build-dir) build_dir=$(realpath "${2:?--build-dir needs a folder}"); shift 2 ;;
      --levels) levels=${2:?--levels needs a list}; shift 2 ;;
      --threads) thread_counts=${2:?--threads needs a list}; shift 2 ;;
      --reference) reference_dir=$(realpath "${2:?--reference needs a folder}"); shift 2 ;;
      --check) check_targets=1; shift ;;
      --keep) keep_files=1; shift ;;
      -h|--help) awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"; exit 0 ;;
      *) Say "unknown argument: $1 (try --help)"; exit 64 ;;
    esac
  done
}

# Wine brings the PE files of the corpus, GNU time the peak memory, pigz and zstd the
# multi-threaded peers; any of them may be missing on a fresh machine.
EnsureTools() {
  local have_wine=0
  if command -v wine64 >/dev/null 2>&1 || command -v wine >/dev/null 2>&1; then
    have_wine=1
  fi
  if [[ ! -x $kTime || $have_wine -eq 0 ]] || ! command -v pigz >/dev/null 2>&1 ||
    ! command -v zstd >/dev/null 2>&1; then
    "$kRepoRoot/scripts/install-deps.sh" --bench
  fi
  [[ -x $kTime ]] || Fail "GNU time is missing at $kTime"
  command -v pigz >/dev/null 2>&1 || Fail "pigz is missing"
  command -v zstd >/dev/null 2>&1 || Fail "zstd is missing"
  [[ -x $build_dir/setup-pack ]] ||
    Fail "no $build_dir/setup-pack: build first (cmake --preset native && cmake --build --preset native)"
  [[ -x $build_dir/setup-unpack ]] || Fail "no $build_dir/setup-unpack: build first"
  if [[ -n $reference_dir ]]; then
    [[ -x $reference_dir/setup-pack ]] || Fail "no $reference_dir/setup-pack"
  fi
}

# Runs a command under GNU time; leaves "seconds peak_kilobytes" in the file named first.
Timed() {
  local measure_file=$1
  shift
  NoteLoad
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

# 1 when the awk condition holds, else 0.
Holds() {
  awk "BEGIN { print (($1) ? 1 : 0) }"
}

LoadAverage() { cut -d' ' -f1-3 /proc/loadavg; }

# The highest one-minute load average seen before any timed run.
peak_load=0
NoteLoad() {
  peak_load=$(awk -v a="$peak_load" -v b="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN { print (b > a ? b : a) }')
}

rows=()
verdicts=()
missed=0
work=''

# One line of the target summary; a target that does not hold is remembered for --check.
Verdict() {
  local holds=$1 text=$2
  if [[ $holds -eq 1 ]]; then
    verdicts+=("  holds   $text")
  else
    verdicts+=("  MISSED  $text")
    missed=1
  fi
}

# One row of the table: tool, threads, size, compression time file, speed-up text, decompression
# time file (or "").
AddRow() {
  local tool=$1 threads=$2 size=$3 compress_measure=$4 speedup=$5 decompress_measure=$6
  local decompress_rate=- peak
  peak=$(PeakKilobytes "$compress_measure")
  if [[ -n $decompress_measure ]]; then
    decompress_rate=$(Rate "$input_bytes" "$(Seconds "$decompress_measure")")
    peak="$peak/$(PeakKilobytes "$decompress_measure")"
  fi
  rows+=("$(printf '%-22s %4s %12d %8s %8s %10s %7s %10s %14s' "$tool" "$threads" "$size" \
    "$(Ratio "$size" "$gzip_bytes")" "$(Ratio "$size" "$xz_bytes")" \
    "$(Rate "$input_bytes" "$(Seconds "$compress_measure")")" "$speedup" "$decompress_rate" "$peak")")
}

# Times one peer on the tar: name, output suffix, command (with "$1" the tar, writing "$1.suffix").
Peer() {
  local name=$1 suffix=$2 command=$3
  Say "$name"
  Timed "$work/$suffix.c" sh -c "$command" sh "$work/corpus.tar"
  stat -c %s "$work/corpus.tar.$suffix"
}

# The size the packer before the parallel parse gave at a level (1..9), from --reference or
# as recorded on this corpus.
ReferenceSize() {
  local level=$1
  if [[ -n $reference_dir ]]; then
    "$reference_dir/setup-pack" --quiet --level "$level" -o "$work/reference-$level.rar" "$work/corpus" >&2
    stat -c %s "$work/reference-$level.rar"
    return
  fi
  case $level in
    1) echo 17300764 ;;
    6) echo 15488834 ;;
    9) echo 14720904 ;;
    *) echo '' ;;
  esac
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
  local tar_bytes processors load_before
  tar_bytes=$(stat -c %s "$work/corpus.tar")
  processors=$(nproc)
  load_before=$(LoadAverage)
  Say "corpus: $input_bytes bytes in files, tar $tar_bytes bytes; load average $load_before"

  Say "gzip -9"
  Timed "$work/gzip.c" sh -c 'gzip -9 -c "$1" > "$1.gz"' sh "$work/corpus.tar"
  Timed "$work/gzip.d" sh -c 'gzip -d -c "$1.gz" > /dev/null' sh "$work/corpus.tar"
  gzip_bytes=$(stat -c %s "$work/corpus.tar.gz")
  Say "xz -6"
  Timed "$work/xz.c" sh -c 'xz -6 -T1 -c "$1" > "$1.xz"' sh "$work/corpus.tar"
  Timed "$work/xz.d" sh -c 'xz -d -c "$1.xz" > /dev/null' sh "$work/corpus.tar"
  xz_bytes=$(stat -c %s "$work/corpus.tar.xz")
  AddRow "gzip -9 (tar)" 1 "$gzip_bytes" "$work/gzip.c" - "$work/gzip.d"
  AddRow "xz -6 (tar)" 1 "$xz_bytes" "$work/xz.c" - "$work/xz.d"

  local pigz_bytes zstd_bytes xzt_bytes
  pigz_bytes=$(Peer "pigz -9" pigz 'pigz -9 -c "$1" > "$1.pigz"')
  zstd_bytes=$(Peer "zstd -19 -T0" zst 'zstd -q -19 -T0 -c "$1" > "$1.zst"')
  xzt_bytes=$(Peer "xz -6 -T0" xzt 'xz -6 -T0 -c "$1" > "$1.xzt"')
  AddRow "pigz -9 (tar)" "$processors" "$pigz_bytes" "$work/pigz.c" - ""
  AddRow "zstd -19 -T0 (tar)" "$processors" "$zstd_bytes" "$work/zst.c" - ""
  AddRow "xz -6 -T0 (tar)" "$processors" "$xzt_bytes" "$work/xzt.c" - ""

  local level options output label threads count bytes one_seconds all_seconds speedup reference decode_measure
  local default_bytes='' default_one='' default_all='' top_bytes='' top_level='' top_one='' top_all=''
  for level in $levels; do
    options=()
    label=$level
    if [[ $level != default ]]; then
      options=(--level "$level")
    else
      label=6
    fi
    one_seconds=''
    all_seconds=''
    for threads in $thread_counts; do
      count=$threads
      [[ $threads == all ]] && count=$processors
      output=$work/setup-pack-$level-$threads.rar
      Say "setup-pack ${options[*]:-(default level)} -j $count"
      Timed "$work/pack-$level-$threads.c" "$build_dir/setup-pack" --quiet --force "${options[@]}" -j "$count" \
        -o "$output" "$work/corpus" 2> "$work/pack-$level.log" ||
        { cat "$work/pack-$level.log" >&2; Fail "setup-pack ${options[*]} -j $count failed"; }
      decode_measure=''
      if [[ -f $work/setup-pack-$level.rar ]]; then
        cmp -s "$output" "$work/setup-pack-$level.rar" ||
          Fail "setup-pack ${options[*]} gives other bytes with -j $count than with the first -j"
        rm "$output"
      else
        mv "$output" "$work/setup-pack-$level.rar"
        output=$work/setup-pack-$level.rar
        decode_measure=$work/pack-$level.d
        Timed "$decode_measure" "$build_dir/setup-unpack" test "$output" > "$work/unpack-$level.log" 2>&1 ||
          { tail -5 "$work/unpack-$level.log" >&2; Fail "setup-unpack test of level $level failed"; }
      fi
      [[ $count -eq 1 ]] && one_seconds=$(Seconds "$work/pack-$level-$threads.c")
      [[ $count -eq $processors ]] && all_seconds=$(Seconds "$work/pack-$level-$threads.c")
      bytes=$(stat -c %s "$work/setup-pack-$level.rar")
      speedup=-
      if [[ -n $one_seconds ]]; then
        speedup=$(awk -v one="$one_seconds" -v t="$(Seconds "$work/pack-$level-$threads.c")" \
          'BEGIN { if (t > 0) printf "%.1f", one / t; else print "-" }')
      fi
      AddRow "setup-pack $level" "$count" "$bytes" "$work/pack-$level-$threads.c" "$speedup" "$decode_measure"
    done
    bytes=$(stat -c %s "$work/setup-pack-$level.rar")
    Say "reference size of level $label"
    reference=$(ReferenceSize "$label")
    if [[ -n $reference ]]; then
      Verdict "$(Holds "$bytes <= 1.005 * $reference")" \
        "level $label size <= 1.005 x the single-thread packer before ($bytes vs $reference, $(awk -v a="$bytes" -v b="$reference" 'BEGIN { printf "%+.3f%%", (a / b - 1) * 100 }'))"
    fi
    if [[ $level == default ]]; then
      default_bytes=$bytes
      default_one=$one_seconds
      default_all=$all_seconds
    elif [[ -z $top_level ]] || (( level > top_level )); then
      top_level=$level
      top_bytes=$bytes
      top_one=$one_seconds
      top_all=$all_seconds
    fi
  done
  local load_after
  load_after=$(LoadAverage)

  printf '\ncorpus: %d files, %d bytes (tar %d bytes); %s cores, %s; load average %s before, %s after, %s at most\n' \
    "$(CorpusPaths | wc -l)" "$input_bytes" "$tar_bytes" "$processors" "$(uname -m)" "$load_before" "$load_after" \
    "$peak_load"
  printf '%-22s %4s %12s %8s %8s %10s %7s %10s %14s\n' "tool/level" "-j" "size" "/gzip-9" "/xz-6" \
    "MB/s comp" "x -j 1" "MB/s dec" "max RSS KB c/d"
  printf '%s\n' "${rows[@]}"

  local gzip_seconds
  gzip_seconds=$(Seconds "$work/gzip.c")
  if [[ -n $default_bytes ]]; then
    Verdict "$(Holds "$default_bytes <= 0.90 * $gzip_bytes")" \
      "default size <= 0.90 x gzip -9 (is $(Ratio "$default_bytes" "$gzip_bytes"))"
    if [[ -n $default_one ]]; then
      Verdict "$(Holds "$default_one <= 2 * $gzip_seconds")" \
        "default speed on one thread >= 0.5 x gzip -9 (is $(awk -v p="$default_one" -v g="$gzip_seconds" 'BEGIN { printf "%.2f", (p > 0 ? g / p : 0) }') x)"
    fi
  fi
  if [[ -n $top_bytes ]]; then
    Verdict "$(Holds "$top_bytes <= 0.85 * $gzip_bytes")" \
      "level $top_level size <= 0.85 x gzip -9 (is $(Ratio "$top_bytes" "$gzip_bytes"))"
  fi
  if (( processors < 8 )); then
    verdicts+=("  -       the speed-ups with all threads need 8 cores or more (this machine has $processors)")
  else
    if [[ -n $top_one && -n $top_all && $top_level == 9 ]]; then
      Verdict "$(Holds "$top_one >= 6 * $top_all")" \
        "level 9 with $processors threads >= 6 x one thread (is $(awk -v a="$top_one" -v b="$top_all" 'BEGIN { printf "%.1f", a / b }') x)"
    fi
    if [[ -n $default_one && -n $default_all ]]; then
      Verdict "$(Holds "$default_one >= 4 * $default_all")" \
        "default with $processors threads >= 4 x one thread (is $(awk -v a="$default_one" -v b="$default_all" 'BEGIN { printf "%.1f", a / b }') x)"
    fi
  fi
  if [[ $(Holds "$peak_load > 3 || ${load_after%% *} > 3") -eq 1 ]]; then
    verdicts+=("  note    the machine was busy (load average above 3): speeds are low and uneven")
  fi
  printf '\ntargets:\n'
  printf '%s\n' "${verdicts[@]}"
  if [[ $check_targets -eq 1 && $missed -eq 1 ]]; then
    return 1
  fi
}

Main "$@"
