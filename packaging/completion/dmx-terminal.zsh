#compdef dmx-terminal dmx-terminal-sim
# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# zsh completion for dmx-terminal and dmx-terminal-sim: every option, and for
# --serial and --path the adapters present, as the program's own --list
# shows them (so the demo completes its simulated ones).

# The given field (1 the path, 2 the serial number) of each adapter listed,
# offered with the options _arguments passes on.
_dmx_terminal_adapters() {
  local field=$1 && shift
  local -a values
  values=(${(f)"$(_call_program adapters ${(q)words[1]} --list 2>/dev/null | cut -f $field)"})
  values=(${values:#-})
  compadd "$@" -a values
}
_dmx_terminal_serials() { _dmx_terminal_adapters 2 "$@"; }
_dmx_terminal_paths() { _dmx_terminal_adapters 1 "$@"; }

_arguments -s -S \
  '(- *)'{-h,--help}'[print the help and end]' \
  '(- *)'{-V,--version}'[print the version and end]' \
  '(-l --list -q --quiet -r --reconnect -s --serial -p --path -c --command)'{-l,--list}'[list the adapters present and end]' \
  '(-l --list -p --path)'{-s+,--serial=}'[use the adapter with this serial number]:serial number:_dmx_terminal_serials' \
  '(-l --list -s --serial)'{-p+,--path=}'[use the adapter at this path]:path:_dmx_terminal_paths' \
  '(-l --list)*'{-c+,--command=}'[send a command, print its answer]:command: ' \
  {-t+,--timeout=}'[wait at most this many seconds for each answer]:seconds: ' \
  '(-l --list -q --quiet)'{-q,--quiet}'[no banner and no answer to the opening I]' \
  '(-l --list -r --reconnect)'{-r,--reconnect}'[wait for the adapter, and for the same one to come back]'
