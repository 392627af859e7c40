// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Reading one command line from standard input.
#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>
#include <span>
#include <string>
#include <utility>

enum class LineStatus {
  kLine,     // a line is in the buffer
  kTooLong,  // the line did not fit; it has been read to its end and dropped
  kEnd,      // input ended before any character of a new line
  kError,    // input could not be read; errno tells why
  // The watch (SetLineWatch) ended the read; what was read of the line is
  // kept, and the next read starts with it.
  kInterrupted,
};

// What a read of a line watches besides its input (and, in the line editor,
// the signals), so that the program learns of other things while it waits
// for a line: up to two descriptors (ready to read, hung up or failed: each
// wakes the read) and a time. The read sleeps until input, a descriptor or
// the time.
struct LineWatch {
  int descriptors[2] = {-1, -1};  // -1: none
  // Milliseconds until the watch is to be asked even if no descriptor is
  // ready; -1 when only a descriptor wakes it. nullptr: never.
  int (*due_in_ms)() = nullptr;
  // Asked when a descriptor is ready or the time has come. True ends the
  // read with kInterrupted, and what was read of the line is kept for the
  // next read (the editor takes its line off the screen, and puts it back
  // with the cursor's place in it).
  bool (*ends_read)() = nullptr;
};

// The watch for the reads from now on; nullptr: none. Reads of a stream
// watch only where they can wait for several things at once (POSIX).
void SetLineWatch(const LineWatch* watch);

#ifndef _WIN32
// What ended a wait for input.
enum class InputWake {
  kInput,       // fd has input, or its end
  kOther,       // the other descriptor is ready
  kWatchEnded,  // the watch ended the read
  kFailed,      // poll() failed, other than for a signal (errno)
};

// Sleeps until fd has input, other (unless -1) is ready, or the watch ends
// the read; the watch is asked when one of its descriptors is ready or its
// time has come. The one wait of both the stream reader and the line editor.
InputWake WaitForInputOrWatch(int fd, int other);
#endif

// Where lines come from: a stream, and what the reader keeps between lines.
struct LineInput {
  LineInput() = default;
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;
  // Bytes read past the last line taken are given back to a file (its
  // offset moved back), so that what follows the program finds them.
  ~LineInput();

  std::FILE* stream = nullptr;
  // Bytes that come before the stream's: keys typed ahead while the notice
  // was shown, read back from the terminal.
  std::string typed_ahead;
  // The last line ended with a CR: a line feed that follows at once is the
  // rest of that line end, not an empty line.
  bool after_carriage_return = false;
  // Bytes read from the stream, taken from unread_at on (POSIX reads the
  // descriptor itself, so that it knows when it would wait).
  std::string unread;
  std::size_t unread_at = 0;
  // Lines read ahead while they could not be sent (kLine or kTooLong, and
  // the line), given before the stream's.
  std::deque<std::pair<LineStatus, std::string>> held;
};

// Reads characters up to a line end into line, NUL-terminated, so a line
// holds at most line.size() - 1 characters. A line ends at a line feed, at a
// carriage return, or at CR LF taken together; the line end is dropped. The
// reader never waits for the byte after a CR, so a program that ends its
// lines with CR alone is answered at once. Input that ends after some
// characters still gives a line. On kEnd the buffer is left as it was; on
// kTooLong it holds no line. Standard input handed over non-blocking is
// waited on: only the end of the input ends it, and any other failure to
// read is kError (a directory as input, an I/O error), with errno set. A
// closed descriptor is input that has ended.
// Lines held come first.
LineStatus ReadLine(LineInput& input, std::span<char> line);

// ReadLine from the stream, past the lines held.
LineStatus ReadStreamLine(LineInput& input, std::span<char> line);
