# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# fish completion for dmx-terminal and dmx-terminal-sim (installed under both
# names, as fish looks for a command's completions by its name): every
# option, and for --serial and --path the adapters present, as the program's
# own --list shows them (so the demo completes its simulated ones).

# The given field (1 the path, 2 the serial number) of each adapter listed.
function __dmx_terminal_adapters
    set -l program (commandline -opc)[1]
    $program --list 2>/dev/null | string split -f $argv[1] \t | string match -v -- -
end

for program in dmx-terminal dmx-terminal-sim
    complete -c $program -f
    complete -c $program -s l -l list -d 'List the adapters present and end'
    complete -c $program -s s -l serial -x -a '(__dmx_terminal_adapters 2)' -d 'Use the adapter with this serial number'
    complete -c $program -s p -l path -x -a '(__dmx_terminal_adapters 1)' -d 'Use the adapter at this path'
    complete -c $program -s c -l command -x -d 'Send a command, print its answer'
    complete -c $program -s t -l timeout -x -d 'Wait at most this many seconds for each answer'
    complete -c $program -s q -l quiet -d 'No banner and no answer to the opening I'
    complete -c $program -s r -l reconnect -d 'Wait for the adapter, and for the same one to come back'
    complete -c $program -s h -l help -d 'Print the help and end'
    complete -c $program -s V -l version -d 'Print the version and end'
end
