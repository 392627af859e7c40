# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# The Windows demo under Wine, as a script runs it: each way a run with
# options ends, its status, its one line on standard error, and standard
# output exactly the answers, in the adapter's own CR LF. Nothing waits on
# a message box: standard input is no console here.
set(input "${CMAKE_CURRENT_BINARY_DIR}/windows-demo-input.txt")
file(WRITE "${input}" "~unplug\nX\n")
set(failed "")

# check(NAME STATUS OUT ERR_REGEX WITH_INPUT ARGS...): OUT is compared byte for
# byte (as hex), ERR_REGEX matched.
function(check name status out err_regex with_input)
  set(input_option "")
  if(with_input)
    set(input_option INPUT_FILE "${input}")
  endif()
  # Standard output through a file: execute_process would turn CR LF into LF.
  set(out_file "${CMAKE_CURRENT_BINARY_DIR}/windows-demo-output.bin")
  execute_process(COMMAND wine "${PROGRAM}" ${ARGN} ${input_option}
                  RESULT_VARIABLE got_status OUTPUT_FILE "${out_file}" ERROR_VARIABLE got_err
                  TIMEOUT 60)
  file(READ "${out_file}" got_out HEX)
  string(HEX "${out}" out)
  if(NOT got_status STREQUAL "${status}" OR NOT got_out STREQUAL "${out}"
     OR NOT got_err MATCHES "${err_regex}")
    set(failed "${failed}\n${name}: status ${got_status}, output '${got_out}', error '${got_err}'"
        PARENT_SCOPE)
  else()
    message(STATUS "${name}: status ${got_status}")
  endif()
endfunction()

check(Answered 0 "OK A\r\nOK B\r\n" "^$" FALSE -c A -c B)
check(QuietSessionUnplugged 1 ""
      "^Error: USB Comm error\r?\ndmx-terminal: cannot write 'X' to the adapter: [^\n]+\r?\n$" TRUE -q)
check(NoSuchAdapter 3 "" "^dmx-terminal: no adapter with serial number NOPE\r?\n$" FALSE
      -s NOPE -c I)
check(NoAnswerInTime 4 "" "^dmx-terminal: no complete answer to '~silent' within 0.5 s\r?\n$" FALSE
      --timeout 0.5 -c ~silent -c X)
check(ReadFails 5 "" "^dmx-terminal: cannot read the answer to '~readfail': [^\n]+\r?\n$" FALSE
      -c ~readfail -c X)
check(AnswerEndsEarly 5 "" "^dmx-terminal: the answer to '~zero' ended before the adapter's prompt\r?\n$"
      FALSE -c ~zero -c X)
check(AnswerCutOff 5 "OK A\r\nOK ~cutoff: part of a line"
      "^\r?\ndmx-terminal: cannot read the answer to '~cutoff': [^\n]+\r?\n$" FALSE -c A -c ~cutoff -c X)
check(UsageError 64 "" "^dmx-terminal: unknown option '--bogus'" FALSE --bogus)

if(failed)
  message(FATAL_ERROR "${failed}")
endif()
