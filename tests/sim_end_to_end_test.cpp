// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The whole demo program, dmx-terminal-sim, run as a separate process the way a
// user runs it: lines on standard input, the adapter's dialogue on standard
// output, compared byte for byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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

// The answer to ~bytes, written out: every byte that is no text (the control
// bytes but CR and LF, DEL, and 0x80 to 0xFF), then a prompt followed by
// bytes no prompt can redraw.
const std::string kEveryByteReply =
    "OK ~bytes: "
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0B\x0C\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18"
    "\x19\x1A\x1B\x1C\x1D\x1E\x1F"
    "\x7F"
    "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
    "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F"
    "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF"
    "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF"
    "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
    "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF"
    "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
    "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF"
    "\r\n>\xB0\xE9\x1B\x09";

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

// The run ended by itself with exactly this output, these messages and this
// status.
void ExpectRun(const ProcessResult& r, const std::string& out, const std::string& err,
               int exit_status) {
  EXPECT_FALSE(r.timed_out) << "the program hung";
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.exit_status, exit_status);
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
  ExpectRun(RunProcess(kProgram, s.input), kOpening + s.replies, s.err, s.exit_status);
}

// clang-format off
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
        Session{"UnpluggedAdapterEndsTheProgram", "~unplug\nnext\nnever\n", "",
                kNotice + "dmx-terminal: cannot write 'next' to the adapter: No such device\n", 1},
        Session{"TooLongForTheReport", std::string(62, 'x') + "\nnext\n", "OK next\r\n>",
                "Command too long: at most 61 bytes fit one report\n", 0},
        Session{"TooLongForTheLine", std::string(200, 'y') + "\nnext\n", "OK next\r\n>",
                "Command too long: at most 61 bytes fit one report\n", 0},
        Session{"EndOfInputMidLine", "last", "OK last\r\n>", "", 0},
        // A CR alone ends a command as a line feed does.
        Session{"CarriageReturnEndsALine", "A\rB\r\nC\r\rD\n",
                "OK A\r\n>OK B\r\n>OK C\r\n>OK \r\n>OK D\r\n>", "", 0},
        Session{"EveryByteFromTheAdapter", "~bytes\nnext\n",
                kEveryByteReply + "OK next\r\n>", "", 0}),
    CaseName());
// clang-format on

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

// Starts the demo at its prompt and waits until the line editor, where the
// program has one, reads keys; *before is where the screen goes on.
bool StartReadyToType(ChildProcess* child, std::string* screen, std::size_t* before,
                      const std::string& locale = "C.UTF-8") {
  if (!StartAtThePrompt(child, screen, locale)) return false;
  *before = screen->size();
#ifdef DMX_LINE_EDITING
  return WaitForRawInput(child->input, 5000);
#else
  return true;
#endif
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

std::string LocaleName(const char* locale) { return *locale == '\0' ? "NoLocale" : "Utf8"; }

// A FIFO in a folder of its own, removed with it.
class Fifo {
 public:
  Fifo() : path_(folder_ / "fifo") {
    if (mkfifo(path_.c_str(), 0600) == 0) {
      // Read and write: opening does not wait for the other end.
      fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
  }
  ~Fifo() { Close(); }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  TemporaryFolder folder_;
  std::string path_;
  int fd_ = -1;
};

// Commands from a file or a pipe, the terminal still the controlling one
// (dmx-terminal < commands): keys typed on the terminal are no commands,
// and the notice waits for nobody there: its line, and the next command.
TEST(SimOnTerminal, KeysTypedOnTheTerminalAreNoCommandsWhenCommandsComeFromAPipe) {
  Fifo commands;
  ASSERT_GE(commands.fd(), 0);
  ChildProcess child;
  ASSERT_TRUE(
      StartShellOnTerminal("\"$0\" < \"$1\"; exit $?", {kProgram, commands.path()}, &child));
  std::string screen;
  ASSERT_TRUE(ReadUntil(child.output, "~unplug ~bytes\r\r\n>", 5000, &screen)) << screen;
  // Echoed: the terminal holds the line for whoever reads it.
  ASSERT_TRUE(WriteAll(child.input, "typed\r"));
  ASSERT_TRUE(ReadUntil(child.output, "typed\r\n", 5000, &screen)) << screen;
  ASSERT_TRUE(WriteAll(commands.fd(), "~readfail\nafter\n"));
  ASSERT_TRUE(ReadUntil(child.output, "OK after\r\r\n>", 5000, &screen)) << screen;
  commands.Close();
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
  EXPECT_EQ(screen.find("OK typed"), std::string::npos) << testing::PrintToString(screen);
  EXPECT_NE(screen.find("Error: USB Comm error\r\n"), std::string::npos);
  EXPECT_EQ(screen.find("Press Enter"), std::string::npos) << testing::PrintToString(screen);
}

// Whoever feeds a run from a pipe or a file is not at the terminal, though
// the run has one (started from an interactive shell, its answers piped on
// or not): a failed read is its line, and the run goes on and ends by
// itself, with the status that says so (5 with options).
struct UnattendedRun {
  const char* name;
  const char* script;  // $0 the demo, $1 a file of commands
  int status;
};

void PrintTo(const UnattendedRun& c, std::ostream* out) { *out << c.name; }

class SimUnattendedOnATerminal : public testing::TestWithParam<UnattendedRun> {};

TEST_P(SimUnattendedOnATerminal, NoticeWaitsForNobody) {
  const TemporaryFolder folder;
  const std::string file = folder / "commands";
  std::ofstream(file) << "A\n~readfail\nB\n";
  ChildProcess child;
  ASSERT_TRUE(StartShellOnTerminal(std::string(GetParam().script) + "; echo \"after $?\"",
                                   {kProgram, file}, &child));
  std::string screen;
  const bool ended = ReadUntil(child.output, "after ", 5000, &screen);
  ReadUntil(child.output, "\n", 1000, &screen, screen.find("after "));
  ASSERT_TRUE(ended) << "held up: " << testing::PrintToString(screen);
  EXPECT_NE(screen.find("after " + std::to_string(GetParam().status) + "\r"), std::string::npos)
      << testing::PrintToString(screen);
  EXPECT_NE(screen.find("Error: USB Comm error\r\n"), std::string::npos);
  EXPECT_NE(screen.find("OK B"), std::string::npos) << "the run did not go on";
  EXPECT_EQ(screen.find("Press Enter"), std::string::npos);
  WaitForExit(&child, 5000);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Notice, SimUnattendedOnATerminal,
    testing::Values(
        UnattendedRun{"FromAPipe", "cat \"$1\" | \"$0\"", 0},
        UnattendedRun{"FromAPipeIntoAPipe", "cat \"$1\" | \"$0\" | cat", 0},
        UnattendedRun{"FromAFile", "\"$0\" < \"$1\"", 0},
        UnattendedRun{"FromAPipeWithOptions", "cat \"$1\" | \"$0\" -q --timeout 5", 5},
        UnattendedRun{"FromAFileWithOptions", "\"$0\" -q < \"$1\"", 5}),
    CaseName());
// clang-format on

// Starts the demo under /bin/sh with its standard output on a new terminal
// of the test's own, standard input and error staying pipes; shell_setup
// runs first. *master is the terminal's other end, *slave the test's own
// copy of the terminal (kept until the program has opened it).
bool StartWithOutputOnATerminal(const std::string& shell_setup, ChildProcess* child, int* master,
                                int* slave) {
  if (openpty(master, slave, nullptr, nullptr, nullptr) != 0) return false;
  // The program must not hold the terminal's other end itself.
  fcntl(*master, F_SETFD, FD_CLOEXEC);
  fcntl(*slave, F_SETFD, FD_CLOEXEC);
  return StartCommandWithPipes(
      {"/bin/sh", "-c", shell_setup + "exec \"$0\" > \"$1\"", kProgram, TerminalName(*master)},
      child);
}

// Standard output on a terminal that goes away (the window closed, an SSH
// connection lost): the program says so and ends with 2 instead of sending
// more commands to nobody.
TEST(SimOnTerminal, TerminalThatGoesAwayEndsTheRunWithTwo) {
  int master = -1;
  int slave = -1;
  ChildProcess child;
  ASSERT_TRUE(StartWithOutputOnATerminal("trap '' HUP; ", &child, &master, &slave));
  std::string screen;
  ASSERT_TRUE(ReadUntil(master, "~unplug ~bytes\r\r\n>", 5000, &screen)) << screen;
  close(slave);
  close(master);
  ASSERT_TRUE(WriteAll(child.input, "A\nB\n"));
  CloseInput(&child);
  std::string err;
  ReadUntil(child.error, "\n", 5000, &err);
  EXPECT_EQ(WaitForExit(&child, 5000), 2);
  EXPECT_EQ(err, "dmx-terminal: cannot write to standard output: Input/output error\n");
}

// On a terminal with standard output closed (dmx-terminal >&-): the banner
// and the answer cannot be written, and the run ends with 2 before a line
// is read, as it does from a pipe; no file the program opens (the line
// editor's among them) takes standard output's place.
TEST(SimOnTerminal, ClosedStandardOutputEndsTheRunWithTwo) {
  ChildProcess child;
  ASSERT_TRUE(StartShellOnTerminal("\"$0\" >&-; echo \"after $?\"", {kProgram}, &child));
  std::string screen;
  EXPECT_TRUE(ReadUntil(child.output, "after 2", 5000, &screen)) << testing::PrintToString(screen);
  EXPECT_NE(screen.find("dmx-terminal: cannot write to standard output: Bad file descriptor"),
            std::string::npos)
      << testing::PrintToString(screen);
  WaitForExit(&child, 5000);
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

// Whether output is written at once is a matter of where it goes, not of
// where commands come from. Commands piped in, answers on the terminal:
// each report's text reaches the screen as it arrives (~long is 49 reports).
TEST(SimOnTerminal, AnswersOnATerminalAppearReportByReportWhateverTheInput) {
  int master = -1;
  int slave = -1;
  ChildProcess child;
  ASSERT_TRUE(StartWithOutputOnATerminal("", &child, &master, &slave));
  std::string screen;
  ASSERT_TRUE(ReadUntil(master, "~unplug ~bytes\r\r\n>", 5000, &screen)) << screen;
  close(slave);
  const long before = WriteCalls(child.pid);
  ASSERT_TRUE(WriteAll(child.input, "~long\n"));
  ASSERT_TRUE(ReadUntil(master, "OK ~long\r\r\n>", 5000, &screen)) << screen;
  EXPECT_GE(WriteCalls(child.pid) - before, 49);
  CloseInput(&child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
  close(master);
}

// Typed on the terminal, answers into a pipe: blocks, as with no terminal.
// (The line is typed, and drawn on the terminal by the editor, before the
// writes are counted.)
TEST(SimOnTerminal, AnswersIntoAPipeGoOutInBlocksWhenTypedOnATerminal) {
  Fifo answers;
  ASSERT_GE(answers.fd(), 0);
  ChildProcess child;
  ASSERT_TRUE(StartShellOnTerminal("exec \"$0\" > \"$1\"", {kProgram, answers.path()}, &child));
  std::string out;
  ASSERT_TRUE(ReadUntil(answers.fd(), kOpening, 5000, &out)) << out;
  std::string screen;
#ifdef DMX_LINE_EDITING
  ASSERT_TRUE(WaitForRawInput(child.input, 5000));
#endif
  ASSERT_TRUE(WriteAll(child.input, "~flood"));
  ASSERT_TRUE(ReadUntil(child.output, "~flood", 5000, &screen)) << screen;
  const long before = WriteCalls(child.pid);
  ASSERT_TRUE(WriteAll(child.input, "\r"));
  ASSERT_TRUE(ReadUntil(answers.fd(), FloodReply(), 5000, &out));
  // 101 reports: a write for each would be 101; the editor ends its line
  // with a few writes of its own.
  EXPECT_LE(WriteCalls(child.pid) - before, 12) << "about 2 KB written";
  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// Keys as a terminal sends them, typed between letters: only the text
// typed reaches the adapter, moved or deleted by the keys the editor knows.
struct KeysCase {
  const char* name;
  std::string keys;
  std::string sent;
};

void PrintTo(const KeysCase& keys, std::ostream* out) { *out << keys.name; }

class KeysOnTerminal : public testing::TestWithParam<KeysCase> {};

TEST_P(KeysOnTerminal, OnlyTypedTextReachesTheAdapter) {
  ChildProcess child;
  std::string screen;
  std::size_t before = 0;
  ASSERT_TRUE(StartReadyToType(&child, &screen, &before)) << screen;
  ASSERT_TRUE(WriteAll(child.input, GetParam().keys + "\r"));
  EXPECT_TRUE(ReadUntil(child.output, "OK " + GetParam().sent + "\r\r\n>", 5000, &screen, before))
      << testing::PrintToString(screen.substr(before));
  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

#ifdef DMX_LINE_EDITING
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Xterm, KeysOnTerminal,
    testing::Values(
        KeysCase{"CtrlLeft", "x a\033[1;5Db", "x ba"},
        KeysCase{"CtrlRight", "ab cd\033[H\033[1;5CX", "abX cd"},
        KeysCase{"CtrlLeftRightRxvt", "x a\033Odb\033OcZ", "x baZ"},
        KeysCase{"AltLeftRight", "x a\033[1;3Db\033[1;3CZ", "x baZ"},
        KeysCase{"CtrlDelete", "ab cd\033[H\033[3;5~", " cd"},
        KeysCase{"AltD", "ab cd\033[H\033d", " cd"},
        KeysCase{"AltBackspace", "ab cd\033\x7f", "ab "},
        KeysCase{"AltUp", "a\033[1;3Ab", "ab"},
        KeysCase{"ShiftHome", "a\033[1;2Hb", "ab"},
        KeysCase{"PageUpPageDown", "a\033[5~\033[6~b", "ab"},
        KeysCase{"Insert", "a\033[2~b", "ab"},
        KeysCase{"FunctionKeys",
                 "a\033OP\033OQ\033OR\033OS\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~"
                 "\033[23~\033[24~b",
                 "ab"},
        KeysCase{"ShiftF1", "a\033[1;2Pb", "ab"},
        KeysCase{"ShiftTab", "a\033[Zb", "ab"},
        KeysCase{"AltX", "a\033x\"b", "a\"b"},
        KeysCase{"Tab", "a\tb", "a\tb"},
        // What the terminal sends of its own accord reaches no command: a
        // colour reply, a DCS reply, mouse reports, paste markers, C1
        // controls in UTF-8 and on their own (an 8-bit CSI).
        KeysCase{"OscColourReply", "a\033]11;rgb:0000/0000/0000\007b", "ab"},
        KeysCase{"DcsReply", "a\033P1$r0m\033\\b", "ab"},
        KeysCase{"X10MouseReport", "a\033[M !!b", "ab"},
        KeysCase{"SgrMouseReport", "a\033[<0;12;5Mb", "ab"},
        KeysCase{"BracketedPaste", "a\033[200~pasted\033[201~b", "apastedb"},
        KeysCase{"C1ControlsInUtf8", "C1 \xC2\x85\xC2\x9B" "1;5A end", "C1  end"},
        KeysCase{"EightBitCsi", "a\x9B" "1;5Ab", "ab"},
        KeysCase{"LoneC1Bytes", "a\x80\x85\x8A" "b", "ab"},
        // An APC string (its introducer the last C1 control) up to its ST,
        // as one byte each and in UTF-8.
        KeysCase{"EightBitApcString", "a\x9F" "xyz\x9C" "b", "ab"},
        KeysCase{"ApcStringInUtf8", "a\xC2\x9F" "xyz\xC2\x9C" "b", "ab"},
        // A stray Alt-] opens a reply string, which a Tab ends: the Tab is
        // text as ever.
        KeysCase{"StrayAltBracketThenTab", "a\033]\tb", "a\tb"},
        // Ctrl-D ends input only on an empty line; at the end of a line it
        // does nothing, within one it deletes the character under the cursor.
        KeysCase{"CtrlDAtTheEndOfALine", "abc\x04", "abc"},
        KeysCase{"CtrlDWithinALine", "abc\033[D\033[D\x04", "ac"},
        // Ctrl-U deletes from the cursor back to the start, as in bash.
        KeysCase{"CtrlUKeepsWhatIsRightOfTheCursor", "abcdef\033[D\033[D\x15X", "Xef"}),
    CaseName());
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    LinuxConsole, KeysOnTerminal,
    testing::Values(KeysCase{"F1ToF5", "a\033[[A\033[[B\033[[C\033[[D\033[[Eb", "ab"},
                    KeysCase{"HomeEnd", "bc\033[1~a\033[4~d", "abcd"},
                    KeysCase{"InsertPageUpPageDown", "a\033[2~\033[5~\033[6~b", "ab"},
                    KeysCase{"ShiftF1", "a\033[25~b", "ab"}),
    CaseName());
// clang-format on
#endif

// The answers going into a pipe (dmx-terminal | tee log): the line is still
// edited on the terminal, and the adapter gets the line as edited.
TEST(SimOnTerminal, LineIsEditedOnTheTerminalWhenAnswersGoToAPipe) {
  ChildProcess child;
  ASSERT_TRUE(StartShellOnTerminal("\"$0\" | cat; exit $?", {kProgram}, &child));
  std::string screen;
  ASSERT_TRUE(ReadUntil(child.output, "~unplug ~bytes\r\r\n>", 5000, &screen)) << screen;
#ifdef DMX_LINE_EDITING
  ASSERT_TRUE(WaitForRawInput(child.input, 5000));
#endif
  ASSERT_TRUE(WriteAll(child.input, "ac\033[Db\r"));
  EXPECT_TRUE(ReadUntil(child.output, "OK abc\r\r\n>", 5000, &screen))
      << testing::PrintToString(screen);
  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// Down pressed before any Up brings back no line: only Up and Down in turn
// walk the lines sent earlier, and Down past the newest gives back what was
// being typed.
TEST(SimOnTerminal, DownBeforeUpBringsBackNoEarlierLine) {
  ChildProcess child;
  std::string screen;
  std::size_t before = 0;
  ASSERT_TRUE(StartReadyToType(&child, &screen, &before)) << screen;
  for (const std::string& keys : {std::string("first\r"), std::string("xyz\033[A\033[B\r"),
                                  std::string("q\033[B\r"), std::string("\033[A\033[A\033[A\r")}) {
    const std::size_t answers = screen.size();
#ifdef DMX_LINE_EDITING
    ASSERT_TRUE(WaitForRawInput(child.input, 5000));
#endif
    ASSERT_TRUE(WriteAll(child.input, keys));
    ASSERT_TRUE(ReadUntil(child.output, "\r\r\n>", 5000, &screen, answers)) << screen;
  }
  ReadFor(child.output, 200, &screen);
  const std::string after = screen.substr(before);
  EXPECT_NE(after.find("OK first\r"), std::string::npos) << testing::PrintToString(after);
  EXPECT_NE(after.find("OK xyz\r"), std::string::npos) << testing::PrintToString(after);
  EXPECT_NE(after.find("OK q\r"), std::string::npos) << testing::PrintToString(after);
  // Up three times from q: q, xyz, first.
  EXPECT_EQ(after.rfind("OK xyz\r"), after.find("OK xyz\r")) << testing::PrintToString(after);
  EXPECT_NE(after.rfind("OK first\r"), after.find("OK first\r")) << testing::PrintToString(after);
  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// Types keys, then Enter, once the editor reads keys, and waits for the
// answer to what was sent.
bool TypeLine(const ChildProcess& child, const std::string& keys, const std::string& sent,
              std::string* screen) {
  const std::size_t before = screen->size();
#ifdef DMX_LINE_EDITING
  if (!WaitForRawInput(child.input, 5000)) return false;
#endif
  return WriteAll(child.input, keys + "\r") &&
         ReadUntil(child.output, "OK " + sent + "\r\r\n>", 5000, screen, before);
}

// Walking the history up and back down brings back the line being typed,
// however far up the walk went.
TEST(SimOnTerminal, WalkingBackDownGivesBackTheLineBeingTyped) {
  ChildProcess child;
  std::string screen;
  std::size_t before = 0;
  ASSERT_TRUE(StartReadyToType(&child, &screen, &before)) << screen;
  ASSERT_TRUE(TypeLine(child, "first", "first", &screen)) << screen;
  ASSERT_TRUE(TypeLine(child, "second", "second", &screen)) << screen;
  EXPECT_TRUE(TypeLine(child, "abc\033[A\033[A\033[B\033[B", "abc", &screen))
      << testing::PrintToString(screen.substr(before));
  EXPECT_TRUE(TypeLine(child, "\033[A\033[A", "second", &screen))
      << testing::PrintToString(screen.substr(before));
  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// CR LF that arrives at once (pasted, or sent by a program) ends one line,
// as it does in a file; Enter pressed twice sends an empty command.
TEST(SimOnTerminal, CrLfAtOnceIsOneLineEnd) {
  ChildProcess child;
  std::string screen;
  std::size_t before = 0;
  ASSERT_TRUE(StartReadyToType(&child, &screen, &before)) << screen;
  ASSERT_TRUE(WriteAll(child.input, "A\r\nB\r\n"));
  ASSERT_TRUE(ReadUntil(child.output, "OK B\r\r\n>", 5000, &screen, before)) << screen;
  ASSERT_TRUE(WriteAll(child.input, "C\r\r"));
  ASSERT_TRUE(ReadUntil(child.output, "OK C\r\r\n>", 5000, &screen, before)) << screen;
  ASSERT_TRUE(ReadUntil(child.output, "OK \r\r\n>", 5000, &screen, before)) << screen;
  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
  const std::string after = screen.substr(before);
  EXPECT_LT(after.find("OK B"), after.find("OK \r"))
      << "an empty command came with CR LF: " << testing::PrintToString(after);
}

// With a terminal type nobody knows, or none, the program starts as ever
// and edits as a dumb terminal allows, with no words of the editor's own.
TEST(SimOnTerminal, UnknownTerminalTypeIsSilent) {
  for (const std::string setting : {"TERM=no-such-terminal", "TERM="}) {
    ChildProcess child;
    ASSERT_TRUE(StartShellOnTerminal(setting + " \"$0\"; exit $?", {kProgram}, &child));
    std::string screen;
    ASSERT_TRUE(ReadUntil(child.output, "~unplug ~bytes\r\r\n>", 5000, &screen)) << screen;
    EXPECT_EQ(screen.rfind("\r\nLorund Demo", 0), 0u) << setting << ": " << screen;
#ifdef DMX_LINE_EDITING
    ASSERT_TRUE(WaitForRawInput(child.input, 5000));
#endif
    ASSERT_TRUE(WriteAll(child.input, "ab\033[Dc\r"));
    EXPECT_TRUE(ReadUntil(child.output, "OK acb\r\r\n>", 5000, &screen)) << screen;
    TypeEndOfInput(child);
    EXPECT_EQ(WaitForExit(&child, 5000), 0);
  }
}

struct SignalCase {
  const char* name;
  int signal_number;
  int status;  // what the shell sees
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalWhileEditing : public testing::TestWithParam<SignalCase> {};

// Starts the demo under /bin/sh running script, types keys once the editor
// reads them, and finds the program's process id (*program, -1 if not).
void StartUnderAShellTyping(const std::string& script, const std::string& keys, ChildProcess* child,
                            std::string* screen, pid_t* program) {
  ASSERT_TRUE(StartShellOnTerminal(script, {kProgram}, child));
  ASSERT_TRUE(ReadUntil(child->output, "~unplug ~bytes\r\r\n>", 5000, screen)) << *screen;
#ifdef DMX_LINE_EDITING
  ASSERT_TRUE(WaitForRawInput(child->input, 5000));
#endif
  ASSERT_TRUE(WriteAll(child->input, keys));
  ASSERT_TRUE(ReadUntil(child->output, keys, 5000, screen)) << *screen;
  *program = ProgramUnder(child->pid);
}

// A signal while a line is edited ends this program alone, as the signal
// would, with the terminal given back: the shell that ran it goes on.
TEST_P(SignalWhileEditing, EndsThisProgramAloneAndGivesTheTerminalBack) {
  ChildProcess child;
  std::string screen;
  pid_t program = -1;
  StartUnderAShellTyping("ulimit -c 0; \"$0\"; echo \"after $?\"; sleep 1", "partial", &child,
                         &screen, &program);
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(program, GetParam().signal_number), 0);
  EXPECT_TRUE(ReadUntil(child.output, "after " + std::to_string(GetParam().status), 5000, &screen))
      << testing::PrintToString(screen);
  termios settings{};
  ASSERT_EQ(tcgetattr(child.input, &settings), 0);
  EXPECT_NE(settings.c_lflag & ICANON, 0u) << "the terminal was left in the editor's mode";
  EXPECT_NE(settings.c_lflag & ECHO, 0u) << "the terminal was left in the editor's mode";
  EXPECT_EQ(WaitForExit(&child, 5000), 0) << "the shell did not go on";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileEditing,
                         testing::Values(SignalCase{"Terminate", SIGTERM, 143},
                                         SignalCase{"Interrupt", SIGINT, 130},
                                         SignalCase{"HangUp", SIGHUP, 129},
                                         SignalCase{"Quit", SIGQUIT, 131}),
                         CaseName());
// clang-format on

// A signal its caller told it to ignore (trap '' INT, nohup) stays ignored
// while a line is edited: the program goes on with the line.
TEST(SimOnTerminal, IgnoredInterruptIsIgnoredWhileEditing) {
  ChildProcess child;
  std::string screen;
  pid_t program = -1;
  StartUnderAShellTyping("trap '' INT; \"$0\"; echo \"after $?\"", "part", &child, &screen,
                         &program);
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(program, SIGINT), 0);
  ASSERT_TRUE(WriteAll(child.input, "\x03"));  // Ctrl-C, as typed
  ReadFor(child.output, 300, &screen);
  ASSERT_TRUE(WriteAll(child.input, "ial\r"));
  EXPECT_TRUE(ReadUntil(child.output, "OK partial\r\r\n>", 5000, &screen))
      << testing::PrintToString(screen);
  TypeEndOfInput(child);
  EXPECT_TRUE(ReadUntil(child.output, "after 0", 5000, &screen)) << testing::PrintToString(screen);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// Stopped with Ctrl-Z, continued with fg and stopped again, under a shell
// that does not reset the terminal when a job stops (dash): each time the
// shell gets the terminal back in the modes it had, echo and lines on.
TEST(SimOnTerminal, StoppedTwiceLeavesTheShellItsTerminalModes) {
  ChildProcess child;
  ASSERT_TRUE(StartShellOnTerminal(
      "set -m; \"$0\"; echo \"stopped $?\"; read go; fg; echo \"stopped again $?\"; read go; fg; "
      "echo \"ended $?\"",
      {kProgram}, &child, "C.UTF-8", "/bin/dash"));
  std::string screen;
  ASSERT_TRUE(ReadUntil(child.output, "~unplug ~bytes\r\r\n>", 5000, &screen)) << screen;
  const auto expect_shell_modes = [&](const char* when) {
    termios settings{};
    ASSERT_EQ(tcgetattr(child.input, &settings), 0);
    EXPECT_NE(settings.c_lflag & ICANON, 0u) << when << ": the terminal was left without lines";
    EXPECT_NE(settings.c_lflag & ECHO, 0u) << when << ": the terminal was left without echo";
  };
  for (const char* stopped : {"stopped 148", "stopped again 148"}) {
#ifdef DMX_LINE_EDITING
    ASSERT_TRUE(WaitForRawInput(child.input, 5000)) << stopped;
#endif
    ReadFor(child.output, 100, &screen);
    ASSERT_TRUE(WriteAll(child.input, "\x1a"));
    ASSERT_TRUE(ReadUntil(child.output, stopped, 5000, &screen)) << testing::PrintToString(screen);
    expect_shell_modes(stopped);
    ASSERT_TRUE(WriteAll(child.input, "\n"));  // the shell's read: on to fg
  }
  ASSERT_TRUE(TypeLine(child, "after", "after", &screen)) << testing::PrintToString(screen);
  TypeEndOfInput(child);
  EXPECT_TRUE(ReadUntil(child.output, "ended 0", 5000, &screen)) << testing::PrintToString(screen);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// A background job of an interactive shell (job control on) whose reply
// cannot be read: the notice is said on standard error and the job goes on,
// instead of stopping to wait for the terminal.
TEST(SimOnTerminal, BackgroundJobIsNotStoppedByTheNotice) {
  const TemporaryFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string commands = folder / "commands";
  const std::string answers = folder / "answers";
  std::FILE* file = std::fopen(commands.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("~readfail\nafter\n", file);
  std::fclose(file);
  ChildProcess child;
  ASSERT_TRUE(StartShellOnTerminal(
      "set -m; \"$0\" < \"$1\" > \"$2\" 2>/dev/null & wait $!; echo \"job ended $?\"",
      {kProgram, commands, answers}, &child, "C.UTF-8", "/bin/bash"));
  std::string screen;
  EXPECT_TRUE(ReadUntil(child.output, "job ended 0", 5000, &screen)) << screen;
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
  std::string out;
  file = std::fopen(answers.c_str(), "r");
  ASSERT_NE(file, nullptr);
  for (int c; (c = std::fgetc(file)) != EOF;) out.push_back(static_cast<char>(c));
  std::fclose(file);
  EXPECT_EQ(out, kOpening + "OK after\r\n>");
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
  ASSERT_TRUE(ReadUntil(child.output, "OK next\r\r\n>", 5000, &screen, first_answer + 1)) << screen;
  EXPECT_EQ(screen.find("OK \r"), std::string::npos) << "an empty command was sent";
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

// A window resized while a line is typed: the line is kept, and finished
// and sent as usual.
TEST_P(SimOnTerminalIn, ResizingTheWindowKeepsTheLineBeingTyped) {
  ChildProcess child;
  std::string screen;
  std::size_t before = 0;
  ASSERT_TRUE(StartReadyToType(&child, &screen, &before, GetParam())) << screen;
  ASSERT_TRUE(WriteAll(child.input, "abc"));
  ASSERT_TRUE(ReadUntil(child.output, "abc", 5000, &screen, before)) << screen;
  ASSERT_TRUE(ResizeTerminal(child.input, 30, 100));
  ReadFor(child.output, 200, &screen);
  ASSERT_TRUE(WriteAll(child.input, "d"));
  ASSERT_TRUE(ReadUntil(child.output, "d", 5000, &screen, before)) << screen;
  // Once more, and the line is still the one on the screen: Backspace
  // deletes what it shows last.
  ASSERT_TRUE(ResizeTerminal(child.input, 24, 80));
  ReadFor(child.output, 200, &screen);
  ASSERT_TRUE(WriteAll(child.input,
                       "\x7f"
                       "e\r"));
  EXPECT_TRUE(ReadUntil(child.output, "OK abce\r\r\n>", 5000, &screen, before))
      << testing::PrintToString(screen.substr(before));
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
  EXPECT_EQ(screen.find("^D"), std::string::npos) << testing::PrintToString(screen);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Locales, SimOnTerminalIn, testing::Values("C.UTF-8", ""),
                         [](const testing::TestParamInfo<const char*>& locale) {
                           return LocaleName(locale.param);
                         });
// clang-format on

std::string Repeated(std::string_view text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// A line typed on the terminal, and what becomes of it.
struct TypedLine {
  const char* name;
  std::string typed;
  bool refused;       // too long: the adapter gets nothing
  std::string drawn;  // what the editor shows of it ("" : not checked)
};

void PrintTo(const TypedLine& line, std::ostream* out) { *out << line.name; }

const std::string kRefusal = "Command too long: at most 61 bytes fit one report";

const TypedLine kTypedLines[] = {
    {"Ascii", "DMX 1 255", false, "DMX 1 255"},
    // UTF-8 letters are drawn as the letters, with a locale set or none.
    {"Utf8Letters", "L\xC3\xA4mpe \xC3\xBC!", false, "L\xC3\xA4mpe \xC3\xBC!"},
    // Bytes that are no UTF-8 (Latin-1, a sequence broken off, the highest
    // byte): sent as they were typed.
    {"Latin1Bytes", "\xE9t\xE9 \xB0", false, ""},
    {"BrokenSequence", "\xC3(\xE2\x82", false, ""},
    {"HighestByte",
     "a\xFF"
     "b",
     false, ""},
    // A private-use letter (U+F7E9) is a letter like any other.
    {"PrivateUseLetter", "\xEF\x9F\xA9", false, ""},
    // The limits count bytes: 30 two-byte letters fit a report, 40 do not
    // fit a line (80 bytes), nor do 79.
    {"TwoByteLettersThatFit", Repeated("\xC3\xA4", 30), false, ""},
    {"TwoByteLettersOverTheLine", Repeated("\xC3\xA4", 40), true, ""},
    {"TwoByteLettersOf79", Repeated("\xC3\xA4", 79), true, ""},
    {"ThreeByteLettersOverTheLine", Repeated("\xE2\x82\xAC", 27), true, ""},
};

class TypedLineOnTerminal : public testing::TestWithParam<std::tuple<const char*, TypedLine>> {};

// Typed bytes reach the adapter as typed, and the limits count bytes. Every
// typed character is drawn as one character: no escape of the editor's own
// (a backslash and digits) ever stands for one.
TEST_P(TypedLineOnTerminal, ReachesTheAdapterAsTypedOrIsRefused) {
  const auto& [locale, line] = GetParam();
  ChildProcess child;
  std::string screen;
  std::size_t before = 0;
  ASSERT_TRUE(StartReadyToType(&child, &screen, &before, locale)) << screen;
  ASSERT_TRUE(WriteAll(child.input, line.typed + "\r"));
  const std::string outcome = line.refused ? kRefusal : "OK " + line.typed + "\r\r\n>";
  ASSERT_TRUE(ReadUntil(child.output, outcome, 5000, &screen, before))
      << "typed: " << testing::PrintToString(line.typed)
      << "\nscreen: " << testing::PrintToString(screen.substr(before));
  const std::string drawn = screen.substr(before, screen.find(outcome, before) - before);
  EXPECT_EQ(drawn.find('\\'), std::string::npos) << testing::PrintToString(drawn);
  if (!line.drawn.empty()) {
    EXPECT_NE(drawn.find(line.drawn), std::string::npos) << testing::PrintToString(drawn);
  }
  if (line.refused) {
    // Nothing was sent, and the next line is.
    ASSERT_TRUE(WriteAll(child.input, "next\r"));
    ASSERT_TRUE(ReadUntil(child.output, "OK next\r\r\n>", 5000, &screen, before)) << screen;
    EXPECT_EQ(screen.find("OK \xC3", before), std::string::npos) << "part of it was sent";
    EXPECT_EQ(screen.find("OK \xE2", before), std::string::npos) << "part of it was sent";
  }
  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, TypedLineOnTerminal,
    testing::Combine(testing::Values("C.UTF-8", ""), testing::ValuesIn(kTypedLines)),
    [](const testing::TestParamInfo<std::tuple<const char*, TypedLine>>& param) {
      return LocaleName(std::get<0>(param.param)) + "_" + std::get<1>(param.param).name;
    });
// clang-format on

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
      EXPECT_TRUE(ReadUntil(child.output, end, 5000, &out))
          << command << ": " << out.substr(before);
    }
  }
  CloseInput(&child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// Standard input handed over non-blocking, and the next command a while
// later: the program waits for it instead of taking the wait for the end.
TEST(SimOnPipe, NonBlockingInputIsWaitedOn) {
  ChildProcess child;
  ASSERT_TRUE(StartCommandWithPipes({kProgram}, &child, true));
  std::string out;
  ASSERT_TRUE(ReadUntil(child.output, kOpening, 5000, &out)) << out;
  ReadFor(child.output, 500, &out);
  ASSERT_TRUE(WriteAll(child.input, "late\n"));
  EXPECT_TRUE(ReadUntil(child.output, "OK late\r\n>", 5000, &out)) << out;
  CloseInput(&child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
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
  ExpectRun(RunShell("exec '" + kProgram + "' " + c.redirections, c.input), c.out, c.err,
            c.exit_status);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Streams, SimWithStreams,
    testing::Values(
        ShellCase{"OutputToAFullDisk", ">/dev/full", "hello\n", "",
                  "dmx-terminal: cannot write to standard output: No space left on device\n", 2},
        ShellCase{"OutputClosed", ">&-", "hello\n", "",
                  "dmx-terminal: cannot write to standard output: Bad file descriptor\n", 2},
        // A closed standard input is the end of input: nothing beyond "I".
        ShellCase{"InputClosed", "<&-", "", kOpening, "", 0},
        // Input that cannot be read is no end of input.
        ShellCase{"InputADirectory", "</", "", kOpening,
                  "dmx-terminal: cannot read standard input: Is a directory\n", 2},
        // Messages on standard error come after the output before them.
        ShellCase{"MessagesInOrder", "2>&1", "~readfail\n" + std::string(62, 'x') + "\n~cutoff\nB\n",
                  kOpening + kNotice + "Command too long: at most 61 bytes fit one report\n" +
                      "OK ~cutoff: part of a line\n" + kNotice + "OK B\r\n>",
                  "", 0}),
    CaseName());
// clang-format on

// The demo with options: two simulated adapters (SIM-0001 found by default,
// SIM-0002 only when chosen), another product of the vendor, and ~silent.
struct OptionsRun {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int exit_status;
};

void PrintTo(const OptionsRun& run, std::ostream* out) { *out << run.name; }

const std::string kSimUsage =
    "Usage: dmx-terminal-sim [-qr] [-s SERIAL | -p PATH] [-t SECONDS] [-c LINE]...\n"
    "       dmx-terminal-sim -l | -h | -V\n";

const std::string kSecondAnswerToI =
    "DMX USB adapter (simulated), firmware 1.00, second unit\r\nSerial number SIM-0002\r\n";

class SimWithOptions : public testing::TestWithParam<OptionsRun> {};

TEST_P(SimWithOptions, PrintsAndEndsAsDocumented) {
  const OptionsRun& run = GetParam();
  std::vector<std::string> command{kProgram};
  command.insert(command.end(), run.args.begin(), run.args.end());
  ExpectRun(RunCommand(command, run.input), run.out, run.err, run.exit_status);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Options, SimWithOptions,
    testing::Values(
        OptionsRun{"ListsBothAdaptersInSearchOrder", {"--list"}, "",
                   "sim:dmx-adapter\tSIM-0001\tDMX USB adapter (simulated)\tsim-usb-3\n"
                   "sim:dmx-adapter-2\tSIM-0002\tDMX USB adapter (simulated)\tsim-usb-4\n",
                   "", 0},
        OptionsRun{"CommandsPrintTheirAnswersOnly", {"-c", "DMX 1 255", "--command=~split"}, "",
                   "OK DMX 1 255\r\nOK ~split\r\n", "", 0},
        OptionsRun{"CommandsReadNoInput", {"-c", "A"}, "B\n", "OK A\r\n", "", 0},
        OptionsRun{"SerialReachesTheSecond", {"--serial", "SIM-0002", "-c", "I"}, "",
                   kSecondAnswerToI, "", 0},
        OptionsRun{"PathReachesTheSecond", {"-p", "sim:dmx-adapter-2", "-c", "I"}, "",
                   kSecondAnswerToI, "", 0},
        OptionsRun{"SerialOfTheFirst", {"-s", "SIM-0001", "-c", "X"}, "", "OK X\r\n", "", 0},
        OptionsRun{"UnknownSerial", {"-s", "NOPE", "-c", "I"}, "", "",
                   "dmx-terminal: no adapter with serial number NOPE\n", 3},
        // A serial number or a path is matched whole, never by its start.
        OptionsRun{"StartOfASerialIsNoMatch", {"-s", "SIM-000", "-c", "I"}, "", "",
                   "dmx-terminal: no adapter with serial number SIM-000\n", 3},
        OptionsRun{"StartOfAPathIsNoMatch", {"-p", "sim:dmx", "-c", "I"}, "", "",
                   "dmx-terminal: no adapter at sim:dmx\n", 3},
        OptionsRun{"NothingAtPath", {"-p", "sim:none", "-c", "I"}, "", "",
                   "dmx-terminal: no adapter at sim:none\n", 3},
        OptionsRun{"PathOfAnotherProduct", {"--path=sim:other-product", "-c", "I"}, "", "",
                   "dmx-terminal: sim:other-product is not the adapter (USB HID, vendor 0x0F48, "
                   "product 0x4201)\n",
                   3},
        OptionsRun{"QuietWithCommandsOnInput", {"-q"}, "A\nB\n", "OK A\r\n>OK B\r\n>", "", 0},
        OptionsRun{"QuietUnpluggedSaysWhy", {"-q"}, "~unplug\nX\n", "",
                   "Error: USB Comm error\ndmx-terminal: cannot write 'X' to the adapter: No such device\n",
                   1},
        OptionsRun{"TimeLimitChangesNoAnswer", {"-t", "5"}, "A\n",
                   kOpening + "OK A\r\n>", "", 0},
        // A session's status at the end of input tells the worst that
        // happened: an answer lost or cut short (5) before an answer not
        // complete in time (4).
        OptionsRun{"SessionAnswersMissingEndsWithFour", {"-q", "-t", "0.3"}, "~silent\n~silent\n",
                   "", "dmx-terminal: no complete answer to '~silent' within 0.3 s\n"
                   "dmx-terminal: no complete answer to '~silent' within 0.3 s\n", 4},
        OptionsRun{"SessionAnswerStalledEndsWithFour", {"-q", "-t", "0.3"}, "~stall\n",
                   "OK ~stall: part of a line",
                   "\ndmx-terminal: no complete answer to '~stall' within 0.3 s\n", 4},
        OptionsRun{"SessionLostAnswerOutweighsALateOne", {"-q", "-t", "0.3"},
                   "~silent\n~zero\nA\n", "OK A\r\n>",
                   "dmx-terminal: no complete answer to '~silent' within 0.3 s\n"
                   "dmx-terminal: the answer to '~zero' ended before the adapter's prompt\n", 5},
        OptionsRun{"SessionLateAnswerAfterALostOne", {"-q", "-t", "0.3"},
                   "~zero\n~silent\n", "",
                   "dmx-terminal: the answer to '~zero' ended before the adapter's prompt\n"
                   "dmx-terminal: no complete answer to '~silent' within 0.3 s\n", 5},
        OptionsRun{"CommandTooLongForTheReportSendsNothing",
                   {"-c", "A", "-c", std::string(62, 'x')}, "", "",
                   "dmx-terminal: command too long for the adapter's reports: at most 61 bytes: " +
                       std::string(62, 'x') + "\n" +
                       kSimUsage,
                   64},
        OptionsRun{"LongestCommandForTheReport", {"-c", std::string(61, 'x')}, "",
                   "OK " + std::string(61, 'x') + "\r\n", "", 0},
        OptionsRun{"Version", {"--version"}, "", "dmx-terminal-sim " DMX_VERSION "\n", "", 0},
        // The version is asked for: options it would conflict with do not matter.
        OptionsRun{"VersionBeforeConflicts", {"--version", "--list", "--command", "I"}, "",
                   "dmx-terminal-sim " DMX_VERSION "\n", "", 0},
        OptionsRun{"UnknownOption", {"--bogus"}, "", "",
                   "dmx-terminal: unknown option '--bogus'\n" + kSimUsage,
                   64},
        OptionsRun{"Conflict", {"-l", "-c", "I"}, "", "",
                   "dmx-terminal: --list goes with no --command, --quiet or --reconnect\n" + kSimUsage,
                   64}),
    CaseName());
// clang-format on

TEST(SimWithOptionsHelp, GoesToStandardOutput) {
  for (const char* help : {"-h", "--help"}) {
    const ProcessResult r = RunCommand({kProgram, help}, "");
    EXPECT_EQ(r.out.rfind(kSimUsage, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\ndmx-terminal-sim " DMX_VERSION "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--timeout"), std::string::npos);
    // The demo's own misbehaviours, and where they are asked for.
    for (const char* said : {"~readfail", "~replug", "~late", "DMX_TERMINAL_SIM_FAULT",
                             "no-adapter", "adapter-later", "read-fails"}) {
      EXPECT_NE(r.out.find(said), std::string::npos) << said;
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
  }
}

// DMX_TERMINAL_SIM_FAULT with a value the demo does not know is a usage
// error, said before anything else, not silently a normal run; empty, it
// asks for nothing.
TEST(SimFaults, UnknownFaultIsAUsageError) {
  ProcessResult r = RunShell("DMX_TERMINAL_SIM_FAULT=bogus exec \"" + kProgram + "\"", "A\n");
  EXPECT_EQ(r.exit_status, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "dmx-terminal: DMX_TERMINAL_SIM_FAULT=bogus is no fault of the demo's: it takes "
            "no-adapter, adapter-later or read-fails\n");
  r = RunShell("DMX_TERMINAL_SIM_FAULT= exec \"" + kProgram + "\" -c A", "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "OK A\r\n");
}

// An adapter that stops answering: the time limit ends the wait, about
// when it says, with status 4.
TEST(SimWithOptionsTimeLimit, SilentAdapterEndsWithFourInTime) {
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = RunCommand({kProgram, "--timeout", "0.5", "--command", "~silent"}, "");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "dmx-terminal: no complete answer to '~silent' within 0.5 s\n");
  EXPECT_GE(took.count(), 450);
  EXPECT_LT(took.count(), 3000);
}

// ~late answers in full after its delay: a limit longer than the delay sees
// the answer then, a shorter one gives up at the limit, not before it and
// not at the answer's time.
TEST(SimWithOptionsTimeLimit, LateAnswerComesAfterItsDelay) {
  struct Run {
    const char* limit;
    int exit_status;
    std::string out;
    long long least_ms;
    long long most_ms;
  };
  for (const Run& run : {Run{"3", 0, "OK ~late\r\n", kModelLateAnswerMs - 100, 2900},
                         Run{"0.5", 4, "", 450, kModelLateAnswerMs - 200}}) {
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = RunCommand({kProgram, "--timeout", run.limit, "-c", "~late"}, "");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    EXPECT_EQ(r.exit_status, run.exit_status) << run.limit;
    EXPECT_EQ(r.out, run.out) << run.limit;
    EXPECT_GE(took, run.least_ms) << run.limit;
    EXPECT_LT(took, run.most_ms) << run.limit;
  }
}

// The message names the limit as it was given, to the millisecond.
TEST(SimWithOptionsTimeLimit, MessageNamesTheLimitAsGiven) {
  const ProcessResult r = RunCommand({kProgram, "--timeout", "0.25", "--command", "~silent"}, "");
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.err, "dmx-terminal: no complete answer to '~silent' within 0.25 s\n");
}

// Each one-shot answer reaches a pipe as soon as it is complete, not when
// the run ends: a script reading it may act on it while the next waits.
TEST(SimWithOptionsTimeLimit, EachAnswerIsWrittenOutWhenItIsComplete) {
  ChildProcess child;
  ASSERT_TRUE(StartCommandWithPipes({kProgram, "-t", "2", "-c", "A", "-c", "~silent"}, &child));
  std::string out;
  EXPECT_TRUE(ReadUntil(child.output, "OK A\r\n", 1500, &out)) << testing::PrintToString(out);
  EXPECT_EQ(WaitForExit(&child, 6000), 4);
}

// Standard output that cannot be written fails the run, whatever was asked.
class SimOptionsOnAFullDisk : public testing::TestWithParam<const char*> {};

TEST_P(SimOptionsOnAFullDisk, EndsWithTwoAndSaysWhy) {
  ExpectRun(RunShell("exec '" + kProgram + "' " + GetParam() + " >/dev/full", ""), "",
            "dmx-terminal: cannot write to standard output: No space left on device\n", 2);
}

INSTANTIATE_TEST_SUITE_P(Options, SimOptionsOnAFullDisk,
                         testing::Values("--help", "--version", "--list", "-c I"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string name;
                           for (const char* c = param.param; *c != '\0'; ++c) {
                             if (std::isalpha(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// The one-shot form when an answer fails: its status, exactly one line that
// names the command, the commands after it not sent, and nothing that waits
// for a person.
struct OneShotFailure {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int exit_status;
};

void PrintTo(const OneShotFailure& c, std::ostream* out) { *out << c.name; }

const OneShotFailure kOneShotFailures[] = {
    {"ReadFails",
     {"-c", "~readfail"},
     "",
     "dmx-terminal: cannot read the answer to '~readfail': Input/output error\n",
     5},
    {"AnswerEndsEarly",
     {"-c", "~zero"},
     "",
     "dmx-terminal: the answer to '~zero' ended before the adapter's prompt\n",
     5},
    // What came of the answer is there, and nothing of the next is glued
    // to it; the message starts on a line of its own.
    {"AnswerCutOff",
     {"-c", "~cutoff"},
     "OK ~cutoff: part of a line",
     "\ndmx-terminal: cannot read the answer to '~cutoff': Input/output error\n",
     5},
    {"NoAnswerInTime",
     {"-t", "0.5", "-c", "~silent"},
     "",
     "dmx-terminal: no complete answer to '~silent' within 0.5 s\n",
     4},
    {"StopsMidLine",
     {"-t", "0.5", "-c", "~stall"},
     "OK ~stall: part of a line",
     "\ndmx-terminal: no complete answer to '~stall' within 0.5 s\n",
     4},
    {"Unplugged",
     {"-c", "~unplug"},
     "",
     "dmx-terminal: cannot read the answer to '~unplug': Input/output error\n",
     5},
};

class SimOneShotFailure : public testing::TestWithParam<OneShotFailure> {};

std::vector<std::string> OneShotCommand(const OneShotFailure& c) {
  std::vector<std::string> command{kProgram, "-c", "A"};
  command.insert(command.end(), c.args.begin(), c.args.end());
  command.insert(command.end(), {"-c", "DMX 1 1"});
  return command;
}

TEST_P(SimOneShotFailure, OnAPipe) {
  const OneShotFailure& c = GetParam();
  ExpectRun(RunCommand(OneShotCommand(c), "", 5000), "OK A\r\n" + c.out, c.err, c.exit_status);
}

// An answer cut off ends its line before the message only where the two
// meet: in one file (> log 2>&1), not in an error file of its own.
TEST(SimOneShotFailureInFiles, LineIsEndedOnlyWhereAnswersAndMessagesMeet) {
  const TemporaryFolder folder;
  const std::string log = folder / "log";
  const std::string errors = folder / "errors";
  const std::string program = "\"" + kProgram + "\" -t 0.3 -c ~stall";
  const std::string message = "dmx-terminal: no complete answer to '~stall' within 0.3 s\n";
  const auto read = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(RunShell(program + " > \"" + log + "\" 2>&1", "").exit_status, 4);
  EXPECT_EQ(read(log), "OK ~stall: part of a line\n" + message);
  const ProcessResult r = RunShell(program + " 2> \"" + errors + "\"", "");
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.out, "OK ~stall: part of a line");
  EXPECT_EQ(read(errors), message);
}

// In the foreground of a terminal, standard input and output elsewhere: still
// nobody is asked to press Enter. Standard error is a file of its own, which
// shares no line with an answer cut off: no empty line starts it.
TEST_P(SimOneShotFailure, InTheForegroundOfATerminal) {
  const OneShotFailure& c = GetParam();
  const TemporaryFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string out_file = folder / "out";
  const std::string err_file = folder / "err";
  std::vector<std::string> args{out_file, err_file};
  const std::vector<std::string> command = OneShotCommand(c);
  args.insert(args.end(), command.begin(), command.end());
  ChildProcess child;
  ASSERT_TRUE(StartShellOnTerminal(
      "out=$0 err=$1; shift; \"$@\" > \"$out\" 2> \"$err\" < /dev/null; echo \"status $?\"", args,
      &child));
  std::string screen;
  EXPECT_TRUE(ReadUntil(child.output, "status " + std::to_string(c.exit_status), 5000, &screen))
      << testing::PrintToString(screen);
  EXPECT_EQ(screen.find("Press Enter"), std::string::npos) << testing::PrintToString(screen);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
  std::string out;
  std::string err;
  for (auto [file, text] : {std::pair{out_file, &out}, std::pair{err_file, &err}}) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    for (int ch; (ch = std::fgetc(f)) != EOF;) text->push_back(static_cast<char>(ch));
    std::fclose(f);
  }
  EXPECT_EQ(out, "OK A\r\n" + c.out);
  EXPECT_EQ(err, c.err.starts_with('\n') ? c.err.substr(1) : c.err);
}

INSTANTIATE_TEST_SUITE_P(OneShot, SimOneShotFailure, testing::ValuesIn(kOneShotFailures),
                         CaseName());

// What the adapter sends after its closing ">" is no part of the answer.
TEST(SimWithOptionsOneShot, PrintsExactlyTheAnswers) {
  ExpectRun(RunCommand({kProgram, "-c", "~bytes", "-c", "X"}, ""),
            kEveryByteReply.substr(0, kEveryByteReply.find("\r\n>") + 2) + "OK X\r\n", "", 0);
}

// A session with a time limit: an answer not complete in time is said on a
// line of its own, and the session goes on with the next line; it ends
// with 4.
struct LateSession {
  const char* name;
  std::string first;
  std::string shown;  // what the first command's answer showed
  std::string err;
};

void PrintTo(const LateSession& c, std::ostream* out) { *out << c.name; }

class SimSessionWithTimeLimit : public testing::TestWithParam<LateSession> {};

TEST_P(SimSessionWithTimeLimit, SaysSoAndGoesOn) {
  const LateSession& c = GetParam();
  ChildProcess child;
  ASSERT_TRUE(StartCommandWithPipes({kProgram, "--timeout", "0.5"}, &child));
  std::string out;
  ASSERT_TRUE(ReadUntil(child.output, kOpening, 5000, &out)) << out;
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(WriteAll(child.input, c.first + "\n"));
  std::string err;
  ASSERT_TRUE(ReadUntil(child.error, "0.5 s\n", 5000, &err)) << err;
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(450))
      << "gave up before the limit";
  // Longer than the late answer takes to come.
  usleep((kModelLateAnswerMs + 300) * 1000);
  ASSERT_TRUE(WriteAll(child.input, "X\n"));
  EXPECT_TRUE(ReadUntil(child.output, "OK X\r\n>", 5000, &out)) << out;
  CloseInput(&child);
  ReadFor(child.error, 300, &err);
  EXPECT_EQ(WaitForExit(&child, 5000), 4) << "an answer was not complete in time";
  EXPECT_EQ(out, kOpening + c.shown + "OK X\r\n>");
  EXPECT_EQ(err, c.err);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    TimeLimit, SimSessionWithTimeLimit,
    testing::Values(
        LateSession{"NoAnswer", "~silent", "",
                    "dmx-terminal: no complete answer to '~silent' within 0.5 s\n"},
        LateSession{"StopsMidLine", "~stall", "OK ~stall: part of a line",
                    "\ndmx-terminal: no complete answer to '~stall' within 0.5 s\n"},
        // The answer that comes after its time limit is not taken for the
        // next command's: it is dropped, and that is said.
        LateSession{"AnswersLate", "~late", "",
                    "dmx-terminal: no complete answer to '~late' within 0.5 s\n"
                    "dmx-terminal: the answer to '~late' came after its time limit and was "
                    "dropped\n"}),
    CaseName());
// clang-format on

// The late answer is dropped when the next command is sent, and that is
// said then: the line comes before the next command's answer, where both
// go to one place (2>&1, or a terminal).
TEST(SimSessionWithTimeLimitMerged, DroppedAnswerIsSaidBeforeTheNextAnswer) {
  ChildProcess child;
  ASSERT_TRUE(
      StartCommandWithPipes({"/bin/sh", "-c", "exec \"$0\" -q -t 0.5 2>&1", kProgram}, &child));
  std::string out;
  ASSERT_TRUE(WriteAll(child.input, "~late\n"));
  ASSERT_TRUE(ReadUntil(child.output, "0.5 s\n", 5000, &out)) << out;
  usleep((kModelLateAnswerMs + 300) * 1000);
  ASSERT_TRUE(WriteAll(child.input, "X\n"));
  EXPECT_TRUE(ReadUntil(child.output, "OK X\r\n>", 5000, &out)) << out;
  CloseInput(&child);
  EXPECT_EQ(WaitForExit(&child, 5000), 4);
  EXPECT_EQ(out,
            "dmx-terminal: no complete answer to '~late' within 0.5 s\n"
            "dmx-terminal: the answer to '~late' came after its time limit and was dropped\n"
            "OK X\r\n>");
}

// --quiet hides the answer to the opening I, its ">" included: the editor
// draws nothing of it.
TEST(SimOnTerminal, QuietDrawsNoPromptOfTheHiddenAnswer) {
  ChildProcess child;
  ASSERT_TRUE(StartShellOnTerminal("\"$0\" -q; exit $?", {kProgram}, &child));
#ifdef DMX_LINE_EDITING
  ASSERT_TRUE(WaitForRawInput(child.input, 5000));
#endif
  std::string screen;
  ReadFor(child.output, 300, &screen);
  EXPECT_EQ(screen.find('>'), std::string::npos) << testing::PrintToString(screen);
  ASSERT_TRUE(WriteAll(child.input, "X\r"));
  EXPECT_TRUE(ReadUntil(child.output, "OK X\r\r\n>", 5000, &screen)) << screen;
  TypeEndOfInput(child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// No adapter with options: the run ends at once, with its message, without
// waiting for a line (standard input stays open here).
TEST(SimWithOptionsNotFound, EndsWithoutWaitingForALine) {
  ChildProcess child;
  ASSERT_TRUE(StartCommandWithPipes({kProgram, "-q", "--serial", "NOPE"}, &child));
  std::string err;
  ReadUntil(child.error, "\n", 3000, &err);
  EXPECT_EQ(WaitForExit(&child, 3000), 3);
  EXPECT_EQ(err, "dmx-terminal: no adapter with serial number NOPE\n");
}

}  // namespace
