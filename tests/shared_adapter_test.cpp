// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// One adapter, several programs: the platform gives each open handle a copy
// of every report, so an exchange holds the adapter and drops what its
// handle had queued before it writes. Over the fake HID layer, whose queue
// stands for the copies of another program's answers and whose hold for
// another program's exchange.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "adapter_link.h"
#include "case_name.h"
#include "fake_hid.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kBusyLine =
    "dmx-terminal: another program is using the adapter; waiting until it is done\n";

class SharedAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakeHidAndAdapter();
    ConnectByHand(65, 65);
  }
  void TearDown() override { ResetFakeHidAndAdapter(); }
};

FakeRead Report(std::string_view text) { return {FakeRead::kReport, ReplyReport(text)}; }

// Another program's answer, waiting in this handle's queue when the command
// is typed, is not printed as its answer, with or without a time limit.
TEST_F(SharedAdapterTest, AnswersWaitingBeforeTheCommandAreNotItsAnswer) {
  for (const int timeout_ms : {-1, 2000}) {
    SetUp();
    g_fake_hid.queued = {ReplyReport("OK other\r\n"), ReplyReport(">")};
    g_fake_hid.reads.push_back(Report("OK X\r\n>"));
    ExchangeStyle style;
    style.timeout_ms = timeout_ms;
    testing::internal::CaptureStdout();
    const ExchangeResult result = ExchangeCommand("X", style);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "OK X\r\n>") << "limit " << timeout_ms;
    EXPECT_EQ(result.end, ExchangeEnd::kAnswered);
    EXPECT_FALSE(result.dropped_late_answer);
  }
}

// The hold is taken before the drop and the write, and let go once, however
// the exchange ends; a command refused as too long takes none.
struct HoldCase {
  const char* name;
  std::vector<FakeRead> reads;
  bool write_fails;
  int timeout_ms;
  ExchangeEnd end;
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

class HoldTest : public SharedAdapterTest, public testing::WithParamInterface<HoldCase> {};

TEST_P(HoldTest, IsTakenBeforeTheWriteAndLetGoAtTheEnd) {
  for (const FakeRead& read : GetParam().reads) g_fake_hid.reads.push_back(read);
  g_fake_hid.write_succeeds = !GetParam().write_fails;
  ExchangeStyle style;
  style.timeout_ms = GetParam().timeout_ms;
  style.notice_on_read_failure = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExchangeCommand("X", style).end, GetParam().end);
  testing::internal::GetCapturedStdout();
  const std::vector<std::string>& events = g_fake_hid.events;
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
            (std::vector<std::string>{"hold", "drop", "write"}));
  EXPECT_EQ(events.back(), "release");
  EXPECT_EQ(std::count(events.begin(), events.end(), "hold"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "release"), 1);
  EXPECT_FALSE(g_fake_hid.held);
}

const FakeRead kSilence{FakeRead::kSilent, {}};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Ends, HoldTest,
    testing::Values(
        HoldCase{"Answered", {Report("OK\r\n>")}, false, -1, ExchangeEnd::kAnswered},
        HoldCase{"EndedEarly", {Report("part"), {FakeRead::kNothing, {}}}, false, -1,
                 ExchangeEnd::kEndedEarly},
        HoldCase{"ReadFailed", {Report("part"), {FakeRead::kFail, {}}}, false, -1,
                 ExchangeEnd::kReadFailed},
        HoldCase{"TimedOut", {Report("part"), kSilence}, false, 100, ExchangeEnd::kTimedOut},
        HoldCase{"WriteFailed", {}, true, -1, ExchangeEnd::kWriteFailed}),
    CaseName());
// clang-format on

TEST_F(SharedAdapterTest, CommandTooLongTakesNoHold) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(ExchangeCommand(std::string(62, 'x'), ExchangeStyle{}).end, ExchangeEnd::kNotSent);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g_fake_hid.events.empty());
}

// Another program's exchange is waited for: quietly for a second, then with
// one line; with a time limit, within it: a command that could not be sent
// in time is a time-out that wrote nothing.
struct WaitCase {
  const char* name;
  int other_ms;    // how long the other program holds the adapter
  int timeout_ms;  // -1: none
  bool said;
  ExchangeEnd end;
  int least_ms, most_ms;  // how long the exchange took
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class WaitTest : public SharedAdapterTest, public testing::WithParamInterface<WaitCase> {};

TEST_P(WaitTest, ForAnotherProgramsExchange) {
  const WaitCase& c = GetParam();
  g_fake_hid.held_by_other_ms = c.other_ms;
  g_fake_hid.reads.push_back(Report("OK X\r\n>"));
  ExchangeStyle style;
  style.timeout_ms = c.timeout_ms;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const Clock::time_point start = Clock::now();
  const ExchangeResult result = ExchangeCommand("X", style);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said ? kBusyLine : "");
  EXPECT_EQ(result.end, c.end);
  EXPECT_GE(took, c.least_ms);
  EXPECT_LE(took, c.most_ms);
  EXPECT_FALSE(g_fake_hid.held);
  if (c.end == ExchangeEnd::kAnswered) {
    EXPECT_EQ(out, "OK X\r\n>");
    EXPECT_FALSE(result.adapter_busy);
  } else {
    EXPECT_TRUE(g_fake_hid.writes.empty()) << "written although the adapter was never held";
    EXPECT_TRUE(result.adapter_busy);
    EXPECT_FALSE(g_adapter.answer_overdue) << "nothing was sent, so nothing can come late";
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Waits, WaitTest,
    testing::Values(
        WaitCase{"ShortWaitIsQuiet", 300, -1, false, ExchangeEnd::kAnswered, 250, 900},
        WaitCase{"LongWaitIsSaidOnce", 1500, -1, true, ExchangeEnd::kAnswered, 1450, 2500},
        WaitCase{"WaitWithinTheLimit", 600, 1500, false, ExchangeEnd::kAnswered, 550, 1400},
        WaitCase{"LimitEndsAQuietWait", 3000, 400, false, ExchangeEnd::kTimedOut, 350, 1000},
        WaitCase{"LimitEndsASaidWait", 3000, 1500, true, ExchangeEnd::kTimedOut, 1450, 2500}),
    CaseName());
// clang-format on

// The wait counts within the command's time limit: what is left of it is
// all that the answer gets.
TEST_F(SharedAdapterTest, WaitForTheHoldTakesFromTheAnswersTime) {
  g_fake_hid.held_by_other_ms = 600;
  g_fake_hid.reads.push_back(kSilence);
  ExchangeStyle style;
  style.timeout_ms = 1000;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExchangeCommand("X", style).end, ExchangeEnd::kTimedOut);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(g_fake_hid.read_limits.size(), 1u);
  EXPECT_LE(g_fake_hid.read_limits[0], 450) << "the read got time the wait had used";
  EXPECT_TRUE(g_adapter.answer_overdue);
}

}  // namespace
