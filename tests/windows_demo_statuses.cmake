# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# The Windows demo under Wine, as a script runs it: each way a run with
# options ends, its status, its one line on standard error, and standard
# output exactly the answers, in the adapter's own CR LF. Nothing waits on
# a message box: standard input is no console here.
set(input "${CMAKE_CURRENT_BINARY_DIR}/windows-demo-input.txt")
file(WRITE "${input}" "~unplug\nX\n")
set(replug_input "${CMAKE_CURRENT_BINARY_DIR}/windows-demo-replug.txt")
file(WRITE "${replug_input}" "~replug\nX\n")
set(failed "")

# check(NAME STATUS OUT ERR_REGEX WITH_INPUT ARGS...): OUT is compared byte for
# byte (as hex), ERR_REGEX matched. WITH_INPUT: TRUE for the input above,
# FALSE for none, or a file.
function(check name status out err_regex with_input)
  set(input_option "")
  if(with_input STREQUAL "TRUE")
    set(input_option INPUT_FILE "${input}")
  elseif(with_input)
    set(input_option INPUT_FILE "${with_input}")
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
# --reconnect: the adapter away for two seconds, the next command answered
# once it is back (in the session's text mode); the broken-off answer is 5.
check(ReconnectedSession 5 "OK X\r\r\n>"
      "^dmx-terminal: the adapter went away during the answer to '~replug'; waiting for the adapter with serial number SIM-0001\r?\ndmx-terminal: the adapter is back at sim:dmx-adapter@1\r?\n$"
      "${replug_input}" -q -r)
check(ReconnectWaitAtStartTimesOut 3 ""
      "^dmx-terminal: waiting for the adapter with serial number NOPE\r?\ndmx-terminal: gave up waiting for the adapter with serial number NOPE after 0.5 s\r?\n$"
      FALSE -r -s NOPE -t 0.5 -c I)

# Standard error a file of its own (2> errors.txt): the answer cut off is
# ended on standard output's side only, so the file starts with the message.
set(errors_file "${CMAKE_CURRENT_BINARY_DIR}/windows-demo-errors.txt")
execute_process(COMMAND wine "${PROGRAM}" -c ~cutoff RESULT_VARIABLE got_status
                OUTPUT_VARIABLE got_out ERROR_FILE "${errors_file}" TIMEOUT 60)
file(READ "${errors_file}" got_err)
if(NOT got_status STREQUAL "5" OR NOT got_err MATCHES "^dmx-terminal: cannot read the answer to '~cutoff': ")
  set(failed "${failed}\nErrorsInAFile: status ${got_status}, error file '${got_err}'")
else()
  message(STATUS "ErrorsInAFile: status ${got_status}")
endif()

# Standard output a pipe whose reader has gone (the reader here ends at once,
# long before Wine has started the program): said as a broken pipe, 2.
execute_process(COMMAND wine "${PROGRAM}" -c A -c B COMMAND true RESULTS_VARIABLE got_statuses
                ERROR_VARIABLE got_err TIMEOUT 60)
list(GET got_statuses 0 got_status)
if(NOT got_status STREQUAL "2" OR NOT got_err MATCHES "cannot write to standard output: Broken pipe")
  set(failed "${failed}\nReaderGone: status ${got_status}, error '${got_err}'")
else()
  message(STATUS "ReaderGone: status ${got_status}")
endif()

if(failed)
  message(FATAL_ERROR "${failed}")
endif()
