// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "console_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace

// Standard input and output stay in the platform's text mode: on Windows CR LF
// in becomes LF, and every LF printed, the adapter's included, goes out as
// CR LF.
void ConfigureStandardOutput() {
  static char buffer[4096];
  if (IsTerminal(stdout)) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  }
}

void UseBinaryStandardOutput() {
#ifdef _WIN32
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool FlushStandardOutput() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  // A write that failed earlier, on an unbuffered terminal, most likely left
  // its reason in errno.
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "dmx-terminal: cannot write to standard output: %s\n", std::strerror(error));
  std::fflush(stderr);
  return false;
}

bool ConsoleIsTerminal() { return IsTerminal(stdin) && IsTerminal(stdout); }
