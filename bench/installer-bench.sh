#!/usr/bin/env bash
# The installer row of bench/run-all.sh: our setup.exe against NSIS installers of the same
# files (solid zlib and solid LZMA, built with Debian's makensis), all run under Wine.
#
#   bench/installer-bench.sh --corpus DIR --work DIR [--runs N] [--windows-build DIR]
#
# Prints table rows (figure, ours, peer, ratio) on standard output and its progress on
# standard error; exits non-zero with the reason as the last line of standard error when
# something it needs is missing. How the times are taken:
#   NSIS     `wine installer.exe /S /D=C:\...` (silent): from the start of wine until it
#            returns, which is when the installer process has ended.
#   ours     installer-timer.exe (bench/installer_timer.cpp, built by the windows preset)
#            starts setup.exe through the project's dialog driver, sets the target and
#            presses OK as a person would; it counts from the start of the process to the
#            moment the success message box is up (the files are all written by then), and
#            confirms it. The dialog needs a display: a private Xvfb.
# Each installer runs N times (default 3) into a fresh target; the fastest run counts. One
# fresh Wine prefix under the work folder serves all runs, its server kept up in between so
# that no run pays for Wine's start-up more than the others.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
readonly kRepoRoot=$PWD

corpus=''
work=''
runs=3
windows_build=$kRepoRoot/build/windows

Say() {
  printf 'installer-bench: %s\n' "$*" >&2
}

Fail() {
  Say "$*"
  exit 1
}

while [[ $# -gt 0 ]]; do
  case $1 in
    --corpus) corpus=$(realpath "$2"); shift 2 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --windows-build) windows_build=$(realpath "$2"); shift 2 ;;
    *) Fail "unknown argument: $1" ;;
  esac
done
[[ -d $corpus && -n $work ]] || Fail "needs --corpus DIR and --work DIR"
mkdir -p "$work"
work=$(realpath "$work")
command -v makensis >/dev/null || Fail "no makensis (Debian's nsis package)"
command -v wine >/dev/null || Fail "no wine"
readonly kStub=$windows_build/setup/win32/setup-stub.exe
readonly kTimer=$windows_build/installer-timer.exe
readonly kHostPack=$windows_build/host/setup-pack
[[ -f $windows_build/CMakeCache.txt ]] ||
  Fail "no Windows build in $windows_build (cmake --preset windows && cmake --build --preset windows)"
cmake --build "$windows_build" --target setup-stub installer-timer >/dev/null 2>"$work/build.err" ||
  Fail "cannot build setup-stub and installer-timer in $windows_build"
[[ -f $kStub && -f $kTimer && -x $kHostPack ]] || Fail "no setup-stub.exe, installer-timer.exe or host setup-pack"
command -v Xvfb >/dev/null || Fail "no Xvfb for the installer's dialog"

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
display_number=$((90 + RANDOM % 400))
export DISPLAY=:$display_number
xvfb_pid=''

Cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap Cleanup EXIT

Seconds() {
  awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'
}

Fewer() {
  awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'
}

Row() {
  printf '%-40s %12s %12s %8s\n' "$1" "$2" "$3" "$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }')"
}

MiB() {
  awk -v bytes="$(stat -c %s "$1")" 'BEGIN { printf "%.2f", bytes / 1048576 }'
}

# The NSIS script of one compressor: every file of the corpus, solid, into $INSTDIR.
WriteNsisScript() {
  local compressor=$1 output=$2
  cat >"$work/nsis-$compressor.nsi" <<EOF
Unicode true
SetCompressor /SOLID $compressor
Name "QZ Polaxenor"
OutFile "$output"
InstallDir "C:\\qzbench"
RequestExecutionLevel user
Section
  SetOutPath "\$INSTDIR"
  File /r "$corpus/*"
SectionEnd
EOF
}

# Every file of the corpus must be installed byte for byte (the installer may add its own
# records, such as the profile file, beside them).
CheckInstalled() {
  local target=$1 what=$2
  if diff -rq "$corpus" "$target" 2>&1 | grep -v -F "Only in $target" | grep -q .; then
    Fail "$what did not install the corpus exactly"
  fi
}

Say "packing setup.exe and the NSIS installers"
"$kHostPack" --quiet --stub "$kStub" -o "$work/setup.exe" "$corpus" >/dev/null
for compressor in zlib lzma; do
  WriteNsisScript "$compressor" "$work/nsis-$compressor.exe"
  makensis -V1 "$work/nsis-$compressor.nsi" >"$work/makensis-$compressor.log" 2>&1 ||
    Fail "makensis $compressor failed (see $work/makensis-$compressor.log)"
done

Say "starting Wine and a virtual display"
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
wineboot -i >/dev/null 2>&1
wineserver -p >/dev/null 2>&1 || true
readonly kTarget=$WINEPREFIX/drive_c/qzbench

best_nsis_zlib='' best_nsis_lzma='' best_ours=''
for ((i = 0; i < runs; i++)); do
  for compressor in zlib lzma; do
    rm -rf "$kTarget"
    start=$EPOCHREALTIME
    timeout 600 wine "$work/nsis-$compressor.exe" /S '/D=C:\qzbench' >/dev/null 2>&1 ||
      Fail "the NSIS $compressor installer failed"
    end=$EPOCHREALTIME
    CheckInstalled "$kTarget" "NSIS $compressor"
    if [[ $compressor == zlib ]]; then
      best_nsis_zlib=$(Fewer "$(Seconds "$start" "$end")" "$best_nsis_zlib")
    else
      best_nsis_lzma=$(Fewer "$(Seconds "$start" "$end")" "$best_nsis_lzma")
    fi
  done
  rm -rf "$kTarget"
  # The timer prints the milliseconds from the start of setup.exe to its success message.
  milliseconds=$(timeout 600 wine "$kTimer" "$(winepath -w "$work/setup.exe")" 'C:\qzbench' 2>"$work/timer.err" |
    tr -d '\r' | tail -1) || Fail "installer-timer failed: $(tail -1 "$work/timer.err")"
  [[ $milliseconds =~ ^[0-9]+$ ]] || Fail "installer-timer gave no time: $milliseconds"
  CheckInstalled "$kTarget" "setup.exe"
  best_ours=$(Fewer "$(awk -v ms="$milliseconds" 'BEGIN { printf "%.3f", ms / 1000 }')" "$best_ours")
done

Row "setup file MiB vs NSIS solid LZMA" "$(MiB "$work/setup.exe")" "$(MiB "$work/nsis-lzma.exe")"
Row "setup file MiB vs NSIS solid zlib" "$(MiB "$work/setup.exe")" "$(MiB "$work/nsis-zlib.exe")"
Row "install s (Wine) vs NSIS LZMA /S" "$best_ours" "$best_nsis_lzma"
Row "install s (Wine) vs NSIS zlib /S" "$best_ours" "$best_nsis_zlib"
