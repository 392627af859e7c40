// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "line_reader.h"

#include <algorithm>
#include <cerrno>

#ifndef _WIN32
#include <poll.h>
#endif

namespace {

constexpr int kReadFailed = -2;

// Waits until the stream's descriptor has input (or its end) for a stream
// that was handed over non-blocking. False where that cannot be waited for.
bool WaitForInput(std::FILE* stream) {
#ifdef _WIN32
  (void)stream;
  return false;
#else
  pollfd wait{fileno(stream), POLLIN, 0};
  return poll(&wait, 1, -1) >= 0 || errno == EINTR;
#endif
}

// The next byte, EOF at the end of input, or kReadFailed with errno set.
int NextByte(LineInput& input) {
  if (!input.typed_ahead.empty()) {
    const unsigned char c = static_cast<unsigned char>(input.typed_ahead.front());
    input.typed_ahead.erase(0, 1);
    return c;
  }
  for (;;) {
    errno = 0;
    const int c = std::getc(input.stream);
    if (c != EOF || !std::ferror(input.stream)) return c;
    const int error = errno;
    std::clearerr(input.stream);
    if (error == EINTR) continue;
    if ((error == EAGAIN || error == EWOULDBLOCK) && WaitForInput(input.stream)) continue;
    // Started with standard input closed: there is no input, as documented.
    if (error == EBADF) return EOF;
    errno = error != 0 ? error : EIO;
    return kReadFailed;
  }
}

}  // namespace

LineStatus ReadLine(LineInput& input, std::span<char> line) {
  const std::size_t capacity = line.empty() ? 0 : line.size() - 1;
  if (!input.held.empty()) {
    auto [status, text] = std::move(input.held.front());
    input.held.pop_front();
    if (status == LineStatus::kLine && text.size() <= capacity) {
      std::copy(text.begin(), text.end(), line.begin());
      line[text.size()] = '\0';
      return LineStatus::kLine;
    }
    if (!line.empty()) line[0] = '\0';
    return LineStatus::kTooLong;
  }
  return ReadStreamLine(input, line);
}

LineStatus ReadStreamLine(LineInput& input, std::span<char> line) {
  const std::size_t capacity = line.empty() ? 0 : line.size() - 1;
  std::size_t length = 0;
  bool too_long = false;

  int c = NextByte(input);
  if (c == '\n' && input.after_carriage_return) c = NextByte(input);
  input.after_carriage_return = false;
  if (c == kReadFailed) return LineStatus::kError;
  if (c == EOF) return LineStatus::kEnd;

  for (; c != EOF && c != '\n'; c = NextByte(input)) {
    if (c == kReadFailed) return LineStatus::kError;
    if (c == '\r') {
      input.after_carriage_return = true;
      break;
    }
    if (length < capacity) {
      line[length++] = static_cast<char>(c);
    } else {
      too_long = true;
    }
  }
  if (too_long) {
    if (!line.empty()) line[0] = '\0';
    return LineStatus::kTooLong;
  }
  line[length] = '\0';
  return LineStatus::kLine;
}
