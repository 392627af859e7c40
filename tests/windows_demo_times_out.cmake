# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# The Windows demo under Wine with an adapter that stops answering: the
# time limit ends the run with status 4 and its one line.
execute_process(COMMAND wine "${PROGRAM}" --timeout 0.5 --command ~silent
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT status EQUAL 4 OR NOT out STREQUAL "" OR NOT err MATCHES "^dmx-terminal: no complete answer within 0.5 s\r?\n$")
  message(FATAL_ERROR "status ${status}, output '${out}', error '${err}'")
endif()
