# SPDX-FileCopyrightText: 2026 The dmx-terminal authors
# SPDX-License-Identifier: MIT
# Run by cpack after it has staged the files and before it archives them:
# every file and folder gets the time SOURCE_DATE_EPOCH, so that the archive
# does not record when it was built.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
  list(APPEND staged "${CPACK_TEMPORARY_DIRECTORY}")
  foreach(path IN LISTS staged)
    execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${path}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
