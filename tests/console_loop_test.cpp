// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The console loop over the fake HID layer, with input from a memory stream.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "adapter_link.h"
#include "console_loop.h"
#include "fake_hid.h"
#include "fake_notice.h"
#include "reconnect.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File InputOf(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return File(f);
}

std::string Rest(std::FILE* f) {
  std::string rest;
  int c;
  while ((c = std::getc(f)) != EOF) rest += static_cast<char>(c);
  return rest;
}

class ConsoleLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFakeHidAndAdapter(); }
  void TearDown() override { ResetFakeHidAndAdapter(); }

  static void AddAdapter(HidCaps caps = {65, 65}) {
    FakeInterface adapter = MakeInterface("adapter", 0x0F48, 0x4201);
    adapter.caps = caps;
    g_fake_hid.interfaces.push_back(adapter);
  }
  static void Queue(const std::string& text) {
    g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport(text)});
  }

  // Runs the program over the input; returns the exit status.
  int Run(std::FILE* input) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = RunTerminal(input);
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
    return status;
  }

  std::string out_;
  std::string err_;
};

const std::string kBannerText = "\nLorund Demo (mouse click the window Close Box to quit)\n";
const std::string kNotFoundText = "\nDMX Adapter was not found!\n";

TEST_F(ConsoleLoopTest, NoAdapterShowsBannerAndMessageAndWaitsForOneLine) {
  File input = InputOf("first\nsecond\n");
  EXPECT_EQ(Run(input.get()), 0);
  EXPECT_EQ(out_, kBannerText + kNotFoundText);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(Rest(input.get()), "second\n");
  EXPECT_TRUE(g_fake_hid.writes.empty());
}

TEST_F(ConsoleLoopTest, NoAdapterAndNoInputEndsWithZero) {
  File input = InputOf("");
  EXPECT_EQ(Run(input.get()), 0);
  EXPECT_EQ(out_, kBannerText + kNotFoundText);
}

TEST_F(ConsoleLoopTest, EachLineIsOneCommandAndRepliesArePrintedWithoutEcho) {
  AddAdapter();
  Queue("DMX Adapter v1\r\n>");
  Queue("OK A\r\n>");
  Queue("OK \r\n>");
  Queue("OK B\r\n>");
  File input = InputOf("A\n\nB\r\n");
  EXPECT_EQ(Run(input.get()), 0);  // end of input
  EXPECT_EQ(out_, kBannerText + "DMX Adapter v1\r\n>OK A\r\n>OK \r\n>OK B\r\n>");
  ASSERT_EQ(g_fake_hid.writes.size(), 4u);
  EXPECT_EQ(g_fake_hid.writes[0][3], 'I');
  EXPECT_EQ(g_fake_hid.writes[1][2], 2);
  EXPECT_EQ(g_fake_hid.writes[1][3], 'A');
  EXPECT_EQ(g_fake_hid.writes[2][2], 1);  // the empty line: CR alone
  EXPECT_EQ(g_fake_hid.writes[2][3], 0x0D);
  EXPECT_EQ(g_fake_hid.writes[3][3], 'B');  // CR LF line end: same command
  EXPECT_EQ(g_fake_hid.writes[3][4], 0x0D);
}

TEST_F(ConsoleLoopTest, EndOfInputSendsNothingMore) {
  AddAdapter();
  Queue("\r\n>");
  Queue("\r\n>");
  File input = InputOf("last");  // no line feed: still a line, then the end
  EXPECT_EQ(Run(input.get()), 0);
  EXPECT_EQ(g_fake_hid.writes.size(), 2u);
}

TEST_F(ConsoleLoopTest, WriteFailureAfterTheOpeningCommandEndsWithOne) {
  AddAdapter();
  g_fake_hid.write_succeeds = false;  // also the opening "I": not noticed there
  File input = InputOf("X\nY\n");
  EXPECT_EQ(Run(input.get()), 1);
  EXPECT_EQ(out_, kBannerText);
  // The program does not end without a word.
  EXPECT_EQ(err_, "dmx-terminal: cannot write 'X' to the adapter: " + HidErrorText(19) + "\n");
  EXPECT_EQ(g_fake_hid.writes.size(), 2u);  // "I", then "X"; "Y" is never read
  EXPECT_EQ(Rest(input.get()), "Y\n");
}

TEST_F(ConsoleLoopTest, TooLongLinesAreRefusedAndTheNextLineStillWorks) {
  AddAdapter({65, 65});
  Queue("\r\n>");
  Queue("OK\r\n>");
  // 62 characters fit the line buffer but not a 65-byte report; 100 fit neither.
  File input = InputOf(std::string(62, 'a') + "\n" + std::string(100, 'b') + "\nok\n");
  EXPECT_EQ(Run(input.get()), 0);
  EXPECT_EQ(err_,
            "Command too long: at most 61 bytes fit one report\n"
            "Command too long: at most 61 bytes fit one report\n");
  ASSERT_EQ(g_fake_hid.writes.size(), 2u);
  EXPECT_EQ(g_fake_hid.writes[1][3], 'o');
}

TEST_F(ConsoleLoopTest, LineLimitIsTheLineBufferWhenReportsAreLarger) {
  AddAdapter({65, 200});
  Queue("\r\n>");
  Queue("OK\r\n>");
  File input = InputOf(std::string(80, 'a') + "\n" + std::string(79, 'b') + "\n");
  EXPECT_EQ(Run(input.get()), 0);
  EXPECT_EQ(err_, "Command too long: at most 79 bytes fit one report\n");
  ASSERT_EQ(g_fake_hid.writes.size(), 2u);
  EXPECT_EQ(g_fake_hid.writes[1][2], 80);
}

TEST_F(ConsoleLoopTest, AdapterThatCannotBeSetUpEndsWithOneBeforeReadingInput) {
  AddAdapter({65, 2});
  File input = InputOf("X\n");
  EXPECT_EQ(Run(input.get()), 1);
  EXPECT_EQ(out_, kBannerText);
  EXPECT_NE(err_.find("too small"), std::string::npos);
  EXPECT_TRUE(g_fake_hid.writes.empty());
  EXPECT_EQ(Rest(input.get()), "X\n");
}

TEST_F(ConsoleLoopTest, FailedReadShowsTheNoticeAndTheLoopGoesOn) {
  AddAdapter();
  Queue("\r\n>");
  g_fake_hid.reads.push_back({FakeRead::kFail, {}});
  Queue("OK\r\n>");
  File input = InputOf("X\nY\n");
  EXPECT_EQ(Run(input.get()), 0);
  EXPECT_EQ(g_fake_notice.shown, 1);
  EXPECT_EQ(g_fake_hid.writes.size(), 3u);
  EXPECT_EQ(out_, kBannerText + "\r\n>OK\r\n>");
}

// Lines typed before the notice appeared are sent after it, before the rest
// of the input; a line begun there is finished by the input.
TEST_F(ConsoleLoopTest, KeysTypedAheadOfTheNoticeComeBeforeTheRestOfTheInput) {
  AddAdapter();
  Queue("\r\n>");
  g_fake_hid.reads.push_back({FakeRead::kFail, {}});
  for (int i = 0; i < 3; ++i) Queue("OK\r\n>");
  g_fake_notice.typed_during_notice = "B\nC";
  File input = InputOf("A\nD\n");
  EXPECT_EQ(Run(input.get()), 0);
  ASSERT_EQ(g_fake_hid.writes.size(), 4u);
  std::string sent;
  for (const auto& report : g_fake_hid.writes) {
    sent += std::string(report.begin() + 3, report.begin() + 2 + report[2]) + "|";
  }
  EXPECT_EQ(sent, "I|A|B|CD|");
}

}  // namespace

// The adapter, serial number S, set up as at start, and a session that
// stays with it (--reconnect).
SessionSettings StayingWithAdapterS() {
  FakeInterface adapter = MakeInterface("adapter", 0x0F48, 0x4201);
  adapter.serial = "S";
  g_fake_hid.interfaces.push_back(adapter);
  ChoiceResult result = ChoiceResult::kNoneFound;
  EXPECT_TRUE(SetUpChosenAdapter({}, &result));
  EXPECT_EQ(result, ChoiceResult::kFound);
  SessionSettings settings;
  settings.explain_failures = true;
  settings.style.stay_with_adapter = true;
  settings.wanted = WantedAgain();
  return settings;
}

// --reconnect, lines from a file: a command whose write found the adapter
// gone (nothing of it delivered) is said and held; the adapter is closed,
// opened again, greeted with I, and the command goes to it before the next
// one. Nothing was lost: the status is 0.
TEST_F(ConsoleLoopTest, CommandNotWrittenToAGoneAdapterIsSentOnceItIsBack) {
  SessionSettings settings = StayingWithAdapterS();
  g_fake_hid.failing_write = 0;
  g_fake_hid.device_gone = true;
  Queue("Adapter S\r\n>");
  Queue("OK A\r\n>");
  Queue("OK B\r\n>");

  File input = InputOf("A\nB\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = RunCommandLoop(input.get(), settings);
  out_ = testing::internal::GetCapturedStdout();
  err_ = testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(out_, "Adapter S\r\n>OK A\r\n>OK B\r\n>");
  EXPECT_EQ(err_,
            "dmx-terminal: 'A' will be sent once the adapter is back; waiting for the adapter "
            "with serial number S\n"
            "dmx-terminal: the adapter is back at adapter\n");
  ASSERT_EQ(g_fake_hid.writes.size(), 4u);
  EXPECT_EQ(g_fake_hid.writes[1][3], 'I');
  EXPECT_EQ(g_fake_hid.writes[2][3], 'A');
  EXPECT_EQ(g_fake_hid.writes[3][3], 'B');
  EXPECT_EQ(g_fake_hid.closed, std::vector<std::string>{"adapter"}) << "closed before the wait";
  EXPECT_EQ(g_fake_hid.opened, (std::vector<std::string>{"adapter", "adapter"}));
  EXPECT_EQ(g_fake_notice.shown, 0);
}

namespace {

// --reconnect: an answer that the adapter's going away broke off in the
// middle of a line ends that line before the message, and shows no notice.
TEST_F(ConsoleLoopTest, AnswerBrokenOffByTheAdapterGoingAwayEndsItsLine) {
  SessionSettings settings = StayingWithAdapterS();
  g_fake_hid.device_gone = true;
  Queue("OK A: part");
  g_fake_hid.reads.push_back({FakeRead::kFail, {}});
  Queue("Adapter S\r\n>");

  settings.greet_quietly = true;
  // Both streams are captured into files of their own here; the line is
  // ended where they may meet (a terminal, a pipe).
  g_adapter_messages.errors_in_a_file_of_their_own = nullptr;
  File input = InputOf("A\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunCommandLoop(input.get(), settings), 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OK A: part");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\ndmx-terminal: the adapter went away during the answer to 'A'; waiting for the "
            "adapter with serial number S\n"
            "dmx-terminal: the adapter is back at adapter\n");
  EXPECT_EQ(g_fake_notice.shown, 0);
}

// --reconnect with a time limit: the I that greets the returning adapter is
// a command like any other, its late answer named when it is dropped.
TEST_F(ConsoleLoopTest, GreetingNotAnsweredInTimeIsNamedWhenItsAnswerComesLate) {
  SessionSettings settings = StayingWithAdapterS();
  g_fake_hid.device_gone = true;
  g_fake_hid.reads.push_back({FakeRead::kFail, {}});    // A: the adapter goes
  g_fake_hid.reads.push_back({FakeRead::kSilent, {}});  // I: not in time
  Queue("Adapter S\r\n>");                              // its answer, late
  Queue("OK B\r\n>");

  settings.style.timeout_ms = 100;
  File input = InputOf("A\nB\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunCommandLoop(input.get(), settings), 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OK B\r\n>");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dmx-terminal: the adapter went away during the answer to 'A'; waiting for the "
            "adapter with serial number S\n"
            "dmx-terminal: the adapter is back at adapter\n"
            "dmx-terminal: no complete answer to 'I' within 0.1 s\n"
            "dmx-terminal: the answer to 'I' came after its time limit and was dropped\n");
}

// Where the platform tells of changes, the wait lists the interfaces on a
// change only; without a time limit it waits on, with one it ends there.
// Where it tells of none, it lists them every 200 ms.
TEST_F(ConsoleLoopTest, WaitListsOnlyOnAChangeAndEndsAtItsLimit) {
  // A platform that tells of changes: a wait without input only asks
  // whether it has the descriptor; it never polls it.
  g_fake_hid.change_descriptor = 99;
  g_fake_hid.interfaces_changed = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForAdapter({"S", "", ""}, 1000, nullptr), WaitEnd::kTimedOut);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  EXPECT_EQ(g_fake_hid.list_calls, 1) << "listed once, at the start";

  g_fake_hid.list_calls = 0;
  g_fake_hid.interfaces_changed = true;
  EXPECT_EQ(WaitForAdapter({"S", "", ""}, 1000, nullptr), WaitEnd::kTimedOut);
  EXPECT_GE(g_fake_hid.list_calls, 4) << "listed on every change";

  g_fake_hid.list_calls = 0;
  g_fake_hid.change_descriptor = -1;
  g_fake_hid.interfaces_changed = false;
  EXPECT_EQ(WaitForAdapter({"S", "", ""}, 1000, nullptr), WaitEnd::kTimedOut);
  EXPECT_GE(g_fake_hid.list_calls, 4) << "listed every 200 ms where no change is told";
  EXPECT_LE(g_fake_hid.list_calls, 7);
}

// An adapter found but refused (a node whose permissions udev has yet to
// set) is tried again without a word; refused for longer than a few
// seconds, the reason is said once, and the wait goes on.
TEST_F(ConsoleLoopTest, RefusedAdapterIsTriedAgainThenSaidOnce) {
  FakeInterface adapter = MakeInterface("adapter", 0x0F48, 0x4201);
  adapter.serial = "S";
  adapter.refused_opens = 2;
  g_fake_hid.interfaces.push_back(adapter);
  testing::internal::CaptureStderr();
  EXPECT_EQ(WaitForAdapter({"S", "", ""}, 5000, nullptr), WaitEnd::kArrived);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "refused for a moment";
  CloseAdapter();

  g_fake_hid.interfaces[0].openable = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(WaitForAdapter({"S", "", ""}, 4500, nullptr), WaitEnd::kTimedOut);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cannot open adapter"), std::string::npos) << said;
  EXPECT_EQ(said.find("cannot open"), said.rfind("cannot open")) << "said once: " << said;
}

}  // namespace
