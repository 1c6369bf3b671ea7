#!/usr/bin/env bash
# The maker's main job: builds the tools, packs the sample product into a setup archive and
# checks the result the way a maker does before shipping it: list it, test every checksum,
# extract it into a fresh folder and compare that folder with the product, file by file.
#
#   scripts/main-job.sh [--stub FILE] [--password-file PATH] [--level N] [--build-dir DIR] [PRODUCT_DIR]
#
# PRODUCT_DIR defaults to examples/product. The tools are built with the native preset unless
# --build-dir names a folder that already holds them (e.g. build/asan). Without --stub the
# result is a bare archive, build/main/QZPolaxenorSetup.rar; with --stub it is a setup
# executable, build/main/QZPolaxenorSetup.exe.
# Time stamps are clamped to SOURCE_DATE_EPOCH, by default the product's release,
# 23 February 2004 12:00 local time, so the same product always gives the same bytes.
# Exits non-zero on the first failure.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
readonly kRepoRoot=$PWD
readonly kWorkDir=$kRepoRoot/build/main

# The main program's companion file "QZPX" goes first, as in the shipped payload; the rest
# follows in name order. The order decides which files share the solid window.
readonly kFirstEntries=(QZPX QZPX.EXE)

Say() {
  printf 'main-job: %s\n' "$*" >&2
}

Fail() {
  Say "FAILED: $*"
  exit 1
}

# Prints the comment block at the head of this script.
Usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

build_dir=
stub_file=
password_file=
level=
product_dir=$kRepoRoot/examples/product

ParseArguments() {
  while [[ $# -gt 0 ]]; do
    case $1 in
      --stub) stub_file=$(realpath "${2:?--stub needs a file}"); shift 2 ;;
      --password-file) password_file=$(realpath "${2:?--password-file needs a path}"); shift 2 ;;
      --level) level=${2:?--level needs a number}; shift 2 ;;
      --build-dir) build_dir=$(realpath "${2:?--build-dir needs a folder}"); shift 2 ;;
      -h|--help) Usage; exit 0 ;;
      -*) Say "unknown option: $1"; Usage >&2; exit 64 ;;
      *) product_dir=$(realpath "$1"); shift ;;
    esac
  done
  [[ -d $product_dir ]] || Fail "no product folder $product_dir"
}

Build() {
  if [[ -z $build_dir ]]; then
    scripts/install-deps.sh
    cmake --preset native >/dev/null
    cmake --build --preset native --parallel "$(nproc 2>/dev/null || echo 2)"
    build_dir=$kRepoRoot/build/native
  fi
  pack=$build_dir/setup-pack
  unpack=$build_dir/setup-unpack
  [[ -x $pack ]] || Fail "no $pack"
  [[ -x $unpack ]] || Fail "no $unpack"
}

# Writes the entry order: the first entries that exist, then every other file by name.
WriteOrder() {
  local order_file=$1 name first=()
  for name in "${kFirstEntries[@]}"; do
    if [[ -f $product_dir/$name ]]; then
      first+=("$name")
    fi
  done
  {
    if [[ ${#first[@]} -gt 0 ]]; then
      printf '%s\n' "${first[@]}"
    fi
    # Name order as setup-pack has it by default: ASCII letters folded to lower case.
    (cd "$product_dir" && find . -type f | sed 's|^\./||' |
      awk '{ print tolower($0) "\t" $0 }' | LC_ALL=C sort | cut -f2-) |
      grep -vxF -f <(printf '%s\n' "${first[@]}") || true
  } > "$order_file"
}

Pack() {
  local output=$1 order_file=$2
  local options=(--order "$order_file")
  if [[ -n $stub_file ]]; then
    options+=(--stub "$stub_file")
  fi
  if [[ -n $password_file ]]; then
    options+=(--password-file "$password_file")
  fi
  if [[ -n $level ]]; then
    options+=(--level "$level")
  fi
  rm -f "$output"
  "$pack" "${options[@]}" -o "$output" "$product_dir" || Fail "setup-pack ended with status $?"
  [[ -s $output ]] || Fail "setup-pack left no $output"
}

# Checks that every extracted file carries the clamped time stamp: the packer wrote it as
# local MS-DOS time and the extraction read it back as local time (2-second resolution).
CheckTimeStamps() {
  local target=$1 expected=$(( SOURCE_DATE_EPOCH / 2 * 2 )) wrong
  wrong=$(find "$target" -type f -printf '%T@ %P\n' |
    awk -v expected="$expected" '$1 + 0 != expected { print $2 }' | head -5)
  [[ -z $wrong ]] || Fail "time stamps differ from $(date -d "@$expected"): $wrong"
}

Main() {
  ParseArguments "$@"
  Build

  # The product's release, 23 February 2004 12:00 in the local time zone, unless the caller
  # pins another moment.
  export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date -d '2004-02-23 12:00' +%s)}

  local output=$kWorkDir/QZPolaxenorSetup.rar
  if [[ -n $stub_file ]]; then
    output=$kWorkDir/QZPolaxenorSetup.exe
  fi
  local order_file=$kWorkDir/entry-order.txt
  local target=$kWorkDir/target
  local password_option=()
  if [[ -n $password_file ]]; then
    password_option=(--password-file "$password_file")
  fi

  mkdir -p "$kWorkDir"
  WriteOrder "$order_file"
  local started finished
  started=$(date +%s.%N)
  Pack "$output" "$order_file"
  finished=$(date +%s.%N)

  Say "listing $output"
  "$unpack" list "$output" > "$kWorkDir/list.txt" || Fail "setup-unpack list ended with status $?"
  cat "$kWorkDir/list.txt"

  Say "testing $output"
  "$unpack" test "$output" "${password_option[@]}" > "$kWorkDir/test.txt" 2>&1 ||
    { status=$?; cat "$kWorkDir/test.txt" >&2; Fail "setup-unpack test ended with status $status"; }

  Say "extracting into $target"
  rm -rf "$target"
  "$unpack" extract "$output" "$target" "${password_option[@]}" > "$kWorkDir/extract.txt" ||
    Fail "setup-unpack extract ended with status $?"

  diff -r "$product_dir" "$target" || Fail "the extracted tree differs from $product_dir"
  CheckTimeStamps "$target"

  local files product_bytes archive_bytes extracted_names
  files=$(find "$product_dir" -type f | wc -l)
  extracted_names=$(wc -l < "$kWorkDir/extract.txt")
  [[ $extracted_names -eq $files ]] ||
    Fail "extract reported $extracted_names entries for $files files"
  product_bytes=$(find "$product_dir" -type f -printf '%s\n' | awk '{ total += $1 } END { print total + 0 }')
  archive_bytes=$(stat -c %s "$output")

  printf '\nmain job passed\n'
  printf '  product    %s: %d files, %d bytes\n' "$product_dir" "$files" "$product_bytes"
  printf '  output     %s: %d bytes (%s of the product), packed in %.2f s\n' "$output" \
    "$archive_bytes" "$(awk -v a="$archive_bytes" -v p="$product_bytes" 'BEGIN { printf "%.1f%%", p ? 100 * a / p : 0 }')" \
    "$(awk -v a="$started" -v b="$finished" 'BEGIN { print b - a }')"
  printf '  list       %d lines\n' "$(wc -l < "$kWorkDir/list.txt")"
  printf '  test       every checksum passed\n'
  printf '  extract    %s: identical to the product, time stamps %s\n' "$target" \
    "$(date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M %Z')"
}

Main "$@"
