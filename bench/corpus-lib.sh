# The benchmark scripts' shared pieces: messages and the pinned corpus of
# bench/corpus.txt. Sourced by bench/run.sh and bench/run-all.sh, which set
# kCorpusList first.

Say() {
  printf 'bench: %s\n' "$*" >&2
}

Fail() {
  Say "$*"
  exit 1
}

# Prints the corpus paths, one a line, without comments and blank lines.
CorpusPaths() {
  sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$kCorpusList"
}

# Stops with the missing paths when the machine lacks part of the corpus.
CheckCorpus() {
  local missing
  missing=$(CorpusPaths | while IFS= read -r path; do [[ -f $path ]] || printf '%s\n' "$path"; done)
  if [[ -n $missing ]]; then
    Say "$(printf '%s\n' "$missing" | wc -l) corpus paths of $kCorpusList do not exist, for example:"
    printf '%s\n' "$missing" | head -10 | sed 's/^/  /' >&2
    Fail "the corpus is incomplete; the machine lacks a package it was pinned with (see the list's head)"
  fi
}
