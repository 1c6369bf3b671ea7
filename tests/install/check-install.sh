#!/usr/bin/env bash
# Installs a built native folder as a packager does, `cmake --install --prefix /usr` under a
# throw-away DESTDIR, and checks what lands there: exactly the two programs (they run and say
# their version), their manual pages (groff reads them without a warning) and their bash
# completion (it loads and completes); then builds the Debian package and checks its contents.
#
#   tests/install/check-install.sh BUILD_DIR VERSION
set -euo pipefail

readonly build_dir=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

Fail() {
  printf 'check-install: FAILED: %s\n' "$*" >&2
  exit 1
}

DESTDIR=$work/root cmake --install "$build_dir" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; Fail "cmake --install failed"; }

expected='usr/bin/setup-pack
usr/bin/setup-unpack
usr/share/bash-completion/completions/setup-pack
usr/share/bash-completion/completions/setup-unpack
usr/share/man/man1/setup-pack.1
usr/share/man/man1/setup-unpack.1'
installed=$(cd "$work/root" && find . -type f -printf '%P\n' | sort)
[[ $installed == "$expected" ]] || Fail "installed files differ:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$installed"))"

for tool in setup-pack setup-unpack; do
  "$work/root/usr/bin/$tool" --version | grep -qx "$tool $version" || Fail "$tool --version does not say $version"
  page=$work/root/usr/share/man/man1/$tool.1
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || Fail "groff cannot read $page"
  [[ -z $warnings ]] || Fail "groff warns about $page: $warnings"
  grep -q "^\.TH ${tool^^} 1 .*$version" "$page" || Fail "$page does not carry the version"
  rendered=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
  for section in NAME SYNOPSIS OPTIONS 'EXIT STATUS'; do
    grep -q "^$section" <<<"$rendered" || Fail "$page has no $section section"
  done
done

# The completion, loaded as bash-completion would, offers the commands and the options.
Complete() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); compopt() { :; }
    "$(complete -p "$1" | sed "s/.* -F \([^ ]*\) .*/\1/")"; printf "%s\n" "${COMPREPLY[@]}"' \
    complete "$work/root/usr/share/bash-completion/completions/$1" "$@"
}
[[ $(Complete setup-unpack ex) == extract ]] || Fail "setup-unpack's completion does not offer extract"
Complete setup-unpack list --j | grep -qx -- --json || Fail "setup-unpack's completion does not offer --json"
Complete setup-pack --follow | grep -qx -- --follow-links || Fail "setup-pack's completion does not offer --follow-links"

# The Debian package holds the same files under /usr.
(cd "$work" && cpack --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; Fail "cpack failed"; }
package=$(find "$work/package" -maxdepth 1 -name '*.deb' | head -1)
[[ -n $package ]] || Fail "cpack made no .deb"
packaged=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $NF); print $NF }' | sort)
[[ $packaged == "$expected" ]] || Fail "the package's files differ:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$packaged"))"
dpkg-deb -f "$package" Version | grep -qx "$version" || Fail "the package's version is not $version"
printf 'check-install: passed: %s\n' "$(basename "$package")"
