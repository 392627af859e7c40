// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// What the line editor may draw as its prompt for the adapter's partial line.
#include <gtest/gtest.h>

#include "case_name.h"
#include "editor_prompt.h"

namespace {

struct PromptCase {
  const char* name;
  std::string visible_line;
  std::string prompt;
  bool new_line;
};

class EditorPromptTest : public testing::TestWithParam<PromptCase> {};

TEST_P(EditorPromptTest, IsDrawnOnlyWhereItCoversTheSameColumns) {
  const EditorPrompt prompt = PromptFor(GetParam().visible_line);
  EXPECT_EQ(prompt.text, GetParam().prompt);
  EXPECT_EQ(prompt.new_line, GetParam().new_line);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Tails, EditorPromptTest,
    testing::Values(PromptCase{"AdaptersPrompt", ">", ">", false},
                    PromptCase{"Nothing", "", "", false},
                    PromptCase{"PrintableAscii", " !~Level 255>", " !~Level 255>", false},
                    PromptCase{"ByteAbove7F", ">\xB0", "", true},
                    PromptCase{"Utf8", ">\xC3\xA4", "", true},
                    PromptCase{"Escape", ">\x1B[31m", "", true},
                    PromptCase{"Tab", ">\t", "", true},
                    PromptCase{"Delete", ">\x7F", "", true},
                    PromptCase{"BellAtStart", "\a>", "", true},
                    PromptCase{"EveryTailByteOfTheDemo", ">\xB0\xE9\x1B\x09", "", true}),
    CaseName());
// clang-format on

}  // namespace

namespace {

struct RowCase {
  const char* name;
  EditorArea area;
  int row;
};

class CursorRowTest : public testing::TestWithParam<RowCase> {};

// The row the cursor stands on decides how far up a redraw starts: one too
// many erases a line of the answers above, one too few leaves a line behind.
TEST_P(CursorRowTest, IsTheRowTheEditorDrawsTheCursorOn) {
  EXPECT_EQ(CursorRow(GetParam().area), GetParam().row);
}

// clang-format off
const RowCase kRows[] = {
    RowCase{"Empty", {">", L"", 0, 80}, 0},
    RowCase{"ShortLine", {">", L"DMX 1 255", 9, 80}, 0},
    RowCase{"OneBeforeTheEdge", {">", std::wstring(78, L'x'), 78, 80}, 0},
    RowCase{"AFullRowWraps", {">", std::wstring(79, L'x'), 79, 80}, 1},
    RowCase{"CursorBackOnTheFirstRow", {">", std::wstring(100, L'x'), 10, 80}, 0},
    RowCase{"ThreeRows", {">", std::wstring(170, L'x'), 170, 80}, 2},
    // A character that ends on the last column stays on its row.
    RowCase{"LastColumnOfTheSecondRow", {">", std::wstring(158, L'x'), 158, 80}, 1},
    RowCase{"ControlsTakeTwo", {"", std::wstring(40, L'\x01'), 40, 80}, 1},
    RowCase{"TabToTheNextStop", {">", L"\tx", 2, 10}, 0},
#ifndef _WIN32
    RowCase{"WideCharacterDoesNotSplit", {">", L"xxxxxxxx\u4e2d", 9, 10}, 1},
#endif
    RowCase{"WidthUnknown", {">", std::wstring(500, L'x'), 500, 0}, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Lines, CursorRowTest, testing::ValuesIn(kRows), CaseName());

}  // namespace

namespace {

// The terminal's sequences are written as they are, less their padding:
// "$<50>" on the screen would be text the line does not hold.
TEST(WithoutPadding, LeavesTheSequenceAlone) {
  EXPECT_EQ(WithoutPadding("\033[J"), "\033[J");
  EXPECT_EQ(WithoutPadding("\033[J$<50>"), "\033[J");
  EXPECT_EQ(WithoutPadding("$<2*/>\033[A$<1>x"), "\033[Ax");
  EXPECT_EQ(WithoutPadding("\033[K$<5"), "\033[K");
  EXPECT_EQ(WithoutPadding(""), "");
}

}  // namespace
