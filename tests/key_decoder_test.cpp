// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Bytes typed turned into the editor's characters and back: whatever was
// typed comes back byte for byte, in UTF-8 and in the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "case_name.h"
#include "key_decoder.h"

namespace {

struct BytesCase {
  const char* name;
  std::string typed;
  std::size_t characters;  // how many the editor gets
};

void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }

class KeyDecoderTest : public testing::TestWithParam<BytesCase> {
 protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_P(KeyDecoderTest, GivesBackTheBytesTyped) {
  KeyDecoder decoder;
  for (const char byte : GetParam().typed) DecodeByte(decoder, byte);
  FlushDecoder(decoder);
  const std::wstring characters(decoder.ready.begin(), decoder.ready.end());
  EXPECT_EQ(characters.size(), GetParam().characters);
  EXPECT_EQ(EncodeLine(characters), GetParam().typed);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Bytes, KeyDecoderTest,
    testing::Values(BytesCase{"Ascii", "DMX 1 255", 9},
                    BytesCase{"Utf8Letters", "\xC3\xA4\xE2\x82\xAC", 2},
                    BytesCase{"Latin1Letter", "\xE9t\xE9", 3},
                    BytesCase{"CutShortAtTheEnd", "a\xE2\x82", 3},
                    BytesCase{"BrokenOffByAnotherByte", "\xE2\x82x", 3},
                    BytesCase{"EscapesOwnBlockTyped", "\xEF\x9C\x80", 3},
                    BytesCase{"Unassigned", "\xF4\x8F\xBF\xBF", 4}),
    CaseName());
// clang-format on

// C1 controls reach the key filter as what they are: a lone byte 0x9B is
// CSI, not text.
TEST(KeyDecoder, ControlsAboveAsciiGoAsControls) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  KeyDecoder decoder;
  DecodeByte(decoder, '\x9B');
  DecodeByte(decoder, '\xC2');
  DecodeByte(decoder, '\x9D');
  EXPECT_EQ(std::wstring(decoder.ready.begin(), decoder.ready.end()), L"\x9B\x9D");
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace
