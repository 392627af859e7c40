# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# Run by cpack after it has made the zip: makes it again from the same staged
# files in name order, each with the time SOURCE_DATE_EPOCH. cpack adds them
# in the order the file system lists them, which two checkouts need not share.
if(NOT CPACK_GENERATOR STREQUAL "ZIP" OR NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
get_filename_component(parent "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
file(GLOB_RECURSE staged RELATIVE "${parent}" "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT staged)
string(REPLACE ";" "\n" listing "${staged}")
# string(TIMESTAMP) gives the time SOURCE_DATE_EPOCH holds.
string(TIMESTAMP when "%Y-%m-%d %H:%M:%S UTC" UTC)
file(WRITE "${parent}/zip-files.txt" "${listing}\n")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE "${package}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${package}" --format=zip
                          "--mtime=${when}" --files-from=zip-files.txt
                  WORKING_DIRECTORY "${parent}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
