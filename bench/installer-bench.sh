#!/usr/bin/env bash
# The installer rows of bench/run-all.sh for one corpus: our setup.exe against NSIS installers
# of the same files (solid zlib and solid LZMA, built with Debian's makensis), all run under Wine.
#
#   bench/installer-bench.sh --corpus DIR --label NAME --work DIR --windows-build DIR
#                            --setup-pack FILE [--runs N]
#
# --windows-build names a Windows build (the windows preset, or the Release tree bench/run-all.sh
# makes) that holds setup/win32/setup-stub.exe and installer-timer.exe
# (cmake --build DIR --target setup-stub installer-timer); --setup-pack the host's setup-pack.
# Both are only read: everything this script writes (the setup file, the NSIS scripts and
# installers, a fresh Wine prefix, logs) goes under --work.
#
# Prints table rows (figure, ours, peer, ratio), each ending in ", NAME", on standard output and
# its progress on standard error; exits non-zero with the reason as the last line of standard
# error when something it needs is missing. Every installer is started the same way, by
# installer-timer.exe (bench/win32/installer_timer.cpp) inside the Wine machine, which counts
# from the moment before CreateProcessA to the end of the installing:
#   NSIS     silent (`/S /D=C:\...`): until its process has ended.
#   ours     the dialog worked through the project's dialog driver (target typed, both shortcut
#            boxes cleared as NSIS makes none, OK pressed): process start until the dialog is
#            ready for input, plus OK until the success message box opens; the driver's own
#            typing and clicking in between is left out. The dialog needs a display: a private
#            Xvfb.
# After one untimed round, each installer runs N times (default 3) into a fresh target, the
# three in turn; the fastest run counts, and every run's files are compared with the corpus.
# One Wine prefix serves all runs, its server kept up in between so that no run pays for
# Wine's start-up more than another.
set -euo pipefail

corpus=''
label=''
work=''
runs=3
windows_build=''
setup_pack=''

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
    --label) label=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --windows-build) windows_build=$(realpath "$2"); shift 2 ;;
    --setup-pack) setup_pack=$(realpath "$2"); shift 2 ;;
    *) Fail "unknown argument: $1" ;;
  esac
done
[[ -d $corpus && -n $label && -n $work && -n $windows_build && -n $setup_pack ]] ||
  Fail "needs --corpus DIR, --label NAME, --work DIR, --windows-build DIR and --setup-pack FILE"
readonly kStub=$windows_build/setup/win32/setup-stub.exe
readonly kTimer=$windows_build/installer-timer.exe
[[ -f $kStub && -f $kTimer ]] ||
  Fail "no setup-stub.exe or installer-timer.exe in $windows_build (cmake --build $windows_build --target setup-stub installer-timer)"
[[ -x $setup_pack ]] || Fail "no setup-pack at $setup_pack"
command -v makensis >/dev/null || Fail "no makensis (Debian's nsis package)"
command -v wine >/dev/null || Fail "no wine"
command -v Xvfb >/dev/null || Fail "no Xvfb for the installer's dialog"
mkdir -p "$work"
work=$(realpath "$work")

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
display_number=$((90 + RANDOM % 400))
while [[ -e /tmp/.X$display_number-lock ]]; do display_number=$((display_number + 1)); done
export DISPLAY=:$display_number
xvfb_pid=''

Cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap Cleanup EXIT

Fewer() {
  awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'
}

Row() {
  printf '%-44s %12s %12s %8s\n' "$1, $label" "$2" "$3" "$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }')"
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

# Seconds of one timed installation: installer-timer's milliseconds.
TimedInstall() {
  local milliseconds
  milliseconds=$(timeout 900 wine "$kTimer" "$@" 2>"$work/timer.err" | tr -d '\r' | tail -1) ||
    Fail "installer-timer $1 failed: $(tail -1 "$work/timer.err")"
  [[ $milliseconds =~ ^[0-9]+$ ]] || Fail "installer-timer gave no time: $milliseconds"
  awk -v ms="$milliseconds" 'BEGIN { printf "%.3f", ms / 1000 }'
}

Say "packing setup.exe and the NSIS installers ($label)"
"$setup_pack" --quiet --force --stub "$kStub" -o "$work/setup.exe" "$corpus" >/dev/null
for compressor in zlib lzma; do
  WriteNsisScript "$compressor" "$work/nsis-$compressor.exe"
  makensis -V1 "$work/nsis-$compressor.nsi" >"$work/makensis-$compressor.log" 2>&1 ||
    Fail "makensis $compressor failed (see $work/makensis-$compressor.log)"
done

Say "starting Wine and a virtual display"
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
# The server first, and persistent: one that ends between two runs fails the next.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 </dev/null
wineboot -i >/dev/null 2>&1 </dev/null
readonly kTarget=$WINEPREFIX/drive_c/qzbench

# One untimed round first: the fresh prefix goes on setting itself up behind wineboot (menus,
# the browser stub, services) for some seconds, and the first start of each installer reads
# it from disk.
Say "one untimed round"
for installer in zlib lzma; do
  rm -rf "$kTarget"
  TimedInstall silent "$(winepath -w "$work/nsis-$installer.exe")" /S '/D=C:\qzbench' >/dev/null
done
rm -rf "$kTarget"
TimedInstall setup "$(winepath -w "$work/setup.exe")" 'C:\qzbench' >/dev/null

best_nsis_zlib='' best_nsis_lzma='' best_ours=''
for ((i = 0; i < runs; i++)); do
  for compressor in zlib lzma; do
    rm -rf "$kTarget"
    seconds=$(TimedInstall silent "$(winepath -w "$work/nsis-$compressor.exe")" /S '/D=C:\qzbench')
    CheckInstalled "$kTarget" "NSIS $compressor"
    if [[ $compressor == zlib ]]; then
      best_nsis_zlib=$(Fewer "$seconds" "$best_nsis_zlib")
    else
      best_nsis_lzma=$(Fewer "$seconds" "$best_nsis_lzma")
    fi
  done
  rm -rf "$kTarget"
  seconds=$(TimedInstall setup "$(winepath -w "$work/setup.exe")" 'C:\qzbench')
  CheckInstalled "$kTarget" "setup.exe"
  best_ours=$(Fewer "$seconds" "$best_ours")
done

Row "setup file MiB vs NSIS solid LZMA" "$(MiB "$work/setup.exe")" "$(MiB "$work/nsis-lzma.exe")"
Row "setup file MiB vs NSIS solid zlib" "$(MiB "$work/setup.exe")" "$(MiB "$work/nsis-zlib.exe")"
Row "install s vs NSIS solid LZMA" "$best_ours" "$best_nsis_lzma"
Row "install s vs NSIS solid zlib" "$best_ours" "$best_nsis_zlib"
