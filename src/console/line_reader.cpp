// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "line_reader.h"

#include <algorithm>
#include <cerrno>

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

namespace {

constexpr int kReadFailed = -2;
constexpr int kInterruptedRead = -3;

const LineWatch* g_watch = nullptr;

// The next byte of the stream, EOF at its end, or kReadFailed with errno
// set, through the C library: the Windows console and its pipes, and a
// stream without a descriptor (one in memory).
int NextLibraryByte(LineInput& input) {
  for (;;) {
    errno = 0;
    const int c = std::getc(input.stream);
    if (c != EOF || !std::ferror(input.stream)) return c;
    const int error = errno;
    std::clearerr(input.stream);
    if (error == EINTR) continue;
    if (error == EBADF) return EOF;
    errno = error != 0 ? error : EIO;
    return kReadFailed;
  }
}

#ifdef _WIN32
int NextStreamByte(LineInput& input) { return NextLibraryByte(input); }
#else
// The next byte of the stream's descriptor, read in blocks, EOF at its
// end, kReadFailed with errno set, or kInterruptedRead when the watch ended
// the wait for it. Input handed over non-blocking is waited on like any.
int NextStreamByte(LineInput& input) {
  if (input.unread_at < input.unread.size()) {
    return static_cast<unsigned char>(input.unread[input.unread_at++]);
  }
  const int fd = fileno(input.stream);
  if (fd < 0) return NextLibraryByte(input);
  for (;;) {
    // A failed wait is left to the read to say what is wrong.
    if (WaitForInputOrWatch(fd, -1) == InputWake::kWatchEnded) return kInterruptedRead;
    char block[4096];
    const ssize_t got = read(fd, block, sizeof block);
    if (got > 0) {
      input.unread.assign(block, static_cast<std::size_t>(got));
      input.unread_at = 0;
      return NextStreamByte(input);
    }
    if (got == 0) return EOF;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    // Started with standard input closed: there is no input, as documented.
    if (errno == EBADF) return EOF;
    return kReadFailed;
  }
}
#endif

// The next byte, EOF at the end of input, kReadFailed with errno set, or
// kInterruptedRead.
int NextByte(LineInput& input) {
  if (!input.typed_ahead.empty()) {
    const unsigned char c = static_cast<unsigned char>(input.typed_ahead.front());
    input.typed_ahead.erase(0, 1);
    return c;
  }
  return NextStreamByte(input);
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
  // What was read of the line, given back if the watch ends the read.
  std::string taken;
  int c = NextByte(input);
  if (c == '\n' && input.after_carriage_return) c = NextByte(input);
  if (c == kInterruptedRead) return LineStatus::kInterrupted;
  input.after_carriage_return = false;
  if (c == kReadFailed) return LineStatus::kError;
  if (c == EOF) return LineStatus::kEnd;
  for (; c != EOF && c != '\n'; c = NextByte(input)) {
    if (c == kReadFailed) return LineStatus::kError;
    if (c == kInterruptedRead) {
      input.unread.replace(0, input.unread_at, taken);
      input.unread_at = 0;
      if (!line.empty()) line[0] = '\0';
      return LineStatus::kInterrupted;
    }
    if (c == '\r') {
      input.after_carriage_return = true;
      break;
    }
    // One byte past the capacity tells that the line is too long.
    if (taken.size() <= capacity) taken.push_back(static_cast<char>(c));
  }
  if (taken.size() > capacity) {
    if (!line.empty()) line[0] = '\0';
    return LineStatus::kTooLong;
  }
  std::copy(taken.begin(), taken.end(), line.begin());
  line[taken.size()] = '\0';
  return LineStatus::kLine;
}

LineInput::~LineInput() {
#ifndef _WIN32
  if (unread_at < unread.size() && stream != nullptr) {
    lseek(fileno(stream), -static_cast<off_t>(unread.size() - unread_at), SEEK_CUR);
  }
#endif
}

void SetLineWatch(const LineWatch* watch) { g_watch = watch; }

#ifndef _WIN32
InputWake WaitForInputOrWatch(int fd, int other) {
  for (;;) {
    pollfd wait[4] = {{fd, POLLIN, 0}, {other, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    int timeout_ms = -1;
    if (g_watch != nullptr) {
      wait[2].fd = g_watch->descriptors[0];
      wait[3].fd = g_watch->descriptors[1];
      if (g_watch->due_in_ms != nullptr) timeout_ms = g_watch->due_in_ms();
    }
    const int ready = poll(wait, 4, timeout_ms);
    if (ready < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (ready < 0) return InputWake::kFailed;
    const bool watched = ready == 0 || wait[2].revents != 0 || wait[3].revents != 0;
    if (g_watch != nullptr && watched && g_watch->ends_read()) return InputWake::kWatchEnded;
    if (wait[0].revents != 0) return InputWake::kInput;
    if (wait[1].revents != 0) return InputWake::kOther;
  }
}
#endif
