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

# The list files of a corpus by its name: pinned (bench/corpus.txt, the compressor's own),
# mixed (bench/corpus-mixed.txt: already compressed files beside text and machine code, where
# literals set the decoder's pace) and text (the man pages of bench/corpus-text.txt, gunzipped,
# and the headers of bench/corpus-headers.txt). Needs kRepoRoot.
CorpusLists() {
  case $1 in
    pinned) printf '%s\n' "$kRepoRoot/bench/corpus.txt" ;;
    mixed) printf '%s\n' "$kRepoRoot/bench/corpus-mixed.txt" ;;
    text) printf '%s\n' "$kRepoRoot/bench/corpus-text.txt" "$kRepoRoot/bench/corpus-headers.txt" ;;
    *) return 1 ;;
  esac
}

# Lays corpus NAME out in DIR, every file under its own absolute path: copied, or for the man
# pages of the text corpus gunzipped (they are installed gzipped, and a compressor of text should
# see the text). Stops when the machine lacks part of the corpus.
PrepareCorpus() {
  local name=$1 dir=$2 list path
  local lists
  lists=$(CorpusLists "$name") || Fail "unknown corpus: $name (pinned, mixed or text)"
  while IFS= read -r list; do CheckCorpus "$list"; done <<<"$lists"
  mkdir -p "$dir"
  if [[ $name == text ]]; then
    CorpusPaths "$kRepoRoot/bench/corpus-text.txt" | while IFS= read -r path; do
      mkdir -p "$dir${path%/*}"
      gzip -dc "$path" >"$dir${path%.gz}"
    done
    CorpusPaths "$kRepoRoot/bench/corpus-headers.txt" | xargs -d '\n' cp --parents -t "$dir"
  else
    CorpusPaths "$lists" | xargs -d '\n' cp --parents -t "$dir"
  fi
}
