// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "line_reader.h"

namespace {

int NextByte(LineInput& input) {
  if (!input.typed_ahead.empty()) {
    const unsigned char c = static_cast<unsigned char>(input.typed_ahead.front());
    input.typed_ahead.erase(0, 1);
    return c;
  }
  return std::getc(input.stream);
}

}  // namespace

LineStatus ReadLine(LineInput& input, std::span<char> line) {
  const std::size_t capacity = line.empty() ? 0 : line.size() - 1;
  std::size_t length = 0;
  bool too_long = false;

  int c = NextByte(input);
  if (c == '\n' && input.after_carriage_return) c = NextByte(input);
  input.after_carriage_return = false;
  if (c == EOF) return LineStatus::kEnd;

  for (; c != EOF && c != '\n'; c = NextByte(input)) {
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
