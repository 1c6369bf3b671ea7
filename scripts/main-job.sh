#!/usr/bin/env bash
# The main job: builds the installer from the sample product and runs it.
#
#   scripts/main-job.sh [--password-file PATH] [--sign] [--keep] [--interactive]
#                       [--build-dir DIR]
#
# On a fresh Debian 12 machine it installs what the build needs, builds the windows preset
# (the installer's stub, the sample product, the host's setup-pack and setup-unpack) and packs
# the product behind the stub into build/windows/setup.exe. Then it checks the setup file as a
# maker does before shipping it, with the checks that the windows preset's tests run too
# (scripts/check-setup-file.sh: list it, test every checksum, extract it on Linux and compare
# with the product, pack it once more in another time zone and build it once more in another
# folder and compare the bytes), and installs it in a fresh Wine machine under
# BUILD_DIR/main-job/wine-session, unattended: under a virtual X server the dialog is
# pictured (its path is printed), OK is pressed with the offered defaults and the closing
# message confirmed. With --interactive setup.exe opens instead on your display ($DISPLAY)
# for you to use; the job waits for you, and cancelling the dialog is reported as such.
# Last it prints what the install left: the files, the registry records, the profile value
# and the shortcuts. --keep leaves the Wine machine in place (source
# BUILD_DIR/main-job/wine-session/session.env to look around with wine); --password-file
# packs and builds with an archive password. --sign makes a throw-away code-signing
# certificate with openssl (BUILD_DIR/main-job/signing, a CA of its own), has the build sign
# setup.exe with it, and checks the signature (scripts/check-signed-setup.py: it verifies with
# that CA trusted, and removing it gives back the unsigned setup-unsigned.exe, which packing
# again must match). --build-dir DIR (default build/windows) is the build folder and holds
# everything the job writes. Exits non-zero on the first failure, saying what failed.
set -Eeuo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
readonly kRepoRoot=$PWD

Say() {
  printf 'main-job: %s\n' "$*" >&2
}

Fail() {
  Say "FAILED: $*"
  exit 1
}

# A command that fails where no Fail says why still names itself (once: command substitutions
# inherit the trap).
trap 'status=$?; [[ $BASH_SUBSHELL -gt 0 ]] || Say "FAILED: line $LINENO: $BASH_COMMAND (status $status)"; exit "$status"' ERR

# Prints the comment block at the head of this script.
Usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

build_dir=$kRepoRoot/build/windows
password_file=
keep=0
sign=0
interactive=0

ParseArguments() {
  while [[ $# -gt 0 ]]; do
    case $1 in
      --password-file)
        [[ -f ${2:-} ]] || Fail "--password-file needs an existing file, not '${2:-}'"
        password_file=$(realpath "$2"); shift 2 ;;
      --build-dir) build_dir=$(realpath -m "${2:?--build-dir needs a folder}"); shift 2 ;;
      --keep) keep=1; shift ;;
      --sign) sign=1; shift ;;
      --interactive) interactive=1; shift ;;
      -h|--help) Usage; exit 0 ;;
      *) Say "unknown option: $1 (--help lists them)"; exit 64 ;;
    esac
  done
  # Everything the job writes stays in the build folder.
  work_dir=$build_dir/main-job
  session=$work_dir/wine-session
}

# A value of the build's CMake cache.
CacheValue() {
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}

# The build's signing settings: a fresh throw-away certificate with --sign, none without
# (empty values clear what an earlier run left in the build's cache).
signing_options=()
PrepareSigning() {
  local signing=$work_dir/signing
  if [[ $sign -eq 0 ]]; then
    signing_options=(-DQZ_SIGN_CERTIFICATE= -DQZ_SIGN_KEY= -DQZ_SIGN_PASSWORD_FILE=)
    return
  fi
  Say "making a throw-away code-signing certificate in $signing"
  scripts/throwaway-certificate.sh "$signing" || Fail "no throw-away certificate"
  signing_options=("-DQZ_SIGN_CERTIFICATE=$signing/signer.pem" "-DQZ_SIGN_KEY=$signing/signer.key"
    "-DQZ_SIGN_PASSWORD_FILE=$signing/signer.pass")
}

Build() {
  scripts/install-deps.sh --windows
  PrepareSigning
  cmake --preset windows -B "$build_dir" -DQZ_PASSWORD_FILE="$password_file" "${signing_options[@]}" \
    >"$work_dir/configure.log" 2>&1 || { cat "$work_dir/configure.log" >&2; Fail "the windows preset could not be configured"; }
  cmake --build "$build_dir" --parallel "$(nproc 2>/dev/null || echo 2)" || Fail "the build failed"
  setup_exe=$build_dir/setup.exe
  unsigned_exe=$(CacheValue QZ_SETUP_UNSIGNED)
  demo_exe=$build_dir/tests/demo/qz_demo_install.exe
  pack=$(CacheValue QZ_HOST_SETUP_PACK)
  unpack=$(CacheValue QZ_HOST_SETUP_UNPACK)
  local file
  for file in "$setup_exe" "$unsigned_exe" "$demo_exe" "$pack" "$unpack"; do
    [[ -f $file ]] || Fail "the build left no $file"
  done
}

# ---- The maker's checks on Linux ---------------------------------------------------------

# The same checks as the windows preset's setup_file_* tests.
CheckSetupFile() {
  scripts/check-setup-file.sh "$build_dir" list test extract other-zone other-folder ||
    Fail "the setup file failed its checks"

  if [[ $sign -eq 1 ]]; then
    local password_option=()
    if [[ -n $password_file ]]; then
      password_option=(--password-file "$password_file")
    fi
    Say "checking the signature of $setup_exe"
    python3 scripts/check-signed-setup.py --signed "$setup_exe" --unsigned "$unsigned_exe" \
      --ca "$work_dir/signing/ca.pem" --unpack "$unpack" --pack "$pack" \
      --work "$work_dir/signature-check" "${password_option[@]}" ||
      Fail "the signed setup file failed its checks"
  fi
}

# ---- The install under Wine ----------------------------------------------------------------

# True when $DISPLAY names an X server that answers.
DisplayReachable() {
  [[ -n ${DISPLAY:-} ]] || return 1
  local number=${DISPLAY#*:}
  number=${number%%.*}
  [[ ${DISPLAY%%:*} == "" && -S /tmp/.X11-unix/X$number ]] && return 0
  [[ ${DISPLAY%%:*} != "" ]]  # a remote display: let Wine try it
}

StopSession() {
  if [[ $keep -eq 0 ]]; then
    tests/win32/wine-session.sh stop "$session" >/dev/null 2>&1 || true
  fi
}

Install() {
  local user_display=${DISPLAY:-}
  if [[ $interactive -eq 1 ]] && ! DisplayReachable; then
    Fail "--interactive needs a display, and \$DISPLAY (${DISPLAY:-unset}) names none that answers"
  fi
  Say "starting a fresh Wine machine in $session"
  tests/win32/wine-session.sh start "$session" >"$work_dir/session.log" 2>&1 ||
    { cat "$work_dir/session.log" >&2; Fail "no Wine machine"; }
  trap StopSession EXIT
  # shellcheck source=/dev/null
  source "$session/session.env"

  if [[ $interactive -eq 1 ]]; then
    export DISPLAY=$user_display
    Say "setup.exe opens on $DISPLAY: choose, press OK, confirm the message"
    local status=0
    wine "$setup_exe" || status=$?
    [[ $status -eq 0 ]] || Fail "setup.exe ended with status $status"
  else
    local picture=$work_dir/setup-dialog
    Say "installing unattended under a virtual X server ($DISPLAY) with the defaults (--interactive opens it on your display)"
    wine "$demo_exe" "Z:${setup_exe//\//\\}" "Z:${picture//\//\\}.bmp" ||
      Fail "the unattended install failed"
    python3 tests/driver/bmp_to_png.py "$picture.bmp" "$picture.png" && rm -f "$picture.bmp"
    printf 'dialog picture: %s\n' "$picture.png"
  fi
}

# The install's records, as Windows keeps them.
Report() {
  local drive_c=$WINEPREFIX/drive_c target_dir

  # The target as recorded by the install ("Dir"), as a host path.
  local recorded
  recorded=$(wine reg query 'HKCU\Software\QZPolaxenor' /v Dir 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *Dir *REG_SZ *//p') || true
  if [[ -z $recorded ]]; then
    [[ $interactive -eq 1 ]] && Fail "nothing was installed: the dialog was closed (Esc or Cancel) before OK"
    Fail "no install directory recorded under HKCU\\Software\\QZPolaxenor"
  fi
  target_dir=$(realpath -m "$(winepath -u "$recorded" 2>/dev/null)")
  [[ -d $target_dir ]] || Fail "the recorded target $recorded does not exist"

  printf '\n== installed files in %s (%s)\n' "$recorded" "$target_dir"
  (cd "$target_dir" && find . -type f -printf '%TY-%Tm-%Td %TH:%TM  %10s  %P\n' | sort -k4)
  printf '   %d files\n' "$(find "$target_dir" -type f | wc -l)"

  printf '\n== registry\n'
  wine reg query 'HKCU\Software\QZPolaxenor' 2>/dev/null | tr -d '\r' | sed '/^$/d'
  wine reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\QZ Polaxenor' \
    2>/dev/null | tr -d '\r' | sed '/^$/d' || printf '(no uninstall record)\n'

  printf '\n== profile %s\\QZPX.INI\n' "$recorded"
  if [[ -f $target_dir/QZPX.INI ]]; then
    tr -d '\r' <"$target_dir/QZPX.INI"
  else
    printf '(none: the chosen languages left the value alone)\n'
  fi

  printf '\n== shortcuts\n'
  local link found=0
  while IFS= read -r -d '' link; do
    found=1
    printf '%s\n' "${link#"$drive_c"/}"
    if command -v lnkinfo >/dev/null 2>&1; then
      lnkinfo "$link" 2>/dev/null |
        grep -E 'Local path|Working directory|Description' | sed 's/^[[:space:]]*/    /' || true
    fi
  done < <(find "$drive_c/users" "$drive_c/ProgramData" -iname 'QZ Polaxenor.lnk' -print0 2>/dev/null)
  [[ $found -eq 1 ]] || printf '(none)\n'

  printf '\nmain job passed: %s (%d bytes) installed into %s\n' "$setup_exe" \
    "$(stat -c %s "$setup_exe")" "$recorded"
}

Main() {
  ParseArguments "$@"
  mkdir -p "$work_dir"
  Build
  CheckSetupFile
  Install
  Report
}

Main "$@"
