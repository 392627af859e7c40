// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The command exchange against a hand-filled adapter state and a fake device.
#include <gtest/gtest.h>

#include "case_name.h"

#include <string>
#include <vector>

#include "adapter_link.h"
#include "fake_hid.h"
#include "fake_notice.h"
#include "report_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakeHidAndAdapter();
    ConnectByHand(65, 65);
  }
  void TearDown() override { ResetFakeHidAndAdapter(); }

  static void Queue(const Bytes& report) {
    g_fake_hid.reads.push_back({FakeRead::kReport, report});
  }

  // Runs ReadReply and returns what it printed.
  static std::string ReadPrinted(int* status) {
    testing::internal::CaptureStdout();
    *status = ReadReply();
    return testing::internal::GetCapturedStdout();
  }
};

Bytes CommandBytes(std::string_view text, std::size_t length) {
  Bytes expected(length, 0);
  expected[1] = 0x30;
  expected[2] = static_cast<std::uint8_t>(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i)
    expected[3 + i] = static_cast<std::uint8_t>(text[i]);
  expected[3 + text.size()] = 0x0D;
  return expected;
}

// --- Command reports -------------------------------------------------------

TEST_F(ExchangeTest, OpeningCommandIsExactlyOneZeroPaddedReport) {
  Queue(ReplyReport("\r\n>"));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(SendCommand("I"));
  testing::internal::GetCapturedStdout();

  ASSERT_EQ(g_fake_hid.writes.size(), 1u);
  const Bytes& sent = g_fake_hid.writes[0];
  ASSERT_EQ(sent.size(), 65u);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 5), (Bytes{0x00, 0x30, 0x02, 0x49, 0x0D}));
  EXPECT_EQ(sent, CommandBytes("I", 65));
}

struct CommandCase {
  const char* name;
  std::uint16_t output_length;
  std::string text;
};

class CommandReportTest : public ExchangeTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandReportTest, LayoutIsHeaderTextCrThenZeros) {
  const CommandCase& c = GetParam();
  ResetFakeHidAndAdapter();
  ConnectByHand(65, c.output_length);
  Queue(ReplyReport("\r\n>"));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(SendCommand(c.text));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(g_fake_hid.writes.size(), 1u);
  EXPECT_EQ(g_fake_hid.writes[0], CommandBytes(c.text, c.output_length));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandReportTest,
    testing::Values(CommandCase{"EmptyLineIsCrAlone", 65, ""},
                    CommandCase{"LongestTextFor65", 65, std::string(61, 'A')},
                    CommandCase{"LongestTextForSmallReport", 8, "abcd"},
                    CommandCase{"SmallestUsableReport", 5, "x"},
                    CommandCase{"LongestTextForBigReportIsCountLimited", 300, std::string(254, 'c')}),
    CaseName());
// clang-format on

TEST_F(ExchangeTest, EmptyLineGivesCountOneAndCr) {
  Queue(ReplyReport("\r\n>"));
  testing::internal::CaptureStdout();
  SendCommand("");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(g_fake_hid.writes.size(), 1u);
  EXPECT_EQ(Bytes(g_fake_hid.writes[0].begin(), g_fake_hid.writes[0].begin() + 4),
            (Bytes{0x00, 0x30, 0x01, 0x0D}));
}

TEST_F(ExchangeTest, LongestTextPutsItsNulInTheExtraByte) {
  Queue(ReplyReport("\r\n>"));
  g_adapter.output_report.assign(66, 0xAA);
  testing::internal::CaptureStdout();
  SendCommand(std::string(61, 'A'));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_adapter.output_report[64], 0x0D);
  EXPECT_EQ(g_adapter.output_report[65], 0x00);
}

struct TooLongCase {
  const char* name;
  std::uint16_t output_length;
  std::size_t text_length;
  std::size_t limit;
};

class TooLongTest : public ExchangeTest, public testing::WithParamInterface<TooLongCase> {};

TEST_P(TooLongTest, NothingIsSentAndTheLimitIsNamed) {
  const TooLongCase& c = GetParam();
  ResetFakeHidAndAdapter();
  ConnectByHand(65, c.output_length);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(SendCommand(std::string(c.text_length, 'x')));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g_fake_hid.writes.empty());
  EXPECT_EQ(g_fake_hid.read_calls, 0);
  EXPECT_EQ(err,
            "Command too long: at most " + std::to_string(c.limit) + " bytes fit one report\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Commands, TooLongTest,
                         testing::Values(TooLongCase{"OneOverFor65", 65, 62, 61},
                                         TooLongCase{"OneOverForSmallReport", 8, 5, 4},
                                         TooLongCase{"CountByteWouldWrap", 400, 255, 254}),
                         CaseName());
// clang-format on

TEST(CommandReportFormat, RefusesBuffersThatDoNotCoverTheReport) {
  Bytes report(65, 0xAA);  // no room for the NUL beyond a 65-byte report
  EXPECT_FALSE(BuildCommandReport(report, 65, "I"));
  EXPECT_EQ(report, Bytes(65, 0xAA));
  Bytes tiny(5, 0xAA);
  EXPECT_FALSE(BuildCommandReport(tiny, 4, ""));
}

// --- Write and connection failures ----------------------------------------

TEST_F(ExchangeTest, FailedWriteGivesFalseWithNoReadAndNoMessage) {
  g_fake_hid.write_succeeds = false;
  Queue(ReplyReport("\r\n>"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SendCommand("X"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(g_fake_hid.read_calls, 0);
  EXPECT_EQ(g_fake_notice.shown, 0);
}

TEST_F(ExchangeTest, NotConnectedTouchesNothing) {
  g_adapter.connected = false;
  g_adapter.output_report.assign(66, 0xAA);
  EXPECT_TRUE(SendCommand("X"));
  EXPECT_TRUE(g_fake_hid.writes.empty());
  EXPECT_EQ(g_fake_hid.read_calls, 0);
  EXPECT_EQ(g_adapter.output_report, Bytes(66, 0xAA));
}

// SendCommand checks for itself that a reply can be read before it writes:
// a state whose input report cannot hold a reply header sends nothing.
class InputTooSmallTest : public ExchangeTest, public testing::WithParamInterface<std::uint16_t> {};

TEST_P(InputTooSmallTest, NothingIsWritten) {
  ResetFakeHidAndAdapter();
  ConnectByHand(GetParam(), 65);
  EXPECT_FALSE(SendCommand("X"));
  EXPECT_TRUE(g_fake_hid.writes.empty());
  EXPECT_EQ(g_fake_hid.read_calls, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Commands, InputTooSmallTest, testing::Values(0, 3),
                         [](const testing::TestParamInfo<std::uint16_t>& param) {
                           return "InputLength" + std::to_string(param.param);
                         });
// clang-format on

TEST_F(ExchangeTest, NoBuffersMeansTheCommandCannotBeWritten) {
  g_adapter.output_report.clear();
  g_adapter.input_report.clear();
  EXPECT_FALSE(SendCommand("X"));
  EXPECT_TRUE(g_fake_hid.writes.empty());
  EXPECT_EQ(CommandCapacity(), 0u);
}

// --- Replies ---------------------------------------------------------------

TEST_F(ExchangeTest, ReplyOverThreeReportsIsPrintedBackToBack) {
  Queue(ReplyReport("DMX adapter"));
  Queue(ReplyReport(" v1.0\r\n"));
  Queue(ReplyReport("ready\r\n>"));
  Queue(ReplyReport("never read"));
  int status = 9;
  EXPECT_EQ(ReadPrinted(&status), "DMX adapter v1.0\r\nready\r\n>");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_fake_hid.read_calls, 3);
}

TEST_F(ExchangeTest, PromptFollowedByMoreTextPrintsAllOfIt) {
  Queue(ReplyReport("ok\r\n> and more"));
  int status = 9;
  EXPECT_EQ(ReadPrinted(&status), "ok\r\n> and more");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_fake_hid.read_calls, 1);
}

struct SplitCase {
  const char* name;
  std::vector<std::string> texts;  // reports up to and including the one completing the prompt
};

class SplitPromptTest : public ExchangeTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(SplitPromptTest, PromptAcrossReportsEndsTheReply) {
  std::string all;
  for (const std::string& text : GetParam().texts) {
    Queue(ReplyReport(text));
    all += text;
  }
  Queue(ReplyReport("never read"));
  int status = 9;
  EXPECT_EQ(ReadPrinted(&status), all);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_fake_hid.read_calls, static_cast<int>(GetParam().texts.size()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Replies, SplitPromptTest,
    testing::Values(SplitCase{"CrLfThenGreaterThan", {"done\r\n", ">"}},
                    SplitCase{"CrThenLfGreaterThan", {"done\r", "\n>"}},
                    SplitCase{"OneCharacterPerReport", {"\r", "\n", ">"}},
                    SplitCase{"EmptyReportBetweenHalves", {"done\r\n", "", ">"}}),
    CaseName());
// clang-format on

TEST_F(ExchangeTest, ThingsThatOnlyLookLikeASplitPromptDoNotEndTheReply) {
  Queue(ReplyReport("a\r\n"));
  Queue(ReplyReport("x>"));  // > not directly after CR LF
  Queue(ReplyReport("\n\r"));
  Queue(ReplyReport(">"));  // LF CR > is not the prompt
  Queue(ReplyReport("\r\n>"));
  int status = 9;
  EXPECT_EQ(ReadPrinted(&status), "a\r\nx>\n\r>\r\n>");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_fake_hid.read_calls, 5);
}

TEST_F(ExchangeTest, CountZeroPrintsNothingAndDoesNotEndTheReply) {
  Queue(ReplyReport("\r\n>junk", 65, 0));
  Queue(ReplyReport("\r\n>"));
  int status = 9;
  EXPECT_EQ(ReadPrinted(&status), "\r\n>");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_fake_hid.read_calls, 2);
}

TEST_F(ExchangeTest, NulEndsWhatIsPrintedAndSearched) {
  Queue(ReplyReport(std::string("ab\0\r\n>", 6)));
  Queue(ReplyReport("cd\r\n>"));
  int status = 9;
  EXPECT_EQ(ReadPrinted(&status), "abcd\r\n>");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_fake_hid.read_calls, 2);
}

TEST_F(ExchangeTest, TextIsPrintedByteForByte) {
  const std::string raw = "\x01\x7f\xff\xfe\t\r\n%s%n\r\n>";
  Queue(ReplyReport(raw));
  int status = 9;
  EXPECT_EQ(ReadPrinted(&status), raw);
  EXPECT_EQ(status, 0);
}

struct CountCase {
  const char* name;
  std::uint16_t input_length;
  Bytes delivered;  // what the device hands over
  std::string printed;
};

class CountBeyondReportTest : public ExchangeTest, public testing::WithParamInterface<CountCase> {};

TEST_P(CountBeyondReportTest, CountIsLimitedToTheBytesThatArrived) {
  const CountCase& c = GetParam();
  ResetFakeHidAndAdapter();
  ConnectByHand(c.input_length, 65);
  // Guard bytes after the report and its NUL byte, as far as a count of 255
  // could reach: none may be written. (Beyond them the sanitizer build watches.)
  constexpr std::size_t kGuard = 3 + 255;
  g_adapter.input_report.assign(c.input_length + 1u + kGuard, 0xAA);
  Queue(c.delivered);
  Queue(ReplyReport("\r\n>", c.input_length));
  int status = 9;
  EXPECT_EQ(ReadPrinted(&status), c.printed + "\r\n>");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Bytes(g_adapter.input_report.end() - kGuard, g_adapter.input_report.end()),
            Bytes(kGuard, 0xAA));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Replies, CountBeyondReportTest,
    testing::Values(
        // n = 255 in an 8-byte report: only its five text bytes are there.
        CountCase{"CountBeyondReportLength", 8, {0, 0, 255, 'a', 'b', 'c', 'd', 'e'}, "abcde"},
        // A short delivery: n = 50, but only two text bytes arrived.
        CountCase{"CountBeyondShortDelivery", 65, {0, 0, 50, 'h', 'i'}, "hi"},
        // Fewer bytes than the header: no text at all.
        CountCase{"DeliveryShorterThanHeader", 65, {0, 0}, ""}),
    CaseName());
// clang-format on

// What the cursor stands after once a reply is printed: the line editor
// draws it as its prompt.
struct TailCase {
  const char* name;
  std::vector<FakeRead> reads;
  std::string tail;
};

// Reads that leave a partial line of length characters after a line end,
// spread over reports of 62 characters, then a read that delivers nothing.
std::vector<FakeRead> PartialLine(std::size_t length) {
  std::vector<FakeRead> reads{{FakeRead::kReport, ReplyReport("line\r\n")}};
  for (std::size_t sent = 0; sent < length; sent += 62) {
    reads.push_back({FakeRead::kReport,
                     ReplyReport(std::string(std::min<std::size_t>(62, length - sent), 't'))});
  }
  reads.push_back({FakeRead::kNothing, {}});
  return reads;
}

class ReplyTailTest : public ExchangeTest, public testing::WithParamInterface<TailCase> {};

TEST_P(ReplyTailTest, IsTheTextAfterTheLastLineEnd) {
  g_fake_hid.reads.assign(GetParam().reads.begin(), GetParam().reads.end());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(SendCommand("X"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReplyTail(), GetParam().tail);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTailTest,
    testing::Values(
        TailCase{"Prompt", {{FakeRead::kReport, ReplyReport("OK X\r\n>")}}, ">"},
        TailCase{"AcrossReports",
                 {{FakeRead::kReport, ReplyReport("line\r\nab")},
                  {FakeRead::kReport, ReplyReport("c\r")},
                  {FakeRead::kReport, ReplyReport("\n>")}},
                 ">"},
        TailCase{"PartialLineBeforeAnEmptyRead",
                 {{FakeRead::kReport, ReplyReport("a\r\nab")},
                  {FakeRead::kReport, ReplyReport("cd")},
                  {FakeRead::kNothing, {}}},
                 "abcd"},
        TailCase{"NoticeLeavesAFreshLine",
                 {{FakeRead::kReport, ReplyReport("partial")}, {FakeRead::kFail, {}}},
                 ""},
        // A bare CR also returns the cursor to the start of the line.
        TailCase{"BareCarriageReturnEndsTheLine",
                 {{FakeRead::kReport, ReplyReport("abc\rdef")}, {FakeRead::kNothing, {}}},
                 "def"},
        // A line cut off mid-way is kept up to 256 characters, over several
        // reports, and forgotten beyond: too long to be a prompt.
        TailCase{"PartialLineOf5Characters",
                 {{FakeRead::kReport, ReplyReport("x\r\nabcde")}, {FakeRead::kNothing, {}}},
                 "abcde"},
        TailCase{"PartialLineOf256Characters", PartialLine(256), std::string(256, 't')},
        TailCase{"PartialLineOf257Characters", PartialLine(257), ""}),
    CaseName());
// clang-format on

// A refused command's message ends the line the cursor stood on.
TEST_F(ExchangeTest, RefusalLeavesNoTail) {
  Queue(ReplyReport("OK\r\n>"));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(SendCommand("X"));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(ReplyTail(), ">");
  testing::internal::CaptureStderr();
  ShowCommandTooLong(61);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReplyTail(), "");
}

TEST_F(ExchangeTest, ZeroByteReadGivesMinusOneSilently) {
  g_fake_hid.reads.push_back({FakeRead::kNothing, {}});
  testing::internal::CaptureStdout();
  EXPECT_TRUE(SendCommand("X"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(g_fake_notice.shown, 0);

  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("partial ")});
  g_fake_hid.reads.push_back({FakeRead::kNothing, {}});
  int status = 9;
  EXPECT_EQ(ReadPrinted(&status), "partial ");
  EXPECT_EQ(status, -1);
}

TEST_F(ExchangeTest, FailedReadShowsTheNoticeAndTheLoopGoesOn) {
  g_fake_hid.reads.push_back({FakeRead::kFail, {}});
  testing::internal::CaptureStdout();
  EXPECT_TRUE(SendCommand("X"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(g_fake_notice.shown, 1);
  EXPECT_EQ(g_fake_notice.last, "Error: USB Comm error");

  g_fake_hid.reads.push_back({FakeRead::kFail, {}});
  int status = 9;
  ReadPrinted(&status);
  EXPECT_EQ(status, 1);
}

// --- The prompt search on its own -------------------------------------------

constexpr std::size_t kNoPrompt = std::string_view::npos;

struct PromptCase {
  std::string carried;
  std::string text;
  std::size_t mark;  // where in text the prompt's ">" stands, or kNoPrompt
};

class PromptMarkAtTest : public testing::TestWithParam<PromptCase> {};

TEST_P(PromptMarkAtTest, FindsTheMarkThatCompletesThePrompt) {
  EXPECT_EQ(PromptMarkAt(GetParam().carried, GetParam().text), GetParam().mark);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Prompt, PromptMarkAtTest,
                         testing::Values(PromptCase{"", "\r\n>", 2},
                                         PromptCase{"", "abc\r\n>def", 5},
                                         PromptCase{"", "\r\n>a\r\n>", 2},
                                         PromptCase{"\r\n", ">", 0},
                                         PromptCase{"x\r", "\n>", 1},
                                         PromptCase{"\r\n", ">tail", 0},
                                         PromptCase{"", "\r\n", kNoPrompt},
                                         PromptCase{"\r", "\n", kNoPrompt},
                                         PromptCase{"\n\r", ">", kNoPrompt},
                                         PromptCase{"\r\n", "x>", kNoPrompt},
                                         PromptCase{"\r\n", "", kNoPrompt},
                                         PromptCase{"", ">", kNoPrompt}));
// clang-format on

TEST(CarryOver, KeepsTheLastTwoCharactersAcrossShortTexts) {
  char buffer[2];
  std::string_view carried;
  carried = CarryOver(carried, "hello\r", buffer);
  EXPECT_EQ(carried, "o\r");
  carried = CarryOver(carried, "", buffer);
  EXPECT_EQ(carried, "o\r");
  carried = CarryOver(carried, "\n", buffer);
  EXPECT_EQ(carried, "\r\n");
  carried = CarryOver("", "a", buffer);
  EXPECT_EQ(carried, "a");
}

struct MarkCase {
  const char* name;
  std::vector<std::string> texts;  // one reply report each
  std::string printed;
};

void PrintTo(const MarkCase& c, std::ostream* out) { *out << c.name; }

class PromptMarkTest : public ExchangeTest, public testing::WithParamInterface<MarkCase> {};

// One-shot commands print each answer up to the CR LF before the adapter's
// closing ">", wherever the prompt falls, and nothing after it.
TEST_P(PromptMarkTest, AnswerIsPrintedWithoutTheClosingMark) {
  for (const std::string& text : GetParam().texts) Queue(ReplyReport(text));
  ExchangeStyle one_shot;
  one_shot.answer_only = true;
  testing::internal::CaptureStdout();
  const ExchangeResult result = ReadAnswer(one_shot);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().printed);
  EXPECT_EQ(result.end, ExchangeEnd::kAnswered);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Marks, PromptMarkTest,
    testing::Values(MarkCase{"WholePrompt", {"OK 1\r\n>"}, "OK 1\r\n"},
                    MarkCase{"OverReports", {"Line 1\r\n", "Line 2\r\n>"}, "Line 1\r\nLine 2\r\n"},
                    MarkCase{"SplitAfterCrLf", {"OK\r\n", ">"}, "OK\r\n"},
                    MarkCase{"SplitAfterCr", {"OK\r", "\n>"}, "OK\r\n"},
                    MarkCase{"BytesAfterTheMark", {"OK\r\n>\xB0\x1B"}, "OK\r\n"},
                    MarkCase{"EarlierMarkIsText", {"a > b\r\n>"}, "a > b\r\n"}),
    CaseName());
// clang-format on

// How an exchange ended is what it hands back, with the platform's reason,
// and a failed read shows the notice only where the style asks for it.
struct EndCase {
  const char* name;
  std::vector<FakeRead> reads;
  int timeout_ms;
  ExchangeEnd end;
  int error;
  std::string printed;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ExchangeEndTest : public ExchangeTest, public testing::WithParamInterface<EndCase> {};

TEST_P(ExchangeEndTest, SaysHowTheExchangeEnded) {
  for (const bool notice : {true, false}) {
    SetUp();
    g_fake_hid.read_error = 5;  // EIO
    for (const FakeRead& read : GetParam().reads) g_fake_hid.reads.push_back(read);
    ExchangeStyle style;
    style.timeout_ms = GetParam().timeout_ms;
    style.notice_on_read_failure = notice;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const ExchangeResult result = ExchangeCommand("X", style);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().printed);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.end, GetParam().end);
    EXPECT_EQ(result.error, GetParam().error);
    const bool failed_read = GetParam().end == ExchangeEnd::kReadFailed;
    EXPECT_EQ(g_fake_notice.shown, notice && failed_read ? 1 : 0) << "notice " << notice;
  }
}

const FakeRead kSilence{FakeRead::kSilent, {}};
const FakeRead kFailure{FakeRead::kFail, {}};
const FakeRead kNothing{FakeRead::kNothing, {}};
FakeRead Report(std::string_view text) { return {FakeRead::kReport, ReplyReport(text)}; }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Ends, ExchangeEndTest,
    testing::Values(
        EndCase{"Answered", {Report("OK\r\n>")}, -1, ExchangeEnd::kAnswered, 0, "OK\r\n>"},
        EndCase{"EndedEarly", {Report("part"), kNothing}, -1, ExchangeEnd::kEndedEarly, 0, "part"},
        EndCase{"ReadFailed", {Report("part"), kFailure}, -1, ExchangeEnd::kReadFailed, 5, "part"},
        EndCase{"TimedOut", {Report("part"), kSilence}, 1000, ExchangeEnd::kTimedOut, 0, "part"}),
    CaseName());
// clang-format on

TEST_F(ExchangeTest, FailedWriteHandsBackTheReasonAndReadsNothing) {
  g_fake_hid.write_succeeds = false;
  g_fake_hid.write_error = 19;
  Queue(ReplyReport("OK\r\n>"));
  const ExchangeResult result = ExchangeCommand("X", ExchangeStyle{});
  EXPECT_EQ(result.end, ExchangeEnd::kWriteFailed);
  EXPECT_EQ(result.error, 19);
  EXPECT_EQ(g_fake_hid.read_calls, 0);
}

TEST_F(ExchangeTest, CommandTooLongIsNotSent) {
  testing::internal::CaptureStderr();
  const ExchangeResult result = ExchangeCommand(std::string(62, 'x'), ExchangeStyle{});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.end, ExchangeEnd::kNotSent);
  EXPECT_TRUE(g_fake_hid.writes.empty());
}

// With a time limit, each read waits only for what is left of it, and an
// answer that does not complete in time ends the wait; writes are bounded
// by the same limit.
TEST_F(ExchangeTest, AnswerNotCompleteInTimeEndsTheWait) {
  ExchangeStyle limited;
  limited.timeout_ms = 5000;
  Queue(ReplyReport("part of an answer"));
  g_fake_hid.reads.push_back(kSilence);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExchangeCommand("X", limited).end, ExchangeEnd::kTimedOut);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "part of an answer");
  ASSERT_EQ(g_fake_hid.write_limits.size(), 1u);
  EXPECT_GE(g_fake_hid.write_limits[0], 4900);
  EXPECT_LE(g_fake_hid.write_limits[0], 5000);
  ASSERT_EQ(g_fake_hid.read_limits.size(), 2u);
  for (const int limit : g_fake_hid.read_limits) {
    EXPECT_GE(limit, 0);
    EXPECT_LE(limit, 5000);
  }
}

// The limit runs from the command to the prompt: what a slow write took of
// it is no longer the answer's (Windows waits on a write as on a read).
TEST_F(ExchangeTest, TimeLimitCoversTheWriteAndTheAnswer) {
  ExchangeStyle limited;
  limited.timeout_ms = 300;
  g_fake_hid.write_delay_ms = 200;
  g_fake_hid.reads.push_back(kSilence);
  EXPECT_EQ(ExchangeCommand("X", limited).end, ExchangeEnd::kTimedOut);
  ASSERT_EQ(g_fake_hid.write_limits.size(), 1u);
  EXPECT_GE(g_fake_hid.write_limits[0], 250);
  EXPECT_LE(g_fake_hid.write_limits[0], 300);
  ASSERT_EQ(g_fake_hid.read_limits.size(), 1u);
  EXPECT_LE(g_fake_hid.read_limits[0], 100) << "the read got the whole limit again";
}

// The limit is for the whole answer, not for each report: an adapter whose
// reports each come within the limit, but not all of them, is not waited on
// past it.
TEST_F(ExchangeTest, TimeLimitCoversTheWholeAnswer) {
  ExchangeStyle limited;
  limited.timeout_ms = 300;
  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("first "), 200});
  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("second\r\n>"), 200});
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadAnswer(limited).end, ExchangeEnd::kTimedOut);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first ");
  ASSERT_EQ(g_fake_hid.read_limits.size(), 2u);
  EXPECT_LE(g_fake_hid.read_limits[1], 100) << "the second read got more than was left";
}

// What arrives of an answer after it was given up is not taken for the next
// command's answer: it is dropped before the next command is sent, up to
// its prompt, and the result says so.
TEST_F(ExchangeTest, LateRestOfAnAnswerIsDroppedBeforeTheNextCommand) {
  ExchangeStyle limited;
  limited.timeout_ms = 1000;
  Queue(ReplyReport("slow "));
  g_fake_hid.reads.push_back(kSilence);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExchangeCommand("W", limited).end, ExchangeEnd::kTimedOut);
  testing::internal::GetCapturedStdout();

  Queue(ReplyReport("late rest\r\n"));
  Queue(ReplyReport(">"));
  Queue(ReplyReport("OK X\r\n>"));
  testing::internal::CaptureStdout();
  const ExchangeResult result = ExchangeCommand("X", limited);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OK X\r\n>");
  EXPECT_EQ(result.end, ExchangeEnd::kAnswered);
  EXPECT_TRUE(result.dropped_late_answer);
  ASSERT_EQ(g_fake_hid.writes.size(), 2u);
  // The two dropped reports were taken without waiting.
  ASSERT_EQ(g_fake_hid.read_limits.size(), 5u);
  EXPECT_EQ(g_fake_hid.read_limits[2], 0);
  EXPECT_EQ(g_fake_hid.read_limits[3], 0);

  // Nothing late is waiting: nothing is dropped, and the next answer is read.
  Queue(ReplyReport("OK Y\r\n>"));
  testing::internal::CaptureStdout();
  const ExchangeResult next = ExchangeCommand("Y", limited);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OK Y\r\n>");
  EXPECT_FALSE(next.dropped_late_answer);
}

// Without a time limit the reads and the write are the plain blocking ones.
TEST_F(ExchangeTest, WithoutATimeLimitReadsWaitAsLongAsItTakes) {
  Queue(ReplyReport("OK\r\n>"));
  EXPECT_TRUE(SendCommand("X"));
  EXPECT_EQ(g_fake_hid.read_limits, std::vector<int>{-1});
  EXPECT_TRUE(g_fake_hid.write_limits.empty());
}

// An answer that is not shown (--quiet's opening I) leaves nothing on the
// cursor's line for the editor to redraw as its prompt.
TEST_F(ExchangeTest, HiddenAnswerLeavesNoTail) {
  Queue(ReplyReport("OK\r\n>"));
  ExchangeStyle hidden;
  hidden.show_answer = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExchangeCommand("I", hidden).end, ExchangeEnd::kAnswered);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReplyTail(), "");
}

}  // namespace

// A write or read that fails because the adapter went away is told apart
// only where the style stays with the adapter; such a read shows no notice
// (the caller says the adapter is gone). Any other failure is as before.
struct GoneCase {
  const char* name;
  bool stay_with_adapter;
  bool device_gone;
  bool write_fails;  // else the read fails
  bool adapter_gone;
  int notices;
};

void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.name; }

class AdapterGoneTest : public ExchangeTest, public testing::WithParamInterface<GoneCase> {};

TEST_P(AdapterGoneTest, IsToldWhereTheStyleAsks) {
  const GoneCase& c = GetParam();
  g_fake_hid.device_gone = c.device_gone;
  g_fake_hid.write_succeeds = !c.write_fails;
  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("part")});
  g_fake_hid.reads.push_back({FakeRead::kFail, {}});
  ExchangeStyle style;
  style.stay_with_adapter = c.stay_with_adapter;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const ExchangeResult result = ExchangeCommand("X", style);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.end, c.write_fails ? ExchangeEnd::kWriteFailed : ExchangeEnd::kReadFailed);
  EXPECT_EQ(result.adapter_gone, c.adapter_gone);
  EXPECT_EQ(g_fake_notice.shown, c.notices);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Gone, AdapterGoneTest,
    testing::Values(
        GoneCase{"ReadOfAGoneAdapter", true, true, false, true, 0},
        GoneCase{"WriteToAGoneAdapter", true, true, true, true, 0},
        GoneCase{"ReadFailingOtherwise", true, false, false, false, 1},
        GoneCase{"WriteFailingOtherwise", true, false, true, false, 0},
        GoneCase{"ReadWithoutStaying", false, true, false, false, 1},
        GoneCase{"WriteWithoutStaying", false, true, true, false, 0}),
    CaseName());
// clang-format on
