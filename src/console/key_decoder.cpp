// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "key_decoder.h"

#include <climits>
#include <cwctype>

namespace {

constexpr wchar_t kEscapedByteBase = 0xF700;

bool IsEscapedByte(wchar_t character) {
  return character >= kEscapedByteBase && character <= kEscapedByteBase + 0xFF;
}

void EscapeBytes(std::string_view bytes, std::deque<wchar_t>& out) {
  for (const char byte : bytes) out.push_back(kEscapedByteBase + static_cast<unsigned char>(byte));
}

}  // namespace

void DecodeByte(KeyDecoder& keys, char byte) {
  wchar_t character = 0;
  const std::size_t result = std::mbrtowc(&character, &byte, 1, &keys.state);
  if (result == static_cast<std::size_t>(-2)) {
    keys.pending.push_back(byte);
    return;
  }
  if (result == static_cast<std::size_t>(-1)) {
    keys.state = {};
    if (keys.pending.empty()) {
      // A byte 0x80-0x9F on its own is a C1 control in its 8-bit form, for
      // the key filter to read as one; any other goes as the byte it is.
      const auto value = static_cast<unsigned char>(byte);
      if (value >= 0x80 && value <= 0x9F) {
        keys.ready.push_back(static_cast<wchar_t>(value));
      } else {
        EscapeBytes({&byte, 1}, keys.ready);
      }
      return;
    }
    // A sequence broke off: its bytes go as they are, and this byte starts
    // afresh.
    EscapeBytes(keys.pending, keys.ready);
    keys.pending.clear();
    DecodeByte(keys, byte);
    return;
  }
  keys.pending.push_back(byte);
  // C1 controls go to the key filter as what they are. Other characters
  // above ASCII that are not printable (unassigned code points) would meet
  // the editor's meta-key bindings or its visual display, and a typed
  // character of the escapes' own block would be taken for one: they go as
  // escaped bytes.
  if (character >= 0x80 && character <= 0x9F) {
    keys.ready.push_back(character);
  } else if ((character >= 0x80 && !std::iswprint(static_cast<wint_t>(character))) ||
             IsEscapedByte(character)) {
    EscapeBytes(keys.pending, keys.ready);
  } else {
    keys.ready.push_back(character);
  }
  keys.pending.clear();
}

void FlushDecoder(KeyDecoder& decoder) {
  EscapeBytes(decoder.pending, decoder.ready);
  decoder.pending.clear();
  decoder.state = {};
}

// The line as bytes: escaped bytes as they were typed, other characters in
// the locale's encoding.
std::string EncodeLine(std::wstring_view text) {
  std::string bytes;
  std::mbstate_t state{};
  char encoded[MB_LEN_MAX];
  for (const wchar_t character : text) {
    if (IsEscapedByte(character)) {
      bytes.push_back(static_cast<char>(character - kEscapedByteBase));
      continue;
    }
    const std::size_t length = std::wcrtomb(encoded, character, &state);
    if (length == static_cast<std::size_t>(-1)) {
      // Never typed: the decoder gives only characters the locale encodes.
      state = {};
      continue;
    }
    bytes.append(encoded, length);
  }
  return bytes;
}
