# The benchmark scripts' shared pieces: messages and the pinned corpora
# (bench/corpus.txt, and bench/corpus-headers.txt of many small files).
# Sourced by bench/run.sh and bench/run-all.sh, which set kCorpusList, the
# list the functions read unless they are given another, first.

Say() {
  printf 'bench: %s\n' "$*" >&2
}

Fail() {
  Say "$*"
  exit 1
}

# Prints the paths of a corpus list (default kCorpusList), one a line, without
# comments and blank lines.
CorpusPaths() {
  sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "${1:-$kCorpusList}"
}

# Stops with the missing paths when the machine lacks part of a corpus (list
# default kCorpusList).
CheckCorpus() {
  local list=${1:-$kCorpusList} missing
  missing=$(CorpusPaths "$list" | while IFS= read -r path; do [[ -f $path ]] || printf '%s\n' "$path"; done)
  if [[ -n $missing ]]; then
    Say "$(printf '%s\n' "$missing" | wc -l) corpus paths of $list do not exist, for example:"
    printf '%s\n' "$missing" | head -10 | sed 's/^/  /' >&2
    Fail "the corpus is incomplete; the machine lacks a package it was pinned with (see the list's head)"
  fi
}
