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
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]} option=$prev
  # --serial=VALUE: bash splits the word at "=".
  if [[ $cur == = ]]; then
    option=$prev
    cur=""
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  local IFS=$'\n'
  case $option in
    -s | --serial)
      COMPREPLY=($(compgen -W "$(_dmx_terminal_adapters "$program" 2)" -- "$cur"))
      return
      ;;
    -p | --path)
      COMPREPLY=($(compgen -W "$(_dmx_terminal_adapters "$program" 1)" -- "$cur"))
      return
      ;;
    -c | --command | -t | --timeout)
      COMPREPLY=()
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W $'-l\n--list\n-s\n--serial\n-p\n--path\n-c\n--command\n-t\n--timeout\n-q\n--quiet\n-r\n--reconnect\n-h\n--help\n-V\n--version' -- "$cur"))
  fi
}

complete -F _dmx_terminal dmx-terminal dmx-terminal-sim
