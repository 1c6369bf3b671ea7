#!/usr/bin/env bash
# Installs, with apt-get, what building and testing this project needs on a Debian 12 machine.
#
#   scripts/install-deps.sh             the native build and its tests
#   scripts/install-deps.sh --windows   also the Windows cross build and its Wine test bed
#   scripts/install-deps.sh --bench     also what the benchmarks need (Wine's PE files, GNU time, the peers)
#
# Idempotent: packages already present are left alone, and the package lists are only
# refreshed when something is missing, so a machine that has everything costs a second.
# Runs without a terminal (CI): non-interactive, quiet, no prompts. Needs root (or sudo).
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

# The native build: CMake presets with Ninja, the machine's g++, GoogleTest from the distribution;
# its tests read setup-unpack's JSON listing with Python, check the man pages with groff and build
# the Debian package with dpkg-deb; the zone files, since the test command runs the suites in zones
# other than UTC.
readonly kNativePackages=(cmake ninja-build g++ make pkg-config libgtest-dev python3 groff-base dpkg tzdata)

# The hardening runs of the test command: clang for the fuzz targets, and its runtime, which
# holds libFuzzer and the sanitizers clang links (clang only recommends it, and recommended
# packages are not installed here).
readonly kHardeningPackages=(clang libclang-rt-dev)

# The Windows installer is a 32-bit program: the i686 MinGW cross compiler builds it, and
# 32-bit Wine under a virtual X server runs its dialog in tests. Python draws the installer's
# artwork at build time; lnkinfo reads the shortcuts back independently of Windows. openssl
# makes the throw-away certificate the tests sign setup files with, and osslsigncode signs
# and verifies them (and signs setup.exe when the build names a certificate).
readonly kWindowsPackages=(gcc-mingw-w64-i686 g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386 wine64 xvfb xauth locales python3 liblnk-utils openssl osslsigncode)

# Wine takes the system's default language from the C library's locale, which must exist:
# LANG=de_DE.UTF-8 makes a German system only where de_DE.UTF-8 has been generated.
readonly kWineLocales=(de_DE.UTF-8 en_US.UTF-8 ja_JP.UTF-8)

# The benchmark corpus pins PE files that Wine carries; GNU time reports the peak memory; pigz
# and zstd are the multi-threaded peers of the compressor; the x86-64 MinGW-w64 compiler builds
# the 64-bit Windows decoder that the 32-bit one is held against.
readonly kBenchPackages=(wine64 time gzip xz-utils tar zlib1g-dev libdeflate-tools libbenchmark-dev nsis pigz zstd
  g++-mingw-w64-x86-64-win32)

lists_refreshed=0

Say() {
  printf 'install-deps: %s\n' "$*" >&2
}

# Runs a command as root: directly when we are root, else through sudo when there is one.
AsRoot() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo --preserve-env=DEBIAN_FRONTEND "$@"
  else
    Say "need root to run: $*"
    return 1
  fi
}

# Prints the packages of the arguments that are not installed yet, one per line.
MissingPackages() {
  local package status
  for package in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    if [[ $status != "install ok installed" ]]; then
      printf '%s\n' "$package"
    fi
  done
}

# Installs whichever of the given packages are missing; refreshes the lists once per run, and
# only when there is something to install.
EnsurePackages() {
  local missing
  mapfile -t missing < <(MissingPackages "$@")
  if [[ ${#missing[@]} -eq 0 ]]; then
    return 0
  fi
  Say "installing ${missing[*]}"
  if [[ $lists_refreshed -eq 0 ]]; then
    AsRoot apt-get update -qq
    lists_refreshed=1
  fi
  AsRoot apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

InstallNative() {
  EnsurePackages "${kNativePackages[@]}" "${kHardeningPackages[@]}"
}

# ---- the Windows cross build and its Wine test bed (the test command and the main job) -----

InstallWindows() {
  # wine32 is an i386 package; the architecture must be known to dpkg before the lists are read.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    Say "adding the i386 architecture for wine32"
    AsRoot dpkg --add-architecture i386
    lists_refreshed=0
  fi
  EnsurePackages "${kWindowsPackages[@]}"
  EnsureLocales "${kWineLocales[@]}"
}

# Generates the named locales unless the C library has them already.
EnsureLocales() {
  local locale missing=0 short
  for locale in "$@"; do
    short=${locale%.UTF-8}.utf8
    if ! locale -a 2>/dev/null | grep -qx "$short"; then
      AsRoot sed -i "s/^# *\($locale UTF-8\)/\1/" /etc/locale.gen
      grep -qx "$locale UTF-8" /etc/locale.gen || printf '%s UTF-8\n' "$locale" | AsRoot tee -a /etc/locale.gen >/dev/null
      missing=1
    fi
  done
  if [[ $missing -eq 1 ]]; then
    Say "generating locales $*"
    AsRoot locale-gen >/dev/null
  fi
}

# ---- optional: the compressor benchmark ----------------------------------------------------

InstallBench() {
  EnsurePackages "${kBenchPackages[@]}"
}

Main() {
  local want_windows=0 want_bench=0 argument
  for argument in "$@"; do
    case $argument in
      --windows) want_windows=1 ;;
      --bench) want_bench=1 ;;
      -h|--help)
        awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
        return 0 ;;
      *)
        Say "unknown option: $argument (try --help)"
        return 64 ;;
    esac
  done
  InstallNative
  if [[ $want_bench -eq 1 ]]; then
    InstallBench
  fi
  if [[ $want_windows -eq 1 ]]; then
    InstallWindows
  fi
}

Main "$@"
