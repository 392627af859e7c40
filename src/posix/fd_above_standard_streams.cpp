// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "fd_above_standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Negative descriptors (a failed open) and those already above 2 pass through unchanged; 0 to 2 is
// duplicated to the lowest free number from 3, then closed, with fcntl's errno kept across close.
int MoveAbove(int fd, bool close_on_exec) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, close_on_exec ? F_DUPFD_CLOEXEC : F_DUPFD, STDERR_FILENO + 1);
  const int error = errno;
  close(fd);
  errno = error;
  return moved;
}

}  // namespace

int OpenAboveStandardStreams(const char* path, int flags) {
  // The moved descriptor is close-on-exec only if the caller asked for O_CLOEXEC.
  return MoveAbove(open(path, flags), (flags & O_CLOEXEC) != 0);
}

int MoveAboveStandardStreams(int fd) { return MoveAbove(fd, true); }
