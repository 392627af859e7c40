// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The whole demo program, dmx-terminal-sim, run as a separate process the way a
// user runs it: lines on standard input, the adapter's dialogue on standard
// output, compared byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "adapter_model.h"
#include "case_name.h"
#include "process_runner.h"

namespace {

const std::string kProgram = DMX_TERMINAL_SIM_PATH;
const std::string kBanner = "\nLorund Demo (mouse click the window Close Box to quit)\n";
const std::string kOpening = kBanner + std::string(kModelIdentification);
const std::string kNotice = "Error: USB Comm error\n";

std::string LongReply() {
  std::string text;
  char line[32];
  for (int channel = 1; channel <= 48; ++channel) {
    std::snprintf(line, sizeof line, "Channel %03d = %03d\r\n", channel, (channel * 37) % 256);
    text += line;
  }
  return text + "OK ~long\r\n>";
}

std::string FloodReply() {
  std::string text;
  char line[32];
  for (int number = 1; number <= 100; ++number) {
    std::snprintf(line, sizeof line, "Line %03d of 100\r\n", number);
    text += line;
  }
  return text + "OK ~flood\r\n>";
}

// Commands whose answer "OK <command>\r\n>" puts the prompt across two reports
// of the simulated adapter: after CR LF, and after CR.
const std::string kSplitAfterCrLf(57, 'a');
const std::string kSplitAfterCr(58, 'b');

// The texts of the reply reports the model sends for a command.
std::vector<std::string> ModelReplyTexts(const std::string& command) {
  std::vector<std::uint8_t> report(kModelReportLength, 0);
  report[1] = 0x30;
  report[2] = static_cast<std::uint8_t>(command.size() + 1);
  std::copy(command.begin(), command.end(), report.begin() + 3);
  report[3 + command.size()] = '\r';
  AdapterModel model;
  EXPECT_TRUE(ModelTakeCommand(model, report));
  std::vector<std::string> texts;
  while (!model.pending.empty()) {
    const ModelEvent event = ModelNextEvent(model);
    texts.emplace_back(reinterpret_cast<const char*>(event.report.data()) + 3, event.report[2]);
  }
  return texts;
}

// The split cases below test a split only while the model really splits
// there: 62 text bytes a report.
TEST(SimModel, SplitCommandsPutThePromptAcrossTwoReports) {
  EXPECT_EQ(ModelReplyTexts(kSplitAfterCrLf),
            (std::vector<std::string>{"OK " + kSplitAfterCrLf + "\r\n", ">"}));
  EXPECT_EQ(ModelReplyTexts(kSplitAfterCr),
            (std::vector<std::string>{"OK " + kSplitAfterCr + "\r", "\n>"}));
}

TEST(SimEndToEnd, BannerIsFollowedDirectlyByTheAnswerToI) {
  const ProcessResult r = RunProcess(kProgram, "");
  EXPECT_EQ(r.out, kOpening);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

struct Session {
  const char* name;
  std::string input;
  std::string replies;  // what follows the banner and the answer to "I"
  std::string err;
  int exit_status;
};

class SimSession : public testing::TestWithParam<Session> {};

TEST_P(SimSession, PrintsExactlyTheAdaptersReplies) {
  const Session& s = GetParam();
  const ProcessResult r = RunProcess(kProgram, s.input);
  EXPECT_FALSE(r.timed_out) << "the program hung";
  EXPECT_EQ(r.out, kOpening + s.replies);
  EXPECT_EQ(r.err, s.err);
  EXPECT_EQ(r.exit_status, s.exit_status);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogue, SimSession,
    testing::Values(
        Session{"CommandsWithoutEcho", "DMX 1 255\n\nCHAN?\r\n",
                "OK DMX 1 255\r\n>OK \r\n>OK CHAN?\r\n>", "", 0},
        Session{"AnswerWhosePromptFallsIntoTheNextReport",
                kSplitAfterCrLf + "\n" + kSplitAfterCr + "\nnext\n",
                "OK " + kSplitAfterCrLf + "\r\n>OK " + kSplitAfterCr + "\r\n>OK next\r\n>", "",
                0},
        Session{"SplitPrompt", "~split\nnext\n", "OK ~split\r\n>OK next\r\n>", "", 0},
        Session{"LongReply", "~long\nnext\n", LongReply() + "OK next\r\n>", "", 0},
        Session{"ReplyOfMoreReportsThanAHostQueues", "~flood\nnext\n",
                FloodReply() + "OK next\r\n>", "", 0},
        // The count says 255; the report holds 62 text bytes, and those are shown.
        Session{"CountBeyondTheReport", "~count\nnext\n",
                "Count 255 in a 64-byte report: all 62 text bytes, no more.....\r\nOK "
                "~count\r\n>OK next\r\n>",
                "", 0},
        Session{"NulInsideText", "~nul\nnext\n", "OK ~nul: shown\r\n>OK next\r\n>", "", 0},
        Session{"EmptyReports", "~empty\nnext\n", "OK ~empty\r\n>OK next\r\n>", "", 0},
        Session{"FailedReadShowsTheNotice", "~readfail\nnext\n", "OK next\r\n>", kNotice, 0},
        Session{"ZeroByteReadIsSilent", "~zero\nnext\n", "OK next\r\n>", "", 0},
        Session{"UnpluggedAdapterEndsTheProgram", "~unplug\nnext\nnever\n", "", kNotice, 1},
        Session{"TooLongForTheReport", std::string(62, 'x') + "\nnext\n", "OK next\r\n>",
                "Command too long: at most 61 characters fit one report\n", 0},
        Session{"TooLongForTheLine", std::string(200, 'y') + "\nnext\n", "OK next\r\n>",
                "Command too long: at most 61 characters fit one report\n", 0},
        Session{"EndOfInputMidLine", "last", "OK last\r\n>", "", 0},
        // A CR alone ends a command as a line feed does.
        Session{"CarriageReturnEndsALine", "A\rB\r\nC\r\rD\n",
                "OK A\r\n>OK B\r\n>OK C\r\n>OK \r\n>OK D\r\n>", "", 0},
        Session{"EveryByteFromTheAdapter", "~bytes\nnext\n",
                ModelEveryByteReply() + "OK next\r\n>", "", 0}),
    CaseName());

// Ctrl-D at the start of a line. The line editor, where the program has one,
// takes keys one by one: the key must come once it has the terminal, or the
// terminal's own line discipline would have turned it into end of file.
void TypeEndOfInput(const ChildProcess& child) {
#ifdef DMX_LINE_EDITING
  ASSERT_TRUE(WaitForRawInput(child.input, 5000));
#endif
  ASSERT_TRUE(WriteAll(child.input, "\x04"));
}

// Starts the demo on a new terminal and reads until its answer to "I" is on
// the screen. The terminal turns each LF into CR LF, so the adapter's CR LF >
// shows as CR CR LF >.
bool StartAtThePrompt(ChildProcess* child, std::string* screen,
                      const std::string& locale = "C.UTF-8") {
  return StartOnTerminal(kProgram, child, locale) &&
         ReadUntil(child->output, "~unplug ~bytes\r\r\n>", 5000, screen);
}

TEST(SimOnTerminal, AdaptersPromptIsOnTheScreenBeforeTheNextLineIsTyped) {
  ChildProcess child;
  std::string screen;
  ASSERT_TRUE(StartAtThePrompt(&child, &screen)) << screen;
  ReadFor(child.output, 200, &screen);
  EXPECT_EQ(screen.back(), '>') << "nothing after the prompt while the program waits";

  ASSERT_TRUE(WriteAll(child.input, "X\r"));
  ASSERT_TRUE(ReadUntil(child.output, "OK X\r\r\n>", 5000, &screen)) << screen;
  ReadFor(child.output, 200, &screen);
  EXPECT_EQ(screen.back(), '>');

  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

TEST(SimOnTerminal, NoticeHoldsTheProgramUntilEnterIsPressed) {
  ChildProcess child;
  std::string screen;
  ASSERT_TRUE(StartAtThePrompt(&child, &screen)) << screen;

  ASSERT_TRUE(WriteAll(child.input, "~readfail\r"));
  EXPECT_TRUE(ReadUntil(child.output, "Error: USB Comm error\r\nPress Enter to continue.\r\n", 5000,
                        &screen))
      << screen;
  const std::size_t held = screen.size();
  ReadFor(child.output, 300, &screen);
  EXPECT_EQ(screen.size(), held) << "nothing more until the notice is acknowledged";

  // This Enter acknowledges the notice; it is not an empty command.
  ASSERT_TRUE(WriteAll(child.input, "\r"));
  ASSERT_TRUE(WriteAll(child.input, "after\r"));
  EXPECT_TRUE(ReadUntil(child.output, "OK after\r\r\n>", 5000, &screen)) << screen;
  EXPECT_EQ(screen.find("OK \r"), std::string::npos) << screen;

  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// A reply cut off mid-line: the notice starts on a line of its own.
TEST(SimOnTerminal, CutOffLineIsEndedBeforeTheNotice) {
  ChildProcess child;
  std::string screen;
  ASSERT_TRUE(StartAtThePrompt(&child, &screen)) << screen;
  const std::size_t before = screen.size();

  ASSERT_TRUE(WriteAll(child.input, "~cutoff\r"));
  ASSERT_TRUE(ReadUntil(child.output, "Press Enter to continue.\r\n", 5000, &screen)) << screen;
  const std::size_t text = screen.find("OK ~cutoff: part of a line", before);
  ASSERT_NE(text, std::string::npos) << screen;
  EXPECT_EQ(screen.substr(text),
            "OK ~cutoff: part of a line\r\nError: USB Comm error\r\nPress Enter to continue.\r\n");

  ASSERT_TRUE(WriteAll(child.input, "\r"));
  ASSERT_TRUE(WriteAll(child.input, "next\r"));
  ASSERT_TRUE(ReadUntil(child.output, "OK next\r\r\n>", 5000, &screen)) << screen;
  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// What a person meets at a terminal, in a UTF-8 locale and with no locale set.
class SimOnTerminalIn : public testing::TestWithParam<const char*> {};

// Keys typed before the notice appeared are neither its Enter nor lost: they
// are sent once it is dismissed, a line begun but not ended included.
TEST_P(SimOnTerminalIn, LinesTypedAheadOfTheNoticeAreSentAfterIt) {
  ChildProcess child;
  std::string screen;
  ASSERT_TRUE(StartAtThePrompt(&child, &screen, GetParam())) << screen;

  // All at once, before the program has read the first line.
  ASSERT_TRUE(WriteAll(child.input, "~cutoff\rnext\rne"));
  ASSERT_TRUE(ReadUntil(child.output, "Press Enter to continue.\r\n", 5000, &screen)) << screen;
  const std::size_t held = screen.size();
  ReadFor(child.output, 300, &screen);
  EXPECT_EQ(screen.substr(held), "") << "the typed-ahead line was taken for the Enter";

  ASSERT_TRUE(WriteAll(child.input, "\r"));
  ASSERT_TRUE(ReadUntil(child.output, "OK next\r\r\n>", 5000, &screen)) << screen;
  // The second answer, to the line begun ahead and finished now: only once
  // it is there has the editor of that line let the terminal go.
  const std::size_t first_answer = screen.find("OK next\r\r\n>", held);
  ASSERT_TRUE(WriteAll(child.input, "xt\r"));
  ASSERT_TRUE(ReadUntil(child.output, "OK next\r\r\n>", 5000, &screen, first_answer + 1))
      << screen;
  EXPECT_EQ(screen.find("OK \r"), std::string::npos) << "an empty command was sent";
  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// Typed bytes reach the adapter as typed: ASCII, UTF-8, and bytes that are
// no character at all in the locale.
TEST_P(SimOnTerminalIn, TypedBytesReachTheAdapterAsTyped) {
  ChildProcess child;
  std::string screen;
  ASSERT_TRUE(StartAtThePrompt(&child, &screen, GetParam())) << screen;
  // UTF-8 letters; Latin-1 bytes, and a sequence broken off, which are no
  // UTF-8; control characters above ASCII (U+0085, U+009B) in UTF-8.
  for (const std::string typed : {"L\xC3\xA4mpe \xC3\xBC!", "\xE9t\xE9 \xB0", "\xC3(\xE2\x82",
                                  "C1 \xC2\x85\xC2\x9B end", "DMX 1 255"}) {
#ifdef DMX_LINE_EDITING
    ASSERT_TRUE(WaitForRawInput(child.input, 5000));
#endif
    ASSERT_TRUE(WriteAll(child.input, typed + "\r"));
    EXPECT_TRUE(ReadUntil(child.output, "OK " + typed + "\r\r\n>", 5000, &screen))
        << "typed: " << testing::PrintToString(typed) << "\nscreen: " << testing::PrintToString(screen);
  }
  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// The adapter may send any byte: it is shown as sent, and what the editor
// draws after it cannot break the editor.
TEST_P(SimOnTerminalIn, AnyByteFromTheAdapterIsSafe) {
  ChildProcess child;
  std::string screen;
  ASSERT_TRUE(StartAtThePrompt(&child, &screen, GetParam())) << screen;
  ASSERT_TRUE(WriteAll(child.input, "~bytes\r"));
  ASSERT_TRUE(ReadUntil(child.output, ">\xB0\xE9\x1B\x09", 5000, &screen)) << screen;
  ASSERT_TRUE(WriteAll(child.input, "after\r"));
  EXPECT_TRUE(ReadUntil(child.output, "OK after\r\r\n>", 5000, &screen))
      << testing::PrintToString(screen);
  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// Ctrl-D leaves the cursor at the start of a new line for the shell's prompt.
TEST_P(SimOnTerminalIn, EndOfInputLeavesANewLine) {
  ChildProcess child;
  std::string screen;
  ASSERT_TRUE(StartAtThePrompt(&child, &screen, GetParam())) << screen;
  TypeEndOfInput(child);
  ReadFor(child.output, 1000, &screen);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
  ASSERT_GE(screen.size(), 2u);
  EXPECT_EQ(screen.substr(screen.size() - 2), "\r\n") << testing::PrintToString(screen);
}

INSTANTIATE_TEST_SUITE_P(Locales, SimOnTerminalIn, testing::Values("C.UTF-8", ""),
                         [](const testing::TestParamInfo<const char*>& locale) {
                           return std::string(*locale.param == '\0' ? "NoLocale" : "Utf8");
                         });

// Another program drives this one through pipes and waits for each answer
// before it sends the next command, as a coprocess or expect does.
TEST(SimOnPipe, EachAnswerArrivesBeforeTheNextCommand) {
  ChildProcess child;
  ASSERT_TRUE(StartWithPipes(kProgram, &child));
  std::string out;
  ASSERT_TRUE(ReadUntil(child.output, kOpening, 5000, &out)) << "the answer to I waits in a buffer";
  for (const std::string command : {"A", "~long", "~flood", "~readfail", "B"}) {
    const std::size_t before = out.size();
    ASSERT_TRUE(WriteAll(child.input, command + "\n"));
    const std::string end = command == "~readfail" ? "" : "OK " + command + "\r\n>";
    if (!end.empty()) {
      EXPECT_TRUE(ReadUntil(child.output, end, 5000, &out)) << command << ": " << out.substr(before);
    }
  }
  CloseInput(&child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// The number of write calls a process has made.
long WriteCalls(pid_t pid) {
  std::FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
  if (io == nullptr) return -1;
  char key[32];
  long value = 0;
  long calls = -1;
  while (std::fscanf(io, "%31s %ld", key, &value) == 2) {
    if (std::string(key) == "syscw:") calls = value;
  }
  std::fclose(io);
  return calls;
}

// Within a reply, output to a pipe still goes out in blocks, not a write for
// each report: three replies of 101 reports take a few writes.
TEST(SimOnPipe, RepliesGoOutInBlocks) {
  ChildProcess child;
  ASSERT_TRUE(StartWithPipes(kProgram, &child));
  std::string out;
  ASSERT_TRUE(ReadUntil(child.output, kOpening, 5000, &out));
  ASSERT_TRUE(WriteAll(child.input, "~flood\n~flood\n~flood\n"));
  const std::string all = kOpening + FloodReply() + FloodReply() + FloodReply();
  ASSERT_TRUE(ReadUntil(child.output, all, 5000, &out));
  const long calls = WriteCalls(child.pid);
  EXPECT_GE(calls, 2);
  EXPECT_LE(calls, 8) << "about 5.8 KB written in " << calls << " calls";
  CloseInput(&child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// Standard streams as scripts and service managers leave them.
struct ShellCase {
  const char* name;
  std::string redirections;
  std::string input;
  std::string out;
  std::string err;
  int exit_status;
};

class SimWithStreams : public testing::TestWithParam<ShellCase> {};

TEST_P(SimWithStreams, BehavesAsDocumented) {
  const ShellCase& c = GetParam();
  const ProcessResult r = RunShell("exec '" + kProgram + "' " + c.redirections, c.input);
  EXPECT_FALSE(r.timed_out) << "the program hung";
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.exit_status, c.exit_status);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SimWithStreams,
    testing::Values(
        ShellCase{"OutputToAFullDisk", ">/dev/full", "hello\n", "",
                  "dmx-terminal: cannot write to standard output: No space left on device\n", 2},
        ShellCase{"OutputClosed", ">&-", "hello\n", "",
                  "dmx-terminal: cannot write to standard output: Bad file descriptor\n", 2},
        // A closed standard input is the end of input: nothing beyond "I".
        ShellCase{"InputClosed", "<&-", "", kOpening, "", 0},
        // Messages on standard error come after the output before them.
        ShellCase{"MessagesInOrder", "2>&1", "~readfail\n" + std::string(62, 'x') + "\n~cutoff\nB\n",
                  kOpening + kNotice + "Command too long: at most 61 characters fit one report\n" +
                      "OK ~cutoff: part of a line\n" + kNotice + "OK B\r\n>",
                  "", 0}),
    CaseName());

}  // namespace
