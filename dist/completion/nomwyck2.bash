# nomwyck2.bash - bash completion for nomwyck2, nomwyck2-record and
# nomwyck2-flash: their long options, the values an option takes from a
# fixed set, and the files an option or an operand names (for the
# recorder, the video extensions it writes). Installed once under each
# program's name in share/bash-completion/completions/, where
# bash-completion loads it the first time one of them is completed; it
# also works sourced on its own.

# The options of each program, as its --help lists them.
_nomwyck2_options() {
  case $1 in
    nomwyck2)
      echo "--fullscreen --window --terminal --reduced-flashing --sync= --terminal-graphics= --stats --help --version" ;;
    nomwyck2-record)
      echo "--trace --tail --type --key --break --snapshot --flash-report --flash-plot --reduced-flashing --force --help --version" ;;
    nomwyck2-flash)
      echo "--report --flash-plot --standard --strict --force --help --version" ;;
  esac
}

# Files (and folders, to go on into) whose names end in one of the
# extensions given, in any case; every file with none given.
_nomwyck2_files() {
  local cur=$1 name
  shift
  local IFS=$'\n'
  local -a found
  found=($(compgen -f -- "$cur"))
  for name in "${found[@]}"; do
    if [[ -d $name ]]; then
      COMPREPLY+=("$name")
      continue
    fi
    if (($# == 0)); then
      COMPREPLY+=("$name")
      continue
    fi
    local extension lower=${name,,}
    for extension in "$@"; do
      if [[ $lower == *."$extension" ]]; then
        COMPREPLY+=("$name")
        break
      fi
    done
  done
  # Names quoted as the shell needs, a folder ended with '/' to go into.
  compopt -o filenames 2>/dev/null
  return 0
}

_nomwyck2_complete() {
  local program=${1##*/} cur=${COMP_WORDS[COMP_CWORD]} prev="" option="" joined=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  # bash splits "--sync=ex" into "--sync" "=" "ex" (COMP_WORDBREAKS holds
  # '='): the option is then before the '='.
  if [[ $cur == = ]]; then
    option=$prev
    cur=""
  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    # A COMP_WORDBREAKS without '=': the word holds both, and so must
    # what replaces it.
    option=${cur%%=*}
    joined=$option=
    cur=${cur#*=}
  else
    option=$prev
  fi

  # The value of an option that takes one (given as the next word, or after '=').
  case $program:$option in
    nomwyck2:--sync)
      COMPREPLY=($(compgen -P "$joined" -W "exact display" -- "$cur")); return 0 ;;
    nomwyck2:--terminal-graphics)
      COMPREPLY=($(compgen -P "$joined" -W "auto kitty sixel cells" -- "$cur")); return 0 ;;
    nomwyck2-flash:--standard)
      COMPREPLY=($(compgen -P "$joined" -W "wcag22 wcag21 wcag20 itu all" -- "$cur")); return 0 ;;
    nomwyck2-record:--trace | nomwyck2-record:--flash-report | nomwyck2-flash:--report)
      _nomwyck2_files "$cur" csv; return 0 ;;
    nomwyck2-record:--flash-plot | nomwyck2-flash:--flash-plot)
      _nomwyck2_files "$cur" svg; return 0 ;;
    # A time, or a time and what goes with it: nothing to offer.
    nomwyck2-record:--tail | nomwyck2-record:--type | nomwyck2-record:--key | nomwyck2-record:--break | \
      nomwyck2-record:--snapshot)
      return 0 ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_nomwyck2_options "$program")" -- "$cur"))
    # "--sync=" goes on to its value, not to a space.
    [[ ${COMPREPLY[*]} == *= ]] && compopt -o nospace 2>/dev/null
    return 0
  fi
  case $program in
    nomwyck2-record) _nomwyck2_files "$cur" avi mkv mp4 webm ;;
    nomwyck2-flash) _nomwyck2_files "$cur" ;;
  esac
  return 0
}

complete -F _nomwyck2_complete nomwyck2 nomwyck2-record nomwyck2-flash
