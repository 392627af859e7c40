// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// --reconnect through the demo, run as a process: its adapter goes away
// (~replug, ~spare) and comes back two seconds later at another path with
// the same serial number, or appears only after the start
// (DMX_TERMINAL_SIM_FAULT=adapter-later). On a pipe and on a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adapter_model.h"
#include "case_name.h"
#include "hid.h"
#include "process_runner.h"

namespace {

const std::string kProgram = DMX_TERMINAL_SIM_PATH;
const std::string kAnswerToI(kModelIdentification);
const std::string kGoneDuringReplug =
    "dmx-terminal: the adapter went away during the answer to '~replug'; waiting for the adapter "
    "with serial number SIM-0001\n";
const std::string kBack = "dmx-terminal: the adapter is back at sim:dmx-adapter@1\n";
const std::string kWaitingForAny = "dmx-terminal: waiting for an adapter (USB HID 0F48:4201)\n";

long long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

// The demo under /bin/sh, with the environment variable the demo's faults
// read, so that a case names it as a user would type it.
std::vector<std::string> Demo(const std::string& environment, const std::string& arguments) {
  return {"/bin/sh", "-c", environment + " exec \"$0\" " + arguments, kProgram};
}

// The model's side: ~replug and ~spare unplug it for a while (the platform
// brings it back), ~unplug for good, also after a return.
TEST(SimModel, ReplugIsForAWhileAndUnplugForGood) {
  AdapterModel model;
  const std::vector<std::uint8_t> replug = {0x00, 0x30, 0x08, '~', 'r', 'e',
                                            'p',  'l',  'u',  'g', '\r'};
  const std::vector<std::uint8_t> unplug = {0x00, 0x30, 0x08, '~', 'u', 'n',
                                            'p',  'l',  'u',  'g', '\r'};
  ASSERT_TRUE(ModelTakeCommand(model, replug));
  EXPECT_TRUE(model.unplugged);
  EXPECT_EQ(model.away_ms, kModelAwayMs);
  EXPECT_FALSE(model.spare_arrives);
  EXPECT_FALSE(ModelTakeCommand(model, unplug)) << "away: takes nothing";
  ModelPlugBackIn(model);
  EXPECT_FALSE(model.unplugged);
  ASSERT_TRUE(ModelTakeCommand(model, unplug));
  EXPECT_TRUE(model.unplugged);
  EXPECT_EQ(model.away_ms, 0) << "~unplug after a return is for good";
}

// The demo's layer: ~spare plugs in another adapter, listed at once and
// before the adapter, which is away until it comes back at another path.
// (AnotherAdapterArrivingIsNotTaken below shows that a wait passes it over.)
TEST(SimLayer, SpareArrivesWhileTheAdapterIsAway) {
  const auto paths = [] {
    std::vector<std::string> listed;
    for (const HidInterface& iface : HidListInterfaces()) listed.push_back(iface.path);
    return listed;
  };
  const std::vector<std::string> before = paths();
  ASSERT_EQ(std::count(before.begin(), before.end(), "sim:dmx-spare"), 0);
  int error = 0;
  HidInterface iface;
  iface.path = "sim:dmx-adapter";
  HidDevice* adapter = HidOpen(iface, &error);
  ASSERT_NE(adapter, nullptr) << error;
  std::vector<std::uint8_t> spare = {0x00, 0x30, 0x07, '~', 's', 'p', 'a', 'r', 'e', '\r'};
  spare.resize(kModelReportLength, 0);
  ASSERT_TRUE(HidWriteReport(adapter, spare));
  const auto away = std::chrono::steady_clock::now();
  std::vector<std::string> listed = paths();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "sim:dmx-spare"), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "sim:dmx-adapter"), 0) << "away";
  std::this_thread::sleep_until(away + std::chrono::milliseconds(kModelAwayMs + 100));
  listed = paths();
  const auto spare_at = std::find(listed.begin(), listed.end(), "sim:dmx-spare");
  const auto back_at = std::find(listed.begin(), listed.end(), "sim:dmx-adapter@1");
  ASSERT_NE(back_at, listed.end()) << "not back";
  EXPECT_LT(spare_at, back_at) << "the spare is listed first";
  EXPECT_TRUE(HidDeviceGone(adapter, 0)) << "the handle opened before stays gone";
  HidClose(adapter);
}

struct PipeCase {
  const char* name;
  std::vector<std::string> command;
  std::string input;
  std::string out;
  std::string err;
  int exit_status;
  long long least_ms;  // the run takes at least this long: it waited
};

void PrintTo(const PipeCase& c, std::ostream* out) { *out << c.name; }

class ReconnectOnAPipe : public testing::TestWithParam<PipeCase> {};

TEST_P(ReconnectOnAPipe, PrintsAndEndsAsDocumented) {
  const PipeCase& c = GetParam();
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = RunCommand(c.command, c.input, 15000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.exit_status, c.exit_status);
  EXPECT_GE(ElapsedMs(start), c.least_ms);
  // Nothing waits longer than the adapter is away, and a limit is kept.
  EXPECT_LT(ElapsedMs(start), c.least_ms + 1500);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Reconnect, ReconnectOnAPipe,
    testing::Values(
        // The commands after the one that lost the adapter are not read while
        // it is away: they go out in order once it is back, none lost. The
        // answer broken off is lost (5).
        PipeCase{"CommandsAfterTheReturnGoOutInOrder", Demo("", "-q -r"), "A\n~replug\nB\nC\n",
                 "OK A\r\n>OK B\r\n>OK C\r\n>", kGoneDuringReplug + kBack, 5, kModelAwayMs},
        // Back, it is greeted with I, whose answer is shown without -q.
        PipeCase{"ReturnIsGreetedWithI", Demo("", "--reconnect"), "~replug\nB\n",
                 "\nLorund Demo (mouse click the window Close Box to quit)\n" + kAnswerToI +
                     kAnswerToI + "OK B\r\n>",
                 kGoneDuringReplug + kBack, 5, kModelAwayMs},
        // Another adapter plugged in meanwhile (SIM-0003, listed first) is
        // never taken: the one that answers after the return is SIM-0001.
        PipeCase{"AnotherAdapterArrivingIsNotTaken", Demo("", "-q -r"), "~spare\nI\n", kAnswerToI,
                 "dmx-terminal: the adapter went away during the answer to '~spare'; waiting for "
                 "the adapter with serial number SIM-0001\n" + kBack, 5, kModelAwayMs},
        // The adapter chosen by serial number is the one waited for.
        PipeCase{"ChosenBySerialNumber", Demo("", "-q -r -s SIM-0002"), "~replug\nB\n",
                 "OK B\r\n>",
                 "dmx-terminal: the adapter went away during the answer to '~replug'; waiting for "
                 "the adapter with serial number SIM-0002\n"
                 "dmx-terminal: the adapter is back at sim:dmx-adapter-2@1\n", 5, kModelAwayMs},
        // Without --reconnect, as before: the notice, and the next command
        // ends the run with 1.
        PipeCase{"WithoutReconnectAsBefore", Demo("", "-q"), "~replug\nB\nC\n", "",
                 "Error: USB Comm error\ndmx-terminal: cannot write 'B' to the adapter: No such "
                 "device\n", 1, 0},
        // At start: the wait, said once, then the session as usual.
        PipeCase{"WaitsAtStart", Demo("DMX_TERMINAL_SIM_FAULT=adapter-later", "-q -r"), "A\n",
                 "OK A\r\n>",
                 kWaitingForAny + "dmx-terminal: found the adapter at sim:dmx-adapter\n", 0,
                 kModelAwayMs},
        PipeCase{"WaitAtStartBoundedByTheTimeLimit",
                 Demo("DMX_TERMINAL_SIM_FAULT=adapter-later", "-q -r -t 0.5"), "A\n", "",
                 kWaitingForAny + "dmx-terminal: gave up waiting for an adapter (USB HID "
                 "0F48:4201) after 0.5 s\n", 3, 500},
        PipeCase{"WaitForASerialNumberAtStart", Demo("", "-q -r -s SIM-0009 --timeout=0.3"), "A\n",
                 "", "dmx-terminal: waiting for the adapter with serial number SIM-0009\n"
                 "dmx-terminal: gave up waiting for the adapter with serial number SIM-0009 "
                 "after 0.3 s\n", 3, 300},
        // A path that names an interface, but not the adapter, is no
        // adapter to wait for: said, and 3 at once.
        PipeCase{"PathToAnotherProductIsNotWaitedFor", Demo("", "-q -r -p sim:other-product"),
                 "", "", "dmx-terminal: sim:other-product is not the adapter (USB HID, vendor "
                 "0x0F48, product 0x4201)\n", 3, 0},
        PipeCase{"PathToAnotherDeviceIsNotWaitedFor", Demo("", "-q -r -p sim:locked-keyboard"),
                 "", "", "dmx-terminal: sim:locked-keyboard is not the adapter (USB HID, vendor "
                 "0x0F48, product 0x4201)\n", 3, 0},
        PipeCase{"NoWaitWithoutReconnect",
                 Demo("DMX_TERMINAL_SIM_FAULT=adapter-later", "-q -t 0.5"), "A\n", "",
                 "dmx-terminal: no adapter found (USB HID, vendor 0x0F48, product 0x4201)\n", 3,
                 0},
        // With --command: the wait at start only; an adapter that goes away
        // during the commands ends the run as without the option.
        PipeCase{"CommandsWaitAtStart",
                 Demo("DMX_TERMINAL_SIM_FAULT=adapter-later", "-r -c A -c B"), "", "OK A\r\nOK B\r\n",
                 kWaitingForAny + "dmx-terminal: found the adapter at sim:dmx-adapter\n", 0,
                 kModelAwayMs},
        PipeCase{"CommandsEndWhenTheAdapterGoesAway", Demo("", "-r -c ~replug -c B"), "", "",
                 "dmx-terminal: cannot read the answer to '~replug': Input/output error\n", 5, 0},
        // The end of the input ends a wait with nothing left to send: at
        // once, with the session's status (the answer broken off: 5).
        PipeCase{"EndOfInputEndsTheWaitForAReturn", Demo("", "-q -r -t 1"), "~unplug\n", "",
                 "dmx-terminal: the adapter went away during the answer to '~unplug'; waiting for "
                 "the adapter with serial number SIM-0001\n", 5, 0},
        PipeCase{"EndOfInputEndsTheWaitAtStart",
                 Demo("DMX_TERMINAL_SIM_FAULT=no-adapter", "-q -r"), "", "",
                 kWaitingForAny, 0, 0},
        // Lines that came while waiting at start are held, and sent once
        // the adapter is there, although the input has ended meanwhile.
        PipeCase{"LinesReadWhileWaitingAtStartAreSent",
                 Demo("DMX_TERMINAL_SIM_FAULT=adapter-later", "-q -r"), "A\nB\n",
                 "OK A\r\n>OK B\r\n>",
                 kWaitingForAny + "dmx-terminal: found the adapter at sim:dmx-adapter\n", 0,
                 kModelAwayMs}),
    CaseName());
// clang-format on

// A program that feeds commands one at a time and waits for each answer:
// what it sends while the adapter is away is answered once it is back, and
// only then.
TEST(ReconnectOnAPipe, CommandSentWhileAwayIsAnsweredOnceBack) {
  ChildProcess child;
  ASSERT_TRUE(StartCommandWithPipes({kProgram, "-q", "-r"}, &child));
  std::string out;
  std::string err;
  ASSERT_TRUE(WriteAll(child.input, "~replug\n"));
  ASSERT_TRUE(ReadUntil(child.error, "waiting for", 5000, &err)) << err;
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(WriteAll(child.input, "B\n"));
  ASSERT_TRUE(ReadUntil(child.output, "OK B\r\n>", 5000, &out)) << out;
  EXPECT_GE(ElapsedMs(sent), kModelAwayMs / 2) << "answered while the adapter was away";
  ASSERT_TRUE(ReadUntil(child.error, kBack, 1000, &err)) << err;
  CloseInput(&child);
  EXPECT_EQ(WaitForExit(&child, 5000), 5);
  EXPECT_EQ(out, "OK B\r\n>");
}

// Ctrl-C (SIGINT) ends the wait as it ends the program anywhere else.
TEST(ReconnectOnAPipe, InterruptEndsTheWaitAtStart) {
  ChildProcess child;
  ASSERT_TRUE(StartCommandWithPipes(Demo("DMX_TERMINAL_SIM_FAULT=no-adapter", "-r"), &child));
  std::string err;
  ASSERT_TRUE(ReadUntil(child.error, kWaitingForAny, 5000, &err)) << err;
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

#ifdef DMX_LINE_EDITING
// Waits until the editor reads keys, then types them.
bool Type(const ChildProcess& child, const std::string& keys) {
  return WaitForRawInput(child.input, 5000) && WriteAll(child.input, keys);
}

// On a terminal: a line entered while the adapter is away is refused, one
// line; the line being edited when it comes back stays, with its cursor,
// and is sent once finished; the history keeps the refused line.
TEST(ReconnectOnATerminal, LinesWhileAwayAreRefusedAndTheEditedLineStays) {
  ChildProcess child;
  std::string screen;
  ASSERT_TRUE(StartShellOnTerminal("\"$0\" -r; echo \"after $?\"", {kProgram}, &child));
  ASSERT_TRUE(ReadUntil(child.output, "~unplug ~bytes\r\r\n>", 5000, &screen)) << screen;
  ASSERT_TRUE(Type(child, "~replug\r"));
  ASSERT_TRUE(ReadUntil(child.output, "serial number SIM-0001\r\n", 5000, &screen)) << screen;
  ASSERT_TRUE(Type(child, "DMX 1 2\r"));
  ASSERT_TRUE(ReadUntil(child.output,
                        "dmx-terminal: 'DMX 1 2' not sent: still waiting for the adapter with "
                        "serial number SIM-0001\r\n",
                        5000, &screen))
      << screen;
  // Typed while away, the cursor moved back one: not sent.
  ASSERT_TRUE(Type(child, "hal\033[D"));
  std::size_t back = screen.size();
  ASSERT_TRUE(ReadUntil(child.output, "back at sim:dmx-adapter@1\r\n", 5000, &screen, back))
      << screen;
  back = screen.find("back at", back);
  ASSERT_TRUE(ReadUntil(child.output, "~unplug ~bytes\r\r\n>", 5000, &screen, back)) << screen;
  EXPECT_EQ(screen.find("OK ha", 0), std::string::npos) << "sent before it was finished";
  // Finished after the return: the cursor was where it stood.
  ASSERT_TRUE(Type(child, "X\r"));
  ASSERT_TRUE(ReadUntil(child.output, "OK haXl\r\r\n>", 5000, &screen, back)) << screen;
  // Up, Up: the refused line is in the history.
  ASSERT_TRUE(Type(child, "\033[A\033[A\r"));
  ASSERT_TRUE(ReadUntil(child.output, "OK DMX 1 2\r\r\n>", 5000, &screen, back)) << screen;
  EXPECT_EQ(screen.find("OK DMX 1 2"), screen.rfind("OK DMX 1 2")) << "sent twice";
  ASSERT_TRUE(Type(child, "\x04"));
  EXPECT_TRUE(ReadUntil(child.output, "after 5", 5000, &screen)) << screen;
  WaitForExit(&child, 5000);
}

// Waiting on a terminal for an adapter that stays away (~unplug is for
// good): a line being typed stays as typed, nothing is drawn while nobody
// types, and the wait uses next to no CPU. Ctrl-D on an empty line then
// ends the session with 5 (the answer ~unplug broke off is lost), and the
// shell's next output starts on a line of its own.
TEST(ReconnectOnATerminal, WaitIsQuietIdleAndEndedByCtrlD) {
  ChildProcess child;
  std::string screen;
  ASSERT_TRUE(StartShellOnTerminal("\"$0\" -r; echo \"after $?\"", {kProgram}, &child));
  ASSERT_TRUE(ReadUntil(child.output, "~unplug ~bytes\r\r\n>", 5000, &screen)) << screen;
  ASSERT_TRUE(Type(child, "~unplug\r"));
  ASSERT_TRUE(ReadUntil(child.output, "serial number SIM-0001\r\n", 5000, &screen)) << screen;
  ASSERT_TRUE(Type(child, "abc"));
  ASSERT_TRUE(ReadUntil(child.output, "abc", 5000, &screen, screen.size())) << screen;
  const pid_t program = ProgramUnder(child.pid);
  ASSERT_GT(program, 0);
  const long ticks_before = CpuTicks(program);
  std::string drawn;
  ReadFor(child.output, 1500, &drawn);
  const long ticks = CpuTicks(program) - ticks_before;
  EXPECT_EQ(drawn, "") << "drawn while nobody typed";
  ASSERT_GE(ticks_before, 0);
  // Over 1.5 s: 150 ticks would be a whole core.
  EXPECT_LE(ticks, 15) << "ticks of CPU while waiting";
  // Ctrl-U empties the line, Ctrl-D ends the input.
  ASSERT_TRUE(Type(child, "\x15\x04"));
  const std::size_t from = screen.size();
  ASSERT_TRUE(ReadUntil(child.output, "after ", 5000, &screen, from)) << screen;
  ReadUntil(child.output, "\n", 1000, &screen, screen.find("after ", from));
  const std::size_t after = screen.find("after ", from);
  EXPECT_EQ(screen.substr(after, 8), "after 5\r") << testing::PrintToString(screen.substr(from));
  ASSERT_GT(after, 0u);
  EXPECT_EQ(screen[after - 1], '\n')
      << "not on a line of its own: " << testing::PrintToString(screen.substr(from));
  WaitForExit(&child, 5000);
}

// Answers piped on (dmx-terminal | tee log) while keys are typed on the
// terminal: the adapter's > shows once, as tee passes it on, and the line
// end written when a signal ends the program goes to the terminal, not
// into the log.
TEST(ReconnectOnATerminal, AnswersIntoAPipeShowOnePromptAndKeepTheLogClean) {
  const TemporaryFolder folder;
  const std::string log_name = folder / "log";
  ChildProcess child;
  std::string screen;
  ASSERT_TRUE(
      StartShellOnTerminal("\"$0\" -r | tee \"$1\"; echo after", {kProgram, log_name}, &child));
  ASSERT_TRUE(ReadUntil(child.output, "~unplug ~bytes", 5000, &screen)) << screen;
  ASSERT_TRUE(WaitForRawInput(child.input, 5000));
  // Nothing before the adapter's prompt holds a '>', whichever of tee and
  // the editor writes first.
  ReadFor(child.output, 500, &screen);
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '>'), 1) << testing::PrintToString(screen);
  const pid_t program = ProgramUnder(child.pid);
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(program, SIGTERM), 0);
  EXPECT_TRUE(ReadUntil(child.output, "after", 5000, &screen)) << screen;
  WaitForExit(&child, 5000);
  std::ifstream logged(log_name, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(logged)),
                         std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "\nLorund Demo (mouse click the window Close Box to quit)\n" + kAnswerToI);
}

// Ctrl-C (the SIGINT the terminal sends for it) and Ctrl-D while the
// program waits at start on a terminal, reading keys: the one ends it as
// Ctrl-C does (130), the other as the end of input (0).
TEST(ReconnectOnATerminal, InterruptOrEndOfInputEndsTheWaitAtStart) {
  for (const bool interrupt : {true, false}) {
    ChildProcess child;
    std::string screen;
    ASSERT_TRUE(StartShellOnTerminal(
        "DMX_TERMINAL_SIM_FAULT=no-adapter \"$0\" -q -r; echo \"after $?\"", {kProgram}, &child));
    ASSERT_TRUE(ReadUntil(child.output, "waiting for an adapter", 5000, &screen)) << screen;
    ASSERT_TRUE(WaitForRawInput(child.input, 5000));
    if (interrupt) {
      const pid_t program = ProgramUnder(child.pid);
      ASSERT_GT(program, 0);
      ASSERT_EQ(kill(program, SIGINT), 0);
    } else {
      ASSERT_TRUE(WriteAll(child.input, "\x04"));
    }
    EXPECT_TRUE(ReadUntil(child.output, interrupt ? "after 130" : "after 0", 5000, &screen))
        << screen;
    WaitForExit(&child, 5000);
  }
}
#endif

}  // namespace
