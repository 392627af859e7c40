# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# bash completion for dmx-terminal and dmx-terminal-sim: every option, and
# for --serial and --path the adapters present, as the program's own --list
# shows them (so the demo completes its simulated ones).

# The given field (1 the path, 2 the serial number) of each adapter listed;
# a field the adapter does not give ("-") is left out.
_dmx_terminal_adapters() {
  local program=$1 field=$2
  "$program" --list 2>/dev/null | cut -f "$field" | grep -vx -- -
}

_dmx_terminal() {
  # The word being completed as typed: bash's own COMP_WORDS are split at
  # ':' and '=' as well (COMP_WORDBREAKS), and the demo's paths, like
  # Windows' and udev's by-id names, hold colons.
  local line=${COMP_LINE:0:COMP_POINT}
  local -a words
  read -r -a words <<<"$line"
  [[ -z $line || $line == *[[:blank:]] ]] && words+=("")
  local cur=${words[${#words[@]} - 1]} prev=""
  ((${#words[@]} >= 2)) && prev=${words[${#words[@]} - 2]}
  local program=${words[0]}
  # The option whose value is completed, the value so far, and what stands
  # before the value in the word (--path=VALUE, -pVALUE).
  local option=$prev value=$cur before=""
  case $cur in
    --*=*)
      option=${cur%%=*} value=${cur#*=} before=${cur%%=*}=
      ;;
    -[sp]?*)
      option=${cur:0:2} value=${cur:2} before=${cur:0:2}
      ;;
  esac
  local IFS=$'\n' field="" candidate
  local -a candidates=()
  case $option in
    -s | --serial) field=2 ;;
    -p | --path) field=1 ;;
    -c | --command | -t | --timeout)
      [[ $option == "$prev" ]] && { COMPREPLY=(); return; }
      ;;
  esac
  if [[ -n $field ]]; then
    for candidate in $(compgen -W "$(_dmx_terminal_adapters "$program" "$field")" -- "$value"); do
      candidates+=("$before$candidate")
    done
  elif [[ $cur == -* ]]; then
    candidates=($(compgen -W $'-l\n--list\n-s\n--serial\n-p\n--path\n-c\n--command\n-t\n--timeout\n-q\n--quiet\n-r\n--reconnect\n-h\n--help\n-V\n--version' -- "$cur"))
  fi
  # bash puts a reply in place of what follows the word's last break
  # character: what stands before it stays as typed, and is left out.
  local i keep=0
  for ((i = ${#cur}; i > 0; i--)); do
    if [[ $COMP_WORDBREAKS == *"${cur:i-1:1}"* ]]; then
      keep=$i
      break
    fi
  done
  COMPREPLY=()
  for candidate in "${candidates[@]}"; do COMPREPLY+=("${candidate:keep}"); done
}

complete -F _dmx_terminal dmx-terminal dmx-terminal-sim
