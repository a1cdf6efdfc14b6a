# bash completion for zerobyte: its options, as its --help lists them, the listing's
# forms after --form, and files for the listing (after "--" only files).
_zerobyte() {
  local cur=${COMP_WORDS[COMP_CWORD]} i
  local options_ended=
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && options_ended=1
  done
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  if [[ -z $options_ended && ( $prev == -f || $prev == --form ) ]]; then
    mapfile -t COMPREPLY < <(compgen -W "edited dir bare windows bbs auto" -- "$cur")
    return
  fi
  if [[ -z $options_ended && $cur == -* ]]; then
    local options
    options=$("${COMP_WORDS[0]}" --help 2>/dev/null |
      sed -n 's/^  \(-[[:alnum:]]\), \(--[[:alnum:]-]*\).*/\1 \2/p; s/^      \(--[[:alnum:]-]*\).*/\1/p')
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _zerobyte zerobyte
