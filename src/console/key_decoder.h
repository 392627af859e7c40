// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Bytes typed on a terminal turned into the characters the line editor
// works on, in the character set of the locale (LC_CTYPE), and back.
//
// A byte sequence that is not a printable character there (invalid UTF-8,
// say, or a Latin-1 letter) is kept as "escaped bytes", one code point
// U+F700 + byte each, much as Python's surrogateescape does. These lie in a
// private-use block, printable and one column wide, so the editor treats them
// as ordinary letters (it has crashed drawing long runs of characters it
// cannot print); they turn back into the very bytes typed when the line is
// handed over: what reaches the adapter is what was typed, byte for byte.
#pragma once

#include <cwchar>
#include <deque>
#include <string>
#include <string_view>

struct KeyDecoder {
  std::mbstate_t state{};
  std::string pending;  // the bytes of a character not yet complete
  std::deque<wchar_t> ready;
};

// Takes one byte; a character it completes (or escaped bytes) goes to
// decoder.ready. C1 controls (U+0080 to U+009F, also as a lone byte
// 0x80-0x9F) go as what they are, for the key filter.
void DecodeByte(KeyDecoder& decoder, char byte);

// The input ended or failed: a character cut short goes as its bytes.
void FlushDecoder(KeyDecoder& decoder);

// The line as bytes: escaped bytes as they were typed, other characters in
// the locale's encoding.
std::string EncodeLine(std::wstring_view text);
