// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "descriptor_above_standard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// Opens path so that the descriptor it returns is never 0, 1 or 2: a low one is duplicated to 3 or
// above, keeping O_CLOEXEC.
int OpenAboveStandardStreams(const char* path, int flags) {
  const int fd = open(path, flags);
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved =
      fcntl(fd, (flags & O_CLOEXEC) != 0 ? F_DUPFD_CLOEXEC : F_DUPFD, STDERR_FILENO + 1);
  // errno is saved across close, so a failed duplication reports its own error.
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}
