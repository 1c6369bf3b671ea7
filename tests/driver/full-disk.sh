#!/usr/bin/env bash
# Mounts and unmounts the small file system on which a dialog scenario fills
# the disk: a tmpfs of 8 KiB, which the test payload's files do not fit.
#
#   tests/driver/full-disk.sh mount DIR
#   tests/driver/full-disk.sh unmount DIR
#
# Mounting needs root (CI runs as root). Where it cannot be done, mount says
# why and still succeeds: the scenario then finds no small file system at DIR
# and skips, saying so.
set -euo pipefail

Say() {
  printf 'full-disk: %s\n' "$*" >&2
}

action=${1:?mount or unmount}
dir=${2:?folder}
case $action in
  mount)
    mkdir -p "$dir"
    if mountpoint -q "$dir"; then umount "$dir"; fi
    if ! mount -t tmpfs -o size=8k,mode=0777 qz-full-disk "$dir" 2>"$dir.log"; then
      Say "cannot mount a small file system at $dir ($(cat "$dir.log")); the full-disk scenario skips"
    fi
    rm -f "$dir.log"
    ;;
  unmount)
    if mountpoint -q "$dir"; then umount "$dir"; fi
    rmdir "$dir" 2>/dev/null || true
    ;;
  *)
    Say "usage: full-disk.sh mount|unmount DIR"
    exit 64
    ;;
esac
