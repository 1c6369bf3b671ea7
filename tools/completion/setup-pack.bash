# bash completion of setup-pack: its options, and files or folders where they
# take one.
_setup_pack() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  case $previous in
    -o|--output|--stub|-p|--password-file|--order)
      COMPREPLY=($(compgen -f -- "$current"))
      return ;;
    --level)
      COMPREPLY=($(compgen -W '1 2 3 4 5 6 7 8 9' -- "$current"))
      return ;;
    -j|--jobs)
      COMPREPLY=($(compgen -W "1 2 4 8 $(nproc 2>/dev/null)" -- "$current"))
      return ;;
  esac
  if [[ $current == -* ]]; then
    COMPREPLY=($(compgen -W '-o --output= -f --force --stub= -p --password-file= --level= -1 -2 -3 -4 -5 -6
      -7 -8 -9 --store --order= -j --jobs= --follow-links -q --quiet -v --verbose -h --help -V --version' \
      -- "$current"))
    [[ ${COMPREPLY[0]:-} == *= ]] && compopt -o nospace
    return
  fi
  COMPREPLY=($(compgen -d -- "$current"))
}
complete -o filenames -F _setup_pack setup-pack
