// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The program with options over the fake HID layer: what --list prints, and
// the one line and the status of each way a chosen adapter is not reached.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "adapter_link.h"
#include "case_name.h"
#include "fake_hid.h"
#include "options.h"
#include "run_with_options.h"

namespace {

struct OptionsOverFake {
  const char* name;
  std::vector<FakeInterface> interfaces;
  Options options;
  std::string out;
  std::string err;
  int exit_status;
};

void PrintTo(const OptionsOverFake& c, std::ostream* out) { *out << c.name; }

class RunWithOptionsTest : public testing::TestWithParam<OptionsOverFake> {
 protected:
  void SetUp() override { ResetFakeHidAndAdapter(); }
  void TearDown() override { ResetFakeHidAndAdapter(); }
};

TEST_P(RunWithOptionsTest, PrintsSaysAndEndsAsDocumented) {
  const OptionsOverFake& c = GetParam();
  g_fake_hid.interfaces = c.interfaces;
  // The adapter answers every command, the opening I included.
  for (int i = 0; i < 4; ++i) {
    g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("OK\r\n>")});
  }
  std::FILE* input = std::tmpfile();
  ASSERT_NE(input, nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = RunWithOptions(c.options, input, "dmx-terminal", "9.9.9");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  std::fclose(input);
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(err, c.err);
  EXPECT_EQ(status, c.exit_status);
}

FakeInterface Adapter(std::string path, std::string serial = "",
                      void (*change)(FakeInterface&) = nullptr) {
  FakeInterface adapter = MakeInterface(std::move(path), 0x0F48, 0x4201);
  adapter.serial = std::move(serial);
  if (change != nullptr) change(adapter);
  return adapter;
}

#ifndef _WIN32
// The line for an adapter whose node may not be opened.
std::string Denied(const std::string& path) {
  return "dmx-terminal: cannot open " + path +
         ": Permission denied; to grant access install the udev rule 70-dmx-terminal.rules (the "
         "Debian package or cmake --install does), then replug the adapter\n";
}

// An adapter whose identifiers are known without opening it (Linux), which
// may not be opened.
FakeInterface Refused(std::string path) {
  FakeInterface adapter = MakeInterface(std::move(path), 0x0F48, 0x4201, true);
  adapter.openable = false;
  return adapter;
}
#endif

#ifndef _WIN32
// A device of the adapter's vendor whose identifiers are learnt only by
// describing it, and which may not be opened.
FakeInterface Unidentified(std::string path, std::uint16_t product_id) {
  FakeInterface device = MakeInterface(std::move(path), 0x0F48, product_id);
  device.openable = false;
  return device;
}
#endif

Options Listing() {
  Options options;
  options.list = true;
  return options;
}

Options Command(std::string serial, std::string path) {
  Options options;
  options.serial = std::move(serial);
  options.path = std::move(path);
  options.commands = {"I"};
  return options;
}

// What a run with these options on this input printed, and its status.
struct CapturedRun {
  int status = -1;
  std::string out;
  std::string err;
};

CapturedRun RunCapturing(const Options& options, const std::string& input) {
  CapturedRun run;
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return run;
  std::fputs(input.c_str(), file);
  std::rewind(file);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.status = RunWithOptions(options, file, "dmx-terminal", "9.9.9");
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  std::fclose(file);
  return run;
}

// The one-shot form writes the adapter's CR LF as it came; GoogleTest reads
// what it captured in text mode, which on Windows makes CR LF an LF (the
// bytes themselves are checked under Wine by WindowsDemoStatuses).
#ifdef _WIN32
const std::string kAnswerAsCaptured = "OK\n";
#else
const std::string kAnswerAsCaptured = "OK\r\n";
#endif

const std::string kNoAdapter =
    "dmx-terminal: no adapter found (USB HID, vendor 0x0F48, product 0x4201)\n";

// clang-format off
const OptionsOverFake kCases[] = {
    // Every field is there, "-" where the adapter tells nothing, so that a
    // script's cut -f finds each column where it belongs.
    {"ListFillsEmptyFieldsWithADash",
     {Adapter("full", "S1", [](FakeInterface& a) {
        a.iface.product = "DMX adapter";
        a.iface.location = "usb-1";
      }),
      Adapter("bare")},
     Listing(),
     "full\tS1\tDMX adapter\tusb-1\n"
     "bare\t-\t-\t-\n",
     "", 0},
    {"ListLeavesOutOtherDevices",
     {MakeInterface("keyboard", 0x046D, 0xC31C), MakeInterface("other", 0x0F48, 0x4202),
      Adapter("adapter", "S1")},
     Listing(), "adapter\tS1\t-\t-\n", "", 0},
    {"ListWithNoAdapterSaysSo", {MakeInterface("keyboard", 0x046D, 0xC31C)}, Listing(), "",
     kNoAdapter, 3},
    {"CommandWithNoAdapterSaysSo", {}, Command("", ""), "", kNoAdapter, 3},
    {"CommandIsAnswered", {Adapter("adapter")}, Command("", ""), kAnswerAsCaptured, "", 0},
    {"PathOfAnotherProduct", {MakeInterface("other", 0x0F48, 0x4202)}, Command("", "other"), "",
     "dmx-terminal: other is not the adapter (USB HID, vendor 0x0F48, product 0x4201)\n", 3},
    // Described as the adapter, but once opened it does not say so.
    {"PathWhoseAttributesCannotBeRead",
     {Adapter("odd", "", [](FakeInterface& a) { a.attributes_readable = false; })},
     Command("", "odd"), "",
     "dmx-terminal: odd is not the adapter (USB HID, vendor 0x0F48, product 0x4201)\n", 3},
    {"NothingAtPath", {Adapter("adapter")}, Command("", "elsewhere"), "",
     "dmx-terminal: no adapter at elsewhere\n", 3},
    {"UnknownSerial", {Adapter("adapter", "S1")}, Command("S2", ""), "",
     "dmx-terminal: no adapter with serial number S2\n", 3},
#ifndef _WIN32
    // A node that cannot be described is there: its reason is said, not
    // "no adapter".
    {"PathThatCannotBeDescribed",
     {Adapter("gone", "", [](FakeInterface& a) {
        a.describable = false;
        a.describe_error = 19;  // ENODEV
      })},
     Command("", "gone"), "", "dmx-terminal: cannot open gone: No such device\n", 1},
    {"ChosenByPathButRefused",
     {Adapter("locked", "S1", [](FakeInterface& a) { a.openable = false; })},
     Command("", "locked"), "",
     Denied("locked"),
     1},
    {"ChosenBySerialButRefused",
     {Adapter("locked", "S1", [](FakeInterface& a) { a.openable = false; })},
     Command("S1", ""), "",
     Denied("locked"),
     1},
    // An adapter that is there but may not be opened is no missing adapter,
    // whether it was chosen or not: one line for each, status 1.
    {"NoChoiceButRefused",
     {Refused("locked-1"), Refused("locked-2")},
     Command("", ""), "",
     Denied("locked-1") + Denied("locked-2"),
     1},
    // Where identifiers are known only by describing (Windows), the one that
    // describes as the adapter is told from other devices that refuse.
    {"NoChoiceRefusedKnownByDescribing",
     {Unidentified("other-product", 0x4202), Unidentified("locked", 0x4201)},
     Command("", ""), "", Denied("locked"), 1},
    // One that may be opened serves, as without options.
    {"NoChoiceOneRefusedOneOpened",
     {Refused("locked"), Adapter("adapter")},
     Command("", ""), "OK\r\n",
     Denied("locked"),
     0},
    // Listed, with why it may not be opened in a fifth field.
    {"ListSaysWhenAccessIsRefused",
     {Adapter("locked", "S1", [](FakeInterface& a) { a.may_open = false; })},
     Listing(),
     "locked\tS1\t-\t-\tno access: install the udev rule 70-dmx-terminal.rules (the Debian "
     "package or cmake --install does), then replug the adapter\n",
     "", 0},
#endif
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Options, RunWithOptionsTest, testing::ValuesIn(kCases), CaseName());

// A one-shot run whose opening I is not answered says so for 'I', with the
// status of what went wrong, and sends none of its commands.
TEST(RunWithOptionsOneShot, OpeningINotAnsweredEndsTheRunBeforeAnyCommand) {
  struct Case {
    FakeRead::Kind read;
    std::string err;
    int exit_status;
  };
  for (const Case& c :
       {Case{FakeRead::kFail,
             "dmx-terminal: cannot read the answer to 'I': " + HidErrorText(5) + "\n", 5},
        Case{FakeRead::kSilent, "dmx-terminal: no complete answer to 'I' within 0.1 s\n", 4}}) {
    ResetFakeHidAndAdapter();
    g_fake_hid.interfaces = {Adapter("adapter")};
    g_fake_hid.reads.push_back({c.read, {}});
    g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("OK A\r\n>")});
    Options options;
    options.commands = {"A", "B"};
    options.timeout_ms = 100;
    const CapturedRun run = RunCapturing(options, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.exit_status);
    ASSERT_EQ(g_fake_hid.writes.size(), 1u) << "a command was sent";
    EXPECT_EQ(std::string(g_fake_hid.writes[0].begin() + 3, g_fake_hid.writes[0].begin() + 5),
              "I\r");
  }
  ResetFakeHidAndAdapter();
}

// Another program using the adapter: a one-shot run waits for it within
// its time limit and ends with 4 when it could not send in time; a session
// without a limit waits, says so once after a second, and goes on.
TEST(RunWithOptionsSharing, AnotherProgramsExchangeIsWaitedFor) {
  ResetFakeHidAndAdapter();
  g_fake_hid.interfaces = {Adapter("adapter")};
  g_fake_hid.held_by_other_ms = 3000;
  Options one_shot;
  one_shot.commands = {"A"};
  one_shot.timeout_ms = 300;
  const CapturedRun refused = RunCapturing(one_shot, "");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "dmx-terminal: 'I' was not sent: another program used the adapter for all of 0.3 s\n");
  EXPECT_EQ(refused.status, 4);
  EXPECT_TRUE(g_fake_hid.writes.empty());

  ResetFakeHidAndAdapter();
  g_fake_hid.interfaces = {Adapter("adapter")};
  g_fake_hid.held_by_other_ms = 1200;
  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("Adapter\r\n>")});
  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("OK A\r\n>")});
  Options session;
  session.quiet = true;
  const CapturedRun waited = RunCapturing(session, "A\n");
  EXPECT_EQ(waited.out, "OK A\r\n>");
  EXPECT_EQ(waited.err,
            "dmx-terminal: another program is using the adapter; waiting until it is done\n");
  EXPECT_EQ(waited.status, 0);
  ResetFakeHidAndAdapter();
}

// A session whose opening I is not answered in time goes on; the late
// answer is named for 'I' when it is dropped, and the session ends with 4.
TEST(RunWithOptionsSession, OpeningINotAnsweredInTimeCountsAtTheEnd) {
  ResetFakeHidAndAdapter();
  g_fake_hid.interfaces = {Adapter("adapter")};
  g_fake_hid.reads.push_back({FakeRead::kSilent, {}});
  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("Adapter\r\n>")});
  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("OK A\r\n>")});
  Options options;
  options.quiet = true;
  options.timeout_ms = 100;
  const CapturedRun run = RunCapturing(options, "A\n");
  EXPECT_EQ(run.out, "OK A\r\n>");
  EXPECT_EQ(run.err,
            "dmx-terminal: no complete answer to 'I' within 0.1 s\n"
            "dmx-terminal: the answer to 'I' came after its time limit and was dropped\n");
  EXPECT_EQ(run.status, 4);
  ResetFakeHidAndAdapter();
}

// --reconnect: an adapter that goes away during the opening I is waited for
// before any line is read; its write not counted as a command not sent.
TEST(RunWithOptionsReconnect, AdapterGoneDuringTheOpeningIIsWaitedForFirst) {
  ResetFakeHidAndAdapter();
  g_fake_hid.interfaces = {Adapter("adapter", "S")};
  g_fake_hid.device_gone = true;
  g_fake_hid.reads.push_back({FakeRead::kFail, {}});
  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("Adapter S\r\n>")});
  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("OK A\r\n>")});
  Options options;
  options.quiet = true;
  options.reconnect = true;
  const CapturedRun run = RunCapturing(options, "A\n");
  EXPECT_EQ(run.out, "OK A\r\n>");
  EXPECT_EQ(run.err,
            "dmx-terminal: the adapter went away during the answer to 'I'; waiting for the "
            "adapter with serial number S\n"
            "dmx-terminal: the adapter is back at adapter\n");
  EXPECT_EQ(run.status, 5) << "the answer to the opening I was lost";
  ResetFakeHidAndAdapter();
}

}  // namespace
