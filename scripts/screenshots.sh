#!/usr/bin/env bash
# Takes the README's pictures of the setup dialog, in English and in German,
# at 96, 144 and 192 pixels per inch (100, 150 and 200 %), under a virtual X
# server of its own, and writes them as PNG files.
#
#   scripts/screenshots.sh [--browser] [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR is a built windows preset (default build/windows: setup.exe and
# tests/driver/qz_screenshot.exe); OUT_DIR defaults to docs/screenshots.
# Writes dialog-en.png and dialog-de.png at 96 pixels per inch, and
# dialog-en-144.png, dialog-en-192.png, dialog-de-144.png and dialog-de-192.png
# (with --browser also browser.png, the folder browser that "..." opens at 96)
# and prints their paths.
# The German picture is a German system: Wine takes the system language from
# the locale (LANG, LC_ALL) of the process that starts setup, and the scale
# from LogPixels in HKCU\Control Panel\Desktop when the process starts.
set -euo pipefail

Say() {
  printf 'screenshots: %s\n' "$*" >&2
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
browser=0
if [[ ${1:-} == --browser ]]; then
  browser=1
  shift
fi
build=$(realpath "${1:-$root/build/windows}")
out=${2:-$root/docs/screenshots}
setup=$build/setup.exe
shooter=$build/tests/driver/qz_screenshot.exe
for file in "$setup" "$shooter"; do
  [[ -f $file ]] || { Say "missing $file (build the windows preset first)"; exit 1; }
done
mkdir -p "$out"
out=$(realpath "$out")

# Wine sees the host's files under Z:.
WindowsPath() {
  printf 'Z:%s\n' "${1//\//\\}"
}

session=$(mktemp -d /tmp/qz-screenshots.XXXXXX)
Cleanup() {
  "$root/tests/win32/wine-session.sh" stop "$session" >/dev/null 2>&1 || true
  rm -rf "$session"
}
trap Cleanup EXIT
# The session's Wine server keeps its output open: send it to a file.
if ! "$root/tests/win32/wine-session.sh" start "$session" >"$session/start.log" 2>&1; then
  cat "$session/start.log" >&2
  exit 1
fi
export QZ_WINE_SESSION=$session

# Scale PIXELS_PER_INCH: the scale of the setup processes started from now on.
Scale() {
  if ! "$root/tests/win32/wine-run.sh" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
      /d "$1" /f >"$session/scale.log" 2>&1; then
    cat "$session/scale.log" >&2
    Say "cannot set the scale to $1 pixels per inch"
    return 1
  fi
}

# Shoot LOCALE NAME [BROWSER_NAME]: one run of setup, its dialog (and browser).
Shoot() {
  local locale=$1 name=$2 browser_name=${3:-}
  local pictures=("$(WindowsPath "$session/$name.bmp")")
  [[ -n $browser_name ]] && pictures+=("$(WindowsPath "$session/$browser_name.bmp")")
  if ! LANG=$locale LC_ALL=$locale "$root/tests/win32/wine-run.sh" "$shooter" \
      "$(WindowsPath "$setup")" "${pictures[@]}" >"$session/$name.log" 2>&1; then
    cat "$session/$name.log" >&2
    Say "no picture of the $name dialog"
    return 1
  fi
  python3 "$root/tests/driver/bmp_to_png.py" "$session/$name.bmp" "$out/$name.png"
  printf '%s\n' "$out/$name.png"
  if [[ -n $browser_name ]]; then
    python3 "$root/tests/driver/bmp_to_png.py" "$session/$browser_name.bmp" "$out/$browser_name.png"
    printf '%s\n' "$out/$browser_name.png"
  fi
}

Scale 96
if [[ $browser == 1 ]]; then
  Shoot en_US.UTF-8 dialog-en browser
else
  Shoot en_US.UTF-8 dialog-en
fi
Shoot de_DE.UTF-8 dialog-de
for pixels_per_inch in 144 192; do
  Scale "$pixels_per_inch"
  Shoot en_US.UTF-8 "dialog-en-$pixels_per_inch"
  Shoot de_DE.UTF-8 "dialog-de-$pixels_per_inch"
done
