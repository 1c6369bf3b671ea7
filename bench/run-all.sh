#!/usr/bin/env bash
# The decoder's benchmark suite: decoding, extraction to disk, CRC-32 and the inner parts
# against their peers, in one run and one table of ratios, on the corpus of bench/corpus.txt.
#
#   bench/run-all.sh [--runs N] [--keep] [--no-compressor]
#
# It builds a Release tree of its own (build/bench), copies the corpus into one folder, tars
# it, packs the folder with setup-pack (default level) and the tar with gzip -9, then times
#   decode    setup-unpack test          zlib-gunzip (zlib's inflate, same process shape:
#                                        reads the file, writes to /dev/null, checks the CRC),
#                                        gzip -d, libdeflate-gunzip
#             the same on the literal-heavy corpus of bench/corpus-mixed.txt and the plain
#             text of bench/corpus-text.txt (man pages) and bench/corpus-headers.txt, each
#             packed at the default level and its tar with gzip -9: setup-unpack test against
#             libdeflate-gunzip -c, the output discarded by both
#   extract   setup-unpack extract DIR   tar -xzf into an empty folder
#   memory    peak RSS of setup-unpack extract (GNU time)
#   CRC-32    Crc32Update (the widest carry-less form here), the 128-bit carry-less form and the
#             table lanes against zlib's crc32 on one 1 MiB buffer (Google Benchmark)
#   parts     Huffman table build, table-set read, match copies (Google Benchmark)
#   32-bit   the installer's decoder as the 32-bit build runs it: setup-unpack test cross-built
#             for 32-bit and for 64-bit Windows, both under Wine, whole-process CPU (user +
#             sys to the millisecond, standard output to a file), taking turns 3 x N times, and
#             the median of the turns' ratios; beside it the Linux x86-64 build
#   installer setup.exe under Wine against NSIS installers (solid zlib, solid LZMA) of the
#             same files, on this corpus and on the many small files of
#             bench/corpus-headers.txt (bench/installer-bench.sh)
# The Windows programs come from Release trees of their own, build/bench-windows (MinGW-w64
# i686: the stub, setup-unpack, the installer's timer) and build/bench-windows64 (x86-64:
# setup-unpack); without the cross compilers, Wine, Xvfb or makensis their rows say "not
# measured". Each timed command runs N times (default 5; the installers 3) and the fastest
# run counts: the machine is shared, and the fastest run is the one least disturbed. Decode
# speeds are megabytes (10^6 bytes) of each tool's own output per second. The table ends
# with the targets; the compressor table of bench/run.sh (default level) follows unless
# --no-compressor.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
readonly kRepoRoot=$PWD
readonly kCorpusList=$kRepoRoot/bench/corpus.txt
readonly kBuildDir=$kRepoRoot/build/bench
readonly kWindowsBuildDir=$kRepoRoot/build/bench-windows
readonly kWindows64BuildDir=$kRepoRoot/build/bench-windows64
readonly kHeadersList=$kRepoRoot/bench/corpus-headers.txt
readonly kTime=/usr/bin/time

runs=5
keep_files=0
run_compressor=1

# shellcheck source=bench/corpus-lib.sh
source "$kRepoRoot/bench/corpus-lib.sh"

ParseArguments() {
  while [[ $# -gt 0 ]]; do
    case $1 in
      --runs) runs=${2:?--runs needs a count}; shift 2 ;;
      --keep) keep_files=1; shift ;;
      --no-compressor) run_compressor=0; shift ;;
      -h|--help) awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"; exit 0 ;;
      *) Say "unknown argument: $1 (try --help)"; exit 64 ;;
    esac
  done
}

EnsureTools() {
  local tool
  for tool in "$kTime" /usr/bin/libdeflate-gunzip /usr/include/zlib.h /usr/include/benchmark/benchmark.h \
    /usr/bin/makensis /usr/bin/x86_64-w64-mingw32-g++ "$(CorpusPaths "$kRepoRoot/bench/corpus-mixed.txt" | head -1)" \
    "$(CorpusPaths "$kRepoRoot/bench/corpus-text.txt" | head -1)"; do
    if [[ ! -e $tool ]]; then
      "$kRepoRoot/scripts/install-deps.sh" --bench
      break
    fi
  done
  Say "building Release in $kBuildDir"
  cmake -S "$kRepoRoot" -B "$kBuildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=OFF >/dev/null
  cmake --build "$kBuildDir" --target setup-pack setup-unpack zlib-gunzip decode-micro-bench >/dev/null
}

# The Windows programs, each in a Release tree of its own; a tree that cannot be built leaves
# its rows unmeasured (the end of its build log goes to standard error).
windows_ready=0
windows64_ready=0
BuildWindowsTrees() {
  if command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
    Say "building the Windows programs in $kWindowsBuildDir"
    if cmake -S "$kRepoRoot" -B "$kWindowsBuildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$kRepoRoot/cmake/mingw-i686.cmake" -DQZ_BUILD_BENCH=OFF >"$work/windows-build.log" 2>&1 &&
      cmake --build "$kWindowsBuildDir" --target setup-stub installer-timer setup-unpack >>"$work/windows-build.log" 2>&1; then
      windows_ready=1
    else
      tail -5 "$work/windows-build.log" >&2
      Say "the Windows build failed: its rows stay unmeasured"
    fi
  fi
  if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
    Say "building setup-unpack for 64-bit Windows in $kWindows64BuildDir"
    if cmake -S "$kRepoRoot" -B "$kWindows64BuildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$kRepoRoot/cmake/mingw-x86_64.cmake" -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF \
        >>"$work/windows-build.log" 2>&1 &&
      cmake --build "$kWindows64BuildDir" --target setup-unpack >>"$work/windows-build.log" 2>&1; then
      windows64_ready=1
    else
      tail -5 "$work/windows-build.log" >&2
      Say "the 64-bit Windows build failed: the 32-bit decoding rows stay unmeasured"
    fi
  fi
}

# Seconds of wall clock of the fastest of $runs runs of a command (output discarded);
# a command that fails stops the suite. A command named Prepare* before "--" runs untimed
# before each run.
Fastest() {
  local prepare=''
  if [[ $1 == --prepare ]]; then
    prepare=$2
    shift 2
  fi
  local best='' start end i
  for ((i = 0; i < runs; i++)); do
    [[ -z $prepare ]] || "$prepare"
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; Fail "failed: $*"; }
    end=$EPOCHREALTIME
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; printf "%.4f", b }')
  done
  printf '%s' "$best"
}

Rate() {
  awk -v bytes="$1" -v seconds="$2" 'BEGIN { printf "%.1f", bytes / 1e6 / seconds }'
}

Ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

rows=()
wine_rows=()
verdicts=()

Row() {
  rows+=("$(printf '%-44s %12s %12s %8s' "$1" "$2" "$3" "$4")")
}

# Records one target: text, and 1 when it holds.
Target() {
  local word=MISSED
  [[ $2 -eq 1 ]] && word=holds
  verdicts+=("$(printf '  %-7s %s' "$word" "$1")")
}

Holds() {
  awk "BEGIN { print ($1) ? 1 : 0 }"
}

PrepareEmptyExtractDir() {
  rm -rf "$work/out"
  mkdir "$work/out"
}

# One figure of the micro benchmarks' CSV over the repetitions: benchmark name and column;
# the shortest real_time, the highest bytes_per_second.
MicroFigure() {
  awk -F, -v name="\"$1\"" -v column="$2" '
    NR == 1 { for (i = 1; i <= NF; i++) index_of[$i] = i; next }
    $1 == name {
      value = $index_of[column] + 0
      if (best == "" || (column == "real_time" ? value < best : value > best)) best = value
    }
    END { print best }' "$work/micro.csv"
}

# Seconds of CPU (user + sys) of one run of a command, its standard output to a file; a
# command that fails stops the suite.
# User + system CPU seconds of a command and its children, to the millisecond by bash's own
# time: GNU time rounds to hundredths, a tenth of the 32-bit decode's whole figure on a fast
# machine.
CpuSeconds() {
  local TIMEFORMAT='%3U %3S' times
  if ! times=$({ time "$@" >"$work/cpu.out" 2>"$work/last.err"; } 2>&1); then
    cat "$work/last.err" >&2
    Fail "failed: $*"
  fi
  awk '{ printf "%.3f", $1 + $2 }' <<<"$times"
}

Fewer() {
  awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'
}

# The 32-bit decoder against the 64-bit one: the same program, setup-unpack test of the
# corpus, built for both Windows widths and run by the matching Wine loader in one prefix
# (the 64-bit loader: wine64, or Debian's /usr/lib/wine/wine64). A ratio of two CPU times
# moves by a fifth between runs on a shared machine, so the two take turns, 3 x N times
# each after one untimed run of each, and each one's fastest counts. Beside it the median of
# the turns' own ratios: the two runs of a turn meet the same phase of the machine, where
# the two fastest may come from different phases.
decode32='' decode64='' turn_median=''
WineDecodeRows() {
  local wine64
  wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
  if [[ $windows_ready -eq 0 || $windows64_ready -eq 0 || ! -x $wine64 ]]; then
    wine_rows+=("32-bit decode under Wine: not measured (no MinGW-w64 i686 and x86-64 builds, or no wine64)")
    return
  fi
  (
    # The tests' throw-away Windows machine, 64-bit so that it runs both widths; its server
    # is persistent: one that ends between two runs fails the next.
    local session=$work/wine-decode
    trap '"$kRepoRoot/tests/win32/wine-session.sh" stop "$session" 2>/dev/null || true' EXIT
    "$kRepoRoot/tests/win32/wine-session.sh" start "$session" win64 2>"$work/wine-decode.log" || exit 1
    # shellcheck source=/dev/null
    source "$session/session.env"
    local archive best32='' best64='' seconds i
    archive=$(winepath -w "$work/corpus.rar" 2>/dev/null)
    # Untimed first: the fresh prefix goes on setting itself up behind wineboot (menus, the
    # browser stub, services), and each width's first process loads its side of Wine.
    wine "$kWindowsBuildDir/setup-unpack.exe" test "$archive" >/dev/null 2>&1 || true
    "$wine64" "$kWindows64BuildDir/setup-unpack.exe" test "$archive" >/dev/null 2>&1 || true
    local seconds64
    : >"$work/decode-turns"
    for ((i = 0; i < 3 * runs; i++)); do
      seconds=$(CpuSeconds wine "$kWindowsBuildDir/setup-unpack.exe" test "$archive")
      best32=$(Fewer "$seconds" "$best32")
      seconds64=$(CpuSeconds "$wine64" "$kWindows64BuildDir/setup-unpack.exe" test "$archive")
      best64=$(Fewer "$seconds64" "$best64")
      awk -v a="$seconds" -v b="$seconds64" 'BEGIN { printf "%.4f\n", a / b }' >>"$work/decode-turns"
    done
    printf '%s %s %s\n' "$best32" "$best64" \
      "$(sort -n "$work/decode-turns" | awk '{ r[NR] = $1 } END { print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')" \
      >"$work/decode-wine"
  ) || {
    wine_rows+=("32-bit decode under Wine: not measured (no Wine session: $work/wine-decode.log)")
    return
  }
  read -r decode32 decode64 turn_median <"$work/decode-wine"
  local native='' seconds i
  for ((i = 0; i < runs; i++)); do
    seconds=$(CpuSeconds "$kBuildDir/setup-unpack" test "$work/corpus.rar")
    native=$(Fewer "$seconds" "$native")
  done
  wine_rows+=("$(printf '%-44s %12s %12s %8s' "decode CPU s 32-bit vs 64-bit (Wine)" "$decode32" "$decode64" \
    "$(Ratio "$decode32" "$decode64")")")
  wine_rows+=("$(printf '%-44s %12s %12s %8s' "decode CPU 32-bit / 64-bit, median of turns" "-" "-" \
    "$(awk -v r="$turn_median" 'BEGIN { printf "%.2f", r }')")")
  wine_rows+=("$(printf '%-44s %12s %12s %8s' "decode CPU s 32-bit Wine vs x86-64 Linux" "$decode32" "$native" \
    "$(Ratio "$decode32" "$native")")")
}

# Packs corpus folder $work/NAME at the default level into $work/NAME.rar and its tar with
# gzip -9 into $work/NAME.tar.gz; leaves its file bytes in $work/NAME.bytes.
PackOtherCorpus() {
  local name=$1
  find "$work/$name" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }' >"$work/$name.bytes"
  tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$work/$name" -cf "$work/$name.tar" .
  gzip -9 -c "$work/$name.tar" >"$work/$name.tar.gz"
  "$kBuildDir/setup-pack" -o "$work/$name.rar" "$work/$name" >/dev/null 2>"$work/pack-$name.log" ||
    { cat "$work/pack-$name.log" >&2; Fail "setup-pack of the $name corpus failed"; }
}

# setup-unpack test of PREFIX.rar and libdeflate-gunzip -c of PREFIX.tar.gz in turns, 3 x N
# times after one untimed run of each (the files into the page cache): the wall clock of each
# one's fastest run, and the median of the turns' ratios (ours over libdeflate-gunzip's), as
# the 32-bit rows take theirs: two runs of a turn meet the same phase of a shared machine.
InTurns() {
  local prefix=$1 best_ours='' best_libdeflate='' start end ours libdeflate i
  "$kBuildDir/setup-unpack" test "$prefix.rar" >/dev/null 2>&1 || Fail "setup-unpack test of $prefix.rar failed"
  libdeflate-gunzip -c "$prefix.tar.gz" >/dev/null
  : >"$work/turns"
  for ((i = 0; i < 3 * runs; i++)); do
    start=$EPOCHREALTIME
    "$kBuildDir/setup-unpack" test "$prefix.rar" >/dev/null 2>&1
    end=$EPOCHREALTIME
    ours=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
    start=$EPOCHREALTIME
    libdeflate-gunzip -c "$prefix.tar.gz" >/dev/null
    end=$EPOCHREALTIME
    libdeflate=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
    best_ours=$(Fewer "$ours" "$best_ours")
    best_libdeflate=$(Fewer "$libdeflate" "$best_libdeflate")
    awk -v a="$ours" -v b="$libdeflate" 'BEGIN { printf "%.4f\n", a / b }' >>"$work/turns"
  done
  printf '%s %s %s\n' "$best_ours" "$best_libdeflate" \
    "$(sort -n "$work/turns" | awk '{ r[NR] = $1 } END { print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')"
}

# The decode rows of one more corpus: name, the two fastest times and the median of the turns'
# ratios; MB/s of each tool's own output, and the ratios of the times, ours over
# libdeflate-gunzip's.
OtherDecodeRows() {
  local name=$1 ours=$2 libdeflate=$3 median=$4 tar_bytes
  tar_bytes=$(stat -c %s "$work/$name.tar")
  Row "decode MB/s vs libdeflate-gunzip, $name" "$(Rate "$(cat "$work/$name.bytes")" "$ours")" \
    "$(Rate "$tar_bytes" "$libdeflate")" "$(Ratio "$(Rate "$(cat "$work/$name.bytes")" "$ours")" "$(Rate "$tar_bytes" "$libdeflate")")"
  Row "decode s vs libdeflate-gunzip, $name" "$ours" "$libdeflate" "$(Ratio "$ours" "$libdeflate")"
  Row "decode s / libdeflate-gunzip, $name, median of turns" "-" "-" "$(awk -v r="$median" 'BEGIN { printf "%.2f", r }')"
}

# The installer rows of one corpus folder, labelled.
InstallerRows() {
  local corpus=$1 label=$2
  if [[ $windows_ready -eq 0 ]]; then
    wine_rows+=("installer under Wine, $label: not measured (no Windows build)")
    return
  fi
  "$kRepoRoot/bench/installer-bench.sh" --corpus "$corpus" --label "$label" --work "$work/installer-$label" \
    --windows-build "$kWindowsBuildDir" --setup-pack "$kBuildDir/setup-pack" \
    >"$work/installer-$label.rows" 2>"$work/installer-$label.err" || {
    wine_rows+=("installer under Wine, $label: not measured ($(tail -1 "$work/installer-$label.err"))")
    return
  }
  local line
  while IFS= read -r line; do wine_rows+=("$line"); done <"$work/installer-$label.rows"
}

# The installer targets of one corpus: at most 0.80 x NSIS solid zlib's time and 0.60 x NSIS
# solid LZMA's.
InstallerTargets() {
  local label=$1 compressor limit line ratio
  for compressor in "zlib 0.80" "LZMA 0.60"; do
    limit=${compressor#* }
    compressor=${compressor% *}
    line=$(printf '%s\n' "${wine_rows[@]}" | grep -F "install s vs NSIS solid $compressor, $label " || true)
    if [[ -z $line ]]; then
      verdicts+=("  -       setup.exe install <= $limit x NSIS solid $compressor, $label: not measured")
      continue
    fi
    ratio=$(awk '{ print $NF }' <<<"$line")
    Target "setup.exe install <= $limit x NSIS solid $compressor, $label ($ratio x)" "$(Holds "$ratio <= $limit")"
  done
}

Main() {
  ParseArguments "$@"
  EnsureTools
  work=$(mktemp -d "${TMPDIR:-/tmp}/qz-bench-all.XXXXXX")
  if [[ $keep_files -eq 0 ]]; then
    trap 'rm -rf "$work"' EXIT
  else
    Say "keeping the files in $work"
  fi

  CheckCorpus
  CheckCorpus "$kHeadersList"
  Say "preparing the corpora"
  mkdir -p "$work/corpus" "$work/headers"
  CorpusPaths | xargs -d '\n' cp --parents -t "$work/corpus"
  CorpusPaths "$kHeadersList" | xargs -d '\n' cp --parents -t "$work/headers"
  local other
  for other in mixed text; do
    PrepareCorpus "$other" "$work/$other"
    PackOtherCorpus "$other"
  done
  BuildWindowsTrees
  local file_bytes tar_bytes
  file_bytes=$(find "$work/corpus" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')
  tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$work/corpus" -cf "$work/corpus.tar" .
  tar_bytes=$(stat -c %s "$work/corpus.tar")
  gzip -9 -c "$work/corpus.tar" >"$work/corpus.tar.gz"
  "$kBuildDir/setup-pack" --force -o "$work/corpus.rar" "$work/corpus" >/dev/null 2>"$work/pack.log" ||
    { cat "$work/pack.log" >&2; Fail "setup-pack failed"; }

  Say "decoding ($runs runs each)"
  local ours zlib gzip_d libdeflate
  ours=$(Fastest "$kBuildDir/setup-unpack" test "$work/corpus.rar")
  zlib=$(Fastest "$kBuildDir/zlib-gunzip" "$work/corpus.tar.gz" /dev/null)
  gzip_d=$(Fastest gzip -d -c "$work/corpus.tar.gz")
  libdeflate=$(Fastest libdeflate-gunzip -c "$work/corpus.tar.gz")
  local ours_rate zlib_rate gzip_rate libdeflate_rate
  ours_rate=$(Rate "$file_bytes" "$ours")
  zlib_rate=$(Rate "$tar_bytes" "$zlib")
  gzip_rate=$(Rate "$tar_bytes" "$gzip_d")
  libdeflate_rate=$(Rate "$tar_bytes" "$libdeflate")

  local mixed_ours mixed_libdeflate mixed_median text_ours text_libdeflate text_median
  read -r mixed_ours mixed_libdeflate mixed_median < <(InTurns "$work/mixed")
  read -r text_ours text_libdeflate text_median < <(InTurns "$work/text")

  Say "extracting"
  local extract untar peak_kb
  extract=$(Fastest --prepare PrepareEmptyExtractDir "$kBuildDir/setup-unpack" extract "$work/corpus.rar" "$work/out")
  untar=$(Fastest --prepare PrepareEmptyExtractDir tar -xzf "$work/corpus.tar.gz" -C "$work/out")
  PrepareEmptyExtractDir
  "$kTime" -f '%M' -o "$work/extract.rss" "$kBuildDir/setup-unpack" extract "$work/corpus.rar" "$work/out" >/dev/null
  peak_kb=$(tail -1 "$work/extract.rss")
  cmp -s <(cd "$work/out" && find . -type f -exec cat {} + | wc -c) <(echo "$file_bytes") ||
    Fail "setup-unpack extract did not give back the corpus"

  Say "micro benchmarks"
  "$kBuildDir/decode-micro-bench" --benchmark_format=csv --benchmark_repetitions="$runs" \
    --benchmark_enable_random_interleaving=true 2>/dev/null |
    grep -v -E '_(mean|median|stddev|cv)"' >"$work/micro.csv"
  local crc_ours crc_lanes crc_zlib
  crc_ours=$(MicroFigure BM_Crc32Ours bytes_per_second)
  crc_lanes=$(MicroFigure BM_Crc32Lanes bytes_per_second)
  crc_carryless128=$(MicroFigure BM_Crc32Carryless128 bytes_per_second)
  crc_zlib=$(MicroFigure BM_Crc32Zlib bytes_per_second)

  Say "32-bit decoding under Wine"
  WineDecodeRows
  Say "installers under Wine"
  InstallerRows "$work/corpus" pinned
  InstallerRows "$work/headers" headers

  printf '\ncorpus: %d files, %d bytes (tar %d bytes); setup-pack default %d bytes, gzip -9 %d bytes\n' \
    "$(CorpusPaths | wc -l)" "$file_bytes" "$tar_bytes" "$(stat -c %s "$work/corpus.rar")" \
    "$(stat -c %s "$work/corpus.tar.gz")"
  for other in mixed text; do
    printf '%s corpus (decode rows only): %d files, %d bytes (tar %d bytes); setup-pack default %d bytes, gzip -9 %d bytes\n' \
      "$other" "$(find "$work/$other" -type f | wc -l)" "$(cat "$work/$other.bytes")" "$(stat -c %s "$work/$other.tar")" \
      "$(stat -c %s "$work/$other.rar")" "$(stat -c %s "$work/$other.tar.gz")"
  done
  printf 'headers corpus (installer rows only): %d files, %d bytes\n' "$(CorpusPaths "$kHeadersList" | wc -l)" \
    "$(find "$work/headers" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')"
  printf 'machine: %s, %s cores, %s; fastest of %d runs\n\n' \
    "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)" "$(nproc)" "$(uname -m)" "$runs"
  printf '%-44s %12s %12s %8s\n' "figure" "ours" "peer" "ratio"
  Row "decode MB/s vs zlib inflate" "$ours_rate" "$zlib_rate" "$(Ratio "$ours_rate" "$zlib_rate")"
  Row "decode MB/s vs gzip -d" "$ours_rate" "$gzip_rate" "$(Ratio "$ours_rate" "$gzip_rate")"
  Row "decode MB/s vs libdeflate-gunzip" "$ours_rate" "$libdeflate_rate" "$(Ratio "$ours_rate" "$libdeflate_rate")"
  OtherDecodeRows mixed "$mixed_ours" "$mixed_libdeflate" "$mixed_median"
  OtherDecodeRows text "$text_ours" "$text_libdeflate" "$text_median"
  Row "extract s vs tar -xzf" "$extract" "$untar" "$(Ratio "$extract" "$untar")"
  Row "extract peak RSS KiB (limit 8192)" "$peak_kb" "8192" "$(Ratio "$peak_kb" 8192)"
  Row "CRC-32 GB/s vs zlib crc32" "$(Rate "$crc_ours" 1e3)" "$(Rate "$crc_zlib" 1e3)" "$(Ratio "$crc_ours" "$crc_zlib")"
  if [[ -n $crc_carryless128 && $crc_carryless128 != 0 ]]; then
    Row "CRC-32 128-bit carry-less GB/s vs zlib crc32" "$(Rate "$crc_carryless128" 1e3)" "$(Rate "$crc_zlib" 1e3)" \
      "$(Ratio "$crc_carryless128" "$crc_zlib")"
  fi
  Row "CRC-32 table lanes GB/s vs zlib crc32" "$(Rate "$crc_lanes" 1e3)" "$(Rate "$crc_zlib" 1e3)" \
    "$(Ratio "$crc_lanes" "$crc_zlib")"
  local name label
  for name in BM_BuildHuffmanTableLiteral BM_LoadTableSet; do
    label=${name#BM_}
    Row "$label ns" "$(awk -v t="$(MicroFigure "$name" real_time)" 'BEGIN { printf "%.0f", t }')" "-" "-"
  done
  while IFS= read -r name; do
    Row "CopyMatch ${name#BM_CopyMatch/} GB/s" "$(Rate "$(MicroFigure "$name" bytes_per_second)" 1e3)" "-" "-"
  done < <(awk -F, '$1 ~ /BM_CopyMatch/ { gsub(/"/, "", $1); if (!seen[$1]++) print $1 }' "$work/micro.csv" | sort -t: -k2 -n)
  printf '%s\n' "${rows[@]}" "${wine_rows[@]}"

  Target "decode >= 1.0 x zlib inflate ($(Ratio "$ours_rate" "$zlib_rate") x)" \
    "$(Holds "$ours_rate >= $zlib_rate")"
  Target "decode >= 2.0 x gzip -d ($(Ratio "$ours_rate" "$gzip_rate") x)" \
    "$(Holds "$ours_rate >= 2 * $gzip_rate")"
  Target "decode >= 0.8 x libdeflate-gunzip, an aim ($(Ratio "$ours_rate" "$libdeflate_rate") x)" \
    "$(Holds "$ours_rate >= 0.8 * $libdeflate_rate")"
  Target "decode of the literal-heavy corpus <= 1.0 x libdeflate-gunzip's time ($(Ratio "$mixed_ours" "$mixed_libdeflate") x)" \
    "$(Holds "$mixed_ours <= $mixed_libdeflate")"
  Target "CRC-32 >= 1.0 x zlib crc32 ($(Ratio "$crc_ours" "$crc_zlib") x)" "$(Holds "$crc_ours >= $crc_zlib")"
  Target "extract <= 1.0 x tar -xzf time ($(Ratio "$extract" "$untar") x)" "$(Holds "$extract <= $untar")"
  Target "extract peak RSS <= 8 MiB ($peak_kb KiB)" "$(Holds "$peak_kb <= 8192")"
  if [[ -n $decode32 ]]; then
    Target "decode 32-bit <= 1.15 x 64-bit, both under Wine ($(Ratio "$decode32" "$decode64") x)" \
      "$(Holds "$decode32 <= 1.15 * $decode64")"
  else
    verdicts+=("  -       decode 32-bit <= 1.15 x 64-bit under Wine: not measured")
  fi
  InstallerTargets pinned
  InstallerTargets headers
  printf '\ntargets:\n'
  printf '%s\n' "${verdicts[@]}"

  if [[ $run_compressor -eq 1 ]]; then
    printf '\n'
    "$kRepoRoot/bench/run.sh" --build-dir "$kBuildDir" --levels default
  fi
}

Main "$@"
