# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# Run by cpack after it has made the zip: makes it again from the same staged
# files, in name order, each with the time SOURCE_DATE_EPOCH and nothing else
# that depends on the machine. cpack adds files in the order the file system
# lists them, and records access and change times.
if(NOT CPACK_GENERATOR STREQUAL "ZIP" OR NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
find_program(PYTHON3 python3 REQUIRED)
get_filename_component(parent "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
file(GLOB_RECURSE staged RELATIVE "${parent}" "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE "${package}")
  execute_process(COMMAND "${PYTHON3}" "${CMAKE_CURRENT_LIST_DIR}/deterministic-zip.py" "${package}"
                          "${parent}" "$ENV{SOURCE_DATE_EPOCH}" ${staged}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
