# bash completion of setup-unpack: the command first, then its options, the
# setup file and, for extract, the target folder.
_setup_unpack() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  case $previous in
    -p|--password-file)
      COMPREPLY=($(compgen -f -- "$current"))
      return ;;
    -l|--languages)
      COMPREPLY=($(compgen -W 'DE US ?? DE,US DE,US,??' -- "$current"))
      return ;;
  esac
  local command='' word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      list|test|extract) command=$word; break ;;
    esac
  done
  if [[ $current == -* ]]; then
    local options='-h --help -V --version'
    case $command in
      list) options+=' --json' ;;
      test) options+=' -p --password-file=' ;;
      extract) options+=' -l --languages= -p --password-file=' ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$current"))
    [[ ${COMPREPLY[0]:-} == *= ]] && compopt -o nospace
    return
  fi
  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W 'list test extract' -- "$current"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$current"))
}
complete -o filenames -F _setup_unpack setup-unpack
