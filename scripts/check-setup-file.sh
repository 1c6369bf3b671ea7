#!/usr/bin/env bash
# The maker's checks of a built setup file on the build machine, before it ships. CTest runs
# each as a test of the windows preset (setup_file_list, ...), the main job runs them all.
#
#   scripts/check-setup-file.sh BUILD_DIR CHECK...
#
#   list          `setup-unpack list` names every file of the product in the packing order, each
#                 with its size and the product's release as its time (read from `list --json`)
#   test          `setup-unpack test` decodes every entry and passes every checksum
#   extract       `setup-unpack extract` gives the product's files byte for byte, nothing more,
#                 each stamped with its time stamp (the release, or an older file's own) as
#                 local time
#   other-zone    setup-pack run once more in another time zone, with the same SOURCE_DATE_EPOCH,
#                 gives the same bytes
#   other-folder  a second build of the stub and the product, in another folder and another time
#                 zone, gives the same bytes
#
# BUILD_DIR is a built windows preset folder; its CMake cache names the host tools, the staged
# product, its entry order and the archive password file. The checks work in
# BUILD_DIR/setup-file-check/CHECK. The bytes compared are those the packer wrote (a signed
# setup.exe is compared by its setup-unsigned.exe). Exits non-zero at the first failing check.
set -euo pipefail

kRepoRoot=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")
readonly kRepoRoot

Say() {
  printf 'check-setup-file: %s\n' "$*" >&2
}

Fail() {
  Say "FAILED: $*"
  exit 1
}

Usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

# A value of the build's CMake cache.
CacheValue() {
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}

# The product's release in seconds (the SOURCE_DATE_EPOCH it is packed with), or with --local
# its wall-clock time as a moment of the zone TZ names (what an extraction there stamps), to
# MS-DOS time's 2-second steps.
ReleaseEpoch() {
  local epoch
  epoch=$("$kRepoRoot/scripts/release-epoch" "$@")
  printf '%s\n' $((epoch / 2 * 2))
}

# The time stamp a product file carries, as a UTC wall-clock time YYYY-MM-DD HH:MM:SS: its
# modification time capped at the release (setup-pack under SOURCE_DATE_EPOCH), in MS-DOS
# time's 2-second steps. A sample product is built after its release: every file shows the
# release; a release's folder may hold older files.
StampOf() {
  local moment release
  moment=$(stat -c %Y "$1")
  release=$(ReleaseEpoch)
  ((moment <= release)) || moment=$release
  date -u -d "@$((moment / 2 * 2))" '+%Y-%m-%d %H:%M:%S'
}

# A time zone whose clock differs from the one where this runs, so that a check made there
# cannot pass by being the same zone. POSIX rules, which need no zone files.
other_zone=
OtherZone() {
  local here zone
  here=$(ReleaseEpoch --local)
  for zone in JST-9 HST10; do
    if [[ $(TZ=$zone ReleaseEpoch --local) != "$here" ]]; then
      other_zone=$zone
      return
    fi
  done
  Fail "no time zone found that differs from this one"
}

LoadBuild() {
  [[ -f $build_dir/CMakeCache.txt ]] || Fail "$build_dir is not a configured build folder"
  setup_exe=$build_dir/setup.exe
  unsigned_exe=$(CacheValue QZ_SETUP_UNSIGNED)
  stub_exe=$build_dir/setup/win32/setup-stub.exe
  pack=$(CacheValue QZ_HOST_SETUP_PACK)
  unpack=$(CacheValue QZ_HOST_SETUP_UNPACK)
  product_dir=$(CacheValue QZ_PRODUCT_DIR)
  order_file=$(CacheValue QZ_PRODUCT_ORDER)
  password_file=$(CacheValue QZ_PASSWORD_FILE)
  local file
  for file in "$setup_exe" "$unsigned_exe" "$stub_exe" "$pack" "$unpack" ${order_file:+"$order_file"}; do
    [[ -f $file ]] || Fail "the build left no $file"
  done
  order_option=()
  if [[ -n $order_file ]]; then
    order_option=(--order "$order_file")
  fi
  [[ -d $product_dir ]] || Fail "the build left no product folder $product_dir"
  password_option=()
  if [[ -n $password_file ]]; then
    password_option=(--password-file "$password_file")
  fi
}

# ---- The checks ------------------------------------------------------------------------------

CheckList() {
  local work=$1
  "$unpack" list "$setup_exe" >"$work/list.txt" || Fail "setup-unpack list ended with status $?"
  cat "$work/list.txt"
  # Name, size and time of each entry, from the listing made for scripts.
  "$unpack" list --json "$setup_exe" >"$work/list.json" || Fail "setup-unpack list --json ended with status $?"
  python3 -c 'import json, sys
for entry in json.load(open(sys.argv[1], encoding="utf-8"))["entries"]:
    print("%s|%d|%s" % (entry["name"], entry["size"], entry["time"].replace("T", " ")))' \
    "$work/list.json" >"$work/listed.txt" || Fail "the JSON listing cannot be read"
  local name
  # In the order of the order file; without one, in name order, which the listing is sorted
  # into for the comparison (setup-pack's own order folds case).
  if [[ -n $order_file ]]; then
    cat "$order_file"
  else
    (cd "$product_dir" && find . -type f -printf '%P\n')
  fi | while IFS= read -r name; do
    printf '%s|%s|%s\n' "${name//\//\\}" "$(stat -c %s "$product_dir/$name")" "$(StampOf "$product_dir/$name")"
  done >"$work/expected.txt"
  if [[ -z $order_file ]]; then
    LC_ALL=C sort -o "$work/expected.txt" "$work/expected.txt"
    LC_ALL=C sort -o "$work/listed.txt" "$work/listed.txt"
  fi
  diff "$work/expected.txt" "$work/listed.txt" >&2 ||
    Fail "the listing differs from the product in $product_dir (< expected, > listed)"
}

CheckTest() {
  local work=$1
  "$unpack" test "$setup_exe" "${password_option[@]}" >"$work/test.txt" 2>&1 ||
    { local status=$?; cat "$work/test.txt" >&2; Fail "setup-unpack test ended with status $status"; }
}

CheckExtract() {
  local work=$1 target=$1/extracted
  rm -rf "$target"
  "$unpack" extract "$setup_exe" "$target" "${password_option[@]}" >"$work/extract.txt" ||
    Fail "setup-unpack extract ended with status $?"
  diff -r "$product_dir" "$target" >&2 || Fail "the extracted tree differs from $product_dir"
  # The packer wrote each stamp's UTC wall-clock time, the extraction reads it back as local time.
  local name expected wrong=
  while IFS= read -r name; do
    expected=$(date -d "$(StampOf "$product_dir/$name")" +%s)
    [[ $(stat -c %Y "$target/$name") == "$expected" ]] || wrong+=" $name (not $(date -d "@$expected"))"
  done < <(cd "$product_dir" && find . -type f -printf '%P\n')
  [[ -z $wrong ]] || Fail "time stamps differ:$wrong"
}

CheckOtherZone() {
  local work=$1 epoch
  OtherZone
  epoch=$("$kRepoRoot/scripts/release-epoch")
  TZ=$other_zone SOURCE_DATE_EPOCH=$epoch "$pack" --quiet --force --stub "$stub_exe" "${order_option[@]}" \
    "${password_option[@]}" -o "$work/setup.exe" "$product_dir" || Fail "setup-pack ended with status $?"
  cmp "$unsigned_exe" "$work/setup.exe" >&2 ||
    Fail "packing in time zone $other_zone gave other bytes than $unsigned_exe"
}

# The second build takes the first one's tool chain, build type and password, and its host tools
# (they are not part of setup.exe); it stays for the next run, which then builds only what changed.
CheckOtherFolder() {
  local work=$1 second=$1/build
  OtherZone
  TZ=$other_zone cmake -S "$(CacheValue CMAKE_HOME_DIRECTORY)" -B "$second" -G "$(CacheValue CMAKE_GENERATOR)" \
    -DCMAKE_TOOLCHAIN_FILE="$(CacheValue CMAKE_TOOLCHAIN_FILE)" -DCMAKE_BUILD_TYPE="$(CacheValue CMAKE_BUILD_TYPE)" \
    -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF -DQZ_HOST_TOOLS_DIR="$(dirname "$pack")" \
    -DQZ_PASSWORD_FILE="$password_file" -DQZ_SIGN_CERTIFICATE= -DQZ_PRODUCT_FOLDER="$(CacheValue QZ_PRODUCT_FOLDER)" \
    -DQZ_PRODUCT_ORDER_FILE="$(CacheValue QZ_PRODUCT_ORDER_FILE)" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; Fail "the second build could not be configured"; }
  TZ=$other_zone cmake --build "$second" --target setup >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; Fail "the second build failed"; }
  cmp "$unsigned_exe" "$second/setup.exe" >&2 ||
    Fail "a build in $second (time zone $other_zone) gave other bytes than $unsigned_exe"
}

Main() {
  case ${1:-} in
    -h|--help) Usage; exit 0 ;;
  esac
  if [[ $# -lt 2 ]]; then
    Usage >&2
    exit 64
  fi
  build_dir=$(realpath "$1")
  shift
  LoadBuild
  local check work
  for check in "$@"; do
    work=$build_dir/setup-file-check/$check
    mkdir -p "$work"
    case $check in
      list) Say "listing $setup_exe"; CheckList "$work" ;;
      test) Say "testing every checksum"; CheckTest "$work" ;;
      extract) Say "extracting into $work/extracted and comparing with the product"; CheckExtract "$work" ;;
      other-zone) Say "packing again in another time zone"; CheckOtherZone "$work" ;;
      other-folder) Say "building again in $work/build, in another time zone"; CheckOtherFolder "$work" ;;
      *) Say "unknown check: $check"; Usage >&2; exit 64 ;;
    esac
  done
  Say "passed: $*"
}

Main "$@"
