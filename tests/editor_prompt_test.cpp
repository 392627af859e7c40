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
