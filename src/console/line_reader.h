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
  // The editor's watch (SetLineWatch) ended the read; the line being
  // edited is kept, and the next read starts with it.
  kInterrupted,
};

// Where lines come from: a stream, and what the reader keeps between lines.
struct LineInput {
  std::FILE* stream = nullptr;
  // Bytes that come before the stream's: keys typed ahead while the notice
  // was shown, read back from the terminal.
  std::string typed_ahead;
  // The last line ended with a CR: a line feed that follows at once is the
  // rest of that line end, not an empty line.
  bool after_carriage_return = false;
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
