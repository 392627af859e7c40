// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Reading command lines.
#include <gtest/gtest.h>

#include "case_name.h"

#include <cstdio>
#include <string>
#include <vector>

#include "line_reader.h"

namespace {

struct Step {
  LineStatus status;
  std::string line;  // the buffer's text after the call
};

struct LineCase {
  const char* name;
  std::string input;
  std::vector<Step> steps;
  std::string typed_ahead = "";  // read before the stream
};

class LineReaderTest : public testing::TestWithParam<LineCase> {};

// From a file (read through its descriptor on POSIX) and, where there is
// one, from a stream in memory, which has no descriptor.
TEST_P(LineReaderTest, ReadsLinesAsTyped) {
  const LineCase& c = GetParam();
  std::vector<std::FILE*> streams = {std::tmpfile()};
  std::fwrite(c.input.data(), 1, c.input.size(), streams[0]);
  std::rewind(streams[0]);
#ifndef _WIN32
  std::string memory = c.input;
  if (!memory.empty()) streams.push_back(fmemopen(memory.data(), memory.size(), "r"));
#endif
  for (std::FILE* in : streams) {
    ASSERT_NE(in, nullptr);
    SCOPED_TRACE(in == streams[0] ? "file" : "memory");
    LineInput input;
    input.stream = in;
    input.typed_ahead = c.typed_ahead;
    char line[80];
    std::snprintf(line, sizeof line, "previous");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(ReadLine(input, line), c.steps[i].status) << "step " << i;
      EXPECT_EQ(std::string(line), c.steps[i].line) << "step " << i;
    }
  }
  for (std::FILE* in : streams) std::fclose(in);
}

const std::string k79(79, 'x');
const std::string k80(80, 'y');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, LineReaderTest,
    testing::Values(
        LineCase{"TwoLines", "abc\nd\n", {{LineStatus::kLine, "abc"}, {LineStatus::kLine, "d"},
                                          {LineStatus::kEnd, "d"}}},
        LineCase{"EndAtStartKeepsTheBuffer", "", {{LineStatus::kEnd, "previous"}}},
        LineCase{"EndMidLineIsStillALine", "abc", {{LineStatus::kLine, "abc"},
                                                    {LineStatus::kEnd, "abc"}}},
        LineCase{"EmptyLine", "\n", {{LineStatus::kLine, ""}, {LineStatus::kEnd, ""}}},
        LineCase{"CrLfLikeLf", "abc\r\n\r\n", {{LineStatus::kLine, "abc"}, {LineStatus::kLine, ""}}},
        // A CR alone ends a line too, so one line never holds two commands.
        LineCase{"CrAloneEndsALine", "a\rb\n\r\r\n",
                 {{LineStatus::kLine, "a"}, {LineStatus::kLine, "b"}, {LineStatus::kLine, ""},
                  {LineStatus::kLine, ""}, {LineStatus::kEnd, ""}}},
        // Only the LF right after a CR belongs to it: a second LF is an
        // empty line.
        LineCase{"LfAfterCrLfIsAnEmptyLine", "a\rb\n\nc\n",
                 {{LineStatus::kLine, "a"}, {LineStatus::kLine, "b"}, {LineStatus::kLine, ""},
                  {LineStatus::kLine, "c"}, {LineStatus::kEnd, "c"}}},
        LineCase{"CrAtEndOfInputEndsTheLine", "abc\r", {{LineStatus::kLine, "abc"},
                                                         {LineStatus::kEnd, "abc"}}},
        // The LF of a CR LF may come in a later read: still one line end.
        LineCase{"CrLfAcrossTypedAheadAndStream", "\nnext\n",
                 {{LineStatus::kLine, "sent"}, {LineStatus::kLine, "next"}}, "sent\r"},
        // Typed-ahead keys come first; a line begun there goes on in the stream.
        LineCase{"TypedAheadComesFirst", "xt\nlast\n",
                 {{LineStatus::kLine, "one"}, {LineStatus::kLine, "next"},
                  {LineStatus::kLine, "last"}, {LineStatus::kEnd, "last"}},
                 "one\nne"},
        LineCase{"LongestLine", k79 + "\n", {{LineStatus::kLine, k79}}},
        LineCase{"LongestLineWithCrLf", k79 + "\r\n", {{LineStatus::kLine, k79}}},
        LineCase{"LongestLineAtEnd", k79, {{LineStatus::kLine, k79}}},
        LineCase{"TooLongIsDroppedWhole", k80 + "\nok\n", {{LineStatus::kTooLong, ""},
                                                          {LineStatus::kLine, "ok"}}},
        LineCase{"LongestLineWithCr", k79 + "\rz\n", {{LineStatus::kLine, k79},
                                                       {LineStatus::kLine, "z"}}},
        LineCase{"TooLongAtEndOfInput", k80 + k80, {{LineStatus::kTooLong, ""},
                                                   {LineStatus::kEnd, ""}}}),
    CaseName());
// clang-format on

}  // namespace
