// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "console_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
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
  int error = errno != 0 ? errno : EIO;
#ifdef _WIN32
  // The C runtime gives a pipe whose reader has gone as EINVAL, not EPIPE
  // (Windows says ERROR_NO_DATA, Wine ERROR_PIPE_NOT_CONNECTED).
  const DWORD reason = GetLastError();
  if (error == EINVAL && (reason == ERROR_NO_DATA || reason == ERROR_BROKEN_PIPE ||
                          reason == ERROR_PIPE_NOT_CONNECTED)) {
    error = EPIPE;
  }
#endif
  std::fprintf(stderr, "dmx-terminal: cannot write to standard output: %s\n", std::strerror(error));
  std::fflush(stderr);
  return false;
}

bool ConsoleIsTerminal() { return IsTerminal(stdin) && IsTerminal(stdout); }

bool ErrorsInAFileOfTheirOwn() {
#ifdef _WIN32
  const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (GetFileType(errors) != FILE_TYPE_DISK) return false;
  if (GetFileType(output) != FILE_TYPE_DISK) return true;
  // Two files: the same one only if the system says so (Wine does not
  // describe the standard handles; then the line is ended, as before).
  BY_HANDLE_FILE_INFORMATION error_file{};
  BY_HANDLE_FILE_INFORMATION output_file{};
  if (!GetFileInformationByHandle(errors, &error_file) ||
      !GetFileInformationByHandle(output, &output_file)) {
    return false;
  }
  return error_file.dwVolumeSerialNumber != output_file.dwVolumeSerialNumber ||
         error_file.nFileIndexHigh != output_file.nFileIndexHigh ||
         error_file.nFileIndexLow != output_file.nFileIndexLow;
#else
  struct stat errors {};
  struct stat output {};
  if (fstat(STDERR_FILENO, &errors) != 0 || !S_ISREG(errors.st_mode)) return false;
  if (fstat(STDOUT_FILENO, &output) != 0) return true;
  return errors.st_dev != output.st_dev || errors.st_ino != output.st_ino;
#endif
}
