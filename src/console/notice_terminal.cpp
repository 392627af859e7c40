// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "notice.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "fd_above_standard_streams.h"

namespace {

std::string g_typed_ahead;

// Whether standard input is the controlling terminal, so that what is typed
// there is the program's input. (/dev/tty itself names no particular
// terminal; a terminal tells the session it controls.)
bool StandardInputIsControllingTerminal() {
  // A pipe or a file is no terminal: not asked further.
  if (!isatty(STDIN_FILENO)) return false;
  const pid_t session = tcgetsid(STDIN_FILENO);
  return session != -1 && session == getsid(0);
}

// Takes whatever is waiting on the terminal, lines and a line still being
// typed alike: the terminal hands over a partial line only outside canonical
// mode, so it leaves that mode for the moment it takes to read.
std::string TakePendingKeys(int tty) {
  std::string keys;
  termios saved{};
  if (tcgetattr(tty, &saved) != 0) return keys;
  termios now = saved;
  now.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  now.c_cc[VMIN] = 0;
  now.c_cc[VTIME] = 0;
  if (tcsetattr(tty, TCSANOW, &now) == 0) {
    char buffer[256];
    for (;;) {
      const ssize_t got = read(tty, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      keys.append(buffer, static_cast<std::size_t>(got));
    }
  }
  tcsetattr(tty, TCSANOW, &saved);
  return keys;
}

}  // namespace

void ShowErrorNotice(const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  // Only a person typing the commands is there to press Enter: commands
  // from a pipe or a file are a script's, or a program's, and a wait for a
  // key on the terminal would hold them up until someone happened by.
  if (!StandardInputIsControllingTerminal()) return;

  const int tty = OpenAboveStandardStreams("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return;
  // A background job must not touch the terminal: reading it, or changing
  // its mode, would stop the job until someone brought it to the
  // foreground. It goes on at once, as with no terminal.
  if (tcgetpgrp(tty) != getpgrp()) {
    close(tty);
    return;
  }
  // Keys typed before the request below appeared were meant for the
  // program, not for this notice.
  g_typed_ahead += TakePendingKeys(tty);
  static const char kAsk[] = "Press Enter to continue.\n";
  (void)!write(tty, kAsk, sizeof kAsk - 1);

  char c = 0;
  for (;;) {
    const ssize_t got = read(tty, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n' || c == '\r') break;
  }
  close(tty);
}

std::string TakeNoticeTypedAhead() { return std::exchange(g_typed_ahead, {}); }
