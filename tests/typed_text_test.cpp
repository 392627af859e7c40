// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Only what is typed as text reaches a command: whatever key stands half
// finished in the line editor (a prefix such as Ctrl-X, Esc, Ctrl-V, the
// start of an escape sequence) when the window is resized, the program is
// stopped and continued, or a wait for the adapter ends, the adapter gets
// the line exactly as typed. The demo on a pseudo-terminal, whose adapter
// answers "OK <command>".
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "adapter_model.h"
#include "case_name.h"
#include "process_runner.h"

#ifdef DMX_LINE_EDITING

namespace {

const std::string kProgram = DMX_TERMINAL_SIM_PATH;
constexpr char kAtThePrompt[] = "~unplug ~bytes\r\r\n>";

// Presses Enter once the editor reads keys, and gives the adapter's answer
// to the line: its first "OK ..." line after from. False when none came.
bool EnterAndTakeAnswer(const ChildProcess& child, std::string* screen, std::size_t from,
                        std::string* answer) {
  if (!WaitForRawInput(child.input, 5000) || !WriteAll(child.input, "\r") ||
      !ReadUntil(child.output, "\r\r\n>", 5000, screen, from)) {
    return false;
  }
  const std::size_t at = screen->find("OK ", from);
  if (at == std::string::npos) return false;
  *answer = screen->substr(at, screen->find('\r', at) - at);
  return true;
}

// Ctrl-D once the editor reads keys.
bool TypeEndOfInput(const ChildProcess& child) {
  return WaitForRawInput(child.input, 5000) && WriteAll(child.input, "\x04");
}

// Something that happens to a session between two keys.
enum class Happening { kResize, kStopAndContinue };

struct PrefixCase {
  const char* name;
  std::string_view prefix;  // typed after "cd", before the happening
};

void PrintTo(const PrefixCase& prefix, std::ostream* out) { *out << prefix.name; }

class PrefixKeyThenHappening : public testing::TestWithParam<std::tuple<PrefixCase, Happening>> {};

// Types the line "cd", a prefix key, lets the happening come, then Enter:
// the adapter's only answer is to "cd".
TEST_P(PrefixKeyThenHappening, SendsOnlyTheTypedText) {
  const auto& [prefix, happening] = GetParam();
  ChildProcess child;
  std::string screen;
  ASSERT_TRUE(StartOnTerminal(kProgram, &child));
  ASSERT_TRUE(ReadUntil(child.output, kAtThePrompt, 5000, &screen)) << screen;
  const std::size_t before = screen.size();
  ASSERT_TRUE(WaitForRawInput(child.input, 5000));
  ASSERT_TRUE(WriteAll(child.input, "cd"));
  ASSERT_TRUE(ReadUntil(child.output, "cd", 5000, &screen, before)) << screen;
  ASSERT_TRUE(WriteAll(child.input, prefix.prefix));
  ReadFor(child.output, 100, &screen);
  if (happening == Happening::kResize) {
    ASSERT_TRUE(ResizeTerminal(child.input, 30, 100));
  } else {
    const pid_t program = ProgramUnder(child.pid);
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, SIGTSTP), 0);
    ReadFor(child.output, 200, &screen);
    ASSERT_EQ(kill(program, SIGCONT), 0);
  }
  ReadFor(child.output, 300, &screen);
  std::string answer;
  ASSERT_TRUE(EnterAndTakeAnswer(child, &screen, before, &answer))
      << testing::PrintToString(screen.substr(before));
  EXPECT_EQ(answer, "OK cd") << testing::PrintToString(screen.substr(before));
  ASSERT_TRUE(TypeEndOfInput(child));
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

std::string HappeningName(Happening happening) {
  return happening == Happening::kResize ? "Resize" : "StopAndContinue";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keys, PrefixKeyThenHappening,
    testing::Combine(testing::Values(PrefixCase{"CtrlX", "\x18"},
                                     PrefixCase{"Escape", "\x1b"},
                                     PrefixCase{"CtrlV", "\x16"},
                                     PrefixCase{"AltX", "\x1bx"},
                                     PrefixCase{"HalfCsi", "\x1b[1;"},
                                     PrefixCase{"CtrlXThenEscape", "\x18\x1b"}),
                     testing::Values(Happening::kResize, Happening::kStopAndContinue)),
    [](const testing::TestParamInfo<std::tuple<PrefixCase, Happening>>& keys_then) {
      return std::string(std::get<0>(keys_then.param).name) +
             HappeningName(std::get<1>(keys_then.param));
    });
// clang-format on

// --reconnect: keys typed while the adapter is away, a prefix key last, and
// the wait ends as it comes back: the line is kept as typed, finished and
// sent as typed.
TEST(PrefixKeyThenTheWaitEnds, SendsOnlyTheTypedText) {
  for (const std::string_view prefix : {"\x18", "\x1b", "\x1b["}) {
    SCOPED_TRACE(testing::PrintToString(std::string(prefix)));
    ChildProcess child;
    std::string screen;
    ASSERT_TRUE(StartShellOnTerminal("\"$0\" -r", {kProgram}, &child));
    ASSERT_TRUE(ReadUntil(child.output, kAtThePrompt, 5000, &screen)) << screen;
    ASSERT_TRUE(WaitForRawInput(child.input, 5000));
    ASSERT_TRUE(WriteAll(child.input, "~replug\r"));
    const auto unplugged = std::chrono::steady_clock::now();
    ASSERT_TRUE(ReadUntil(child.output, "serial number SIM-0001\r\n", 5000, &screen)) << screen;
    ASSERT_TRUE(WaitForRawInput(child.input, 5000));
    ASSERT_TRUE(WriteAll(child.input, "ab"));
    ASSERT_TRUE(WriteAll(child.input, prefix));
    std::size_t back = screen.size();
    ASSERT_TRUE(ReadUntil(child.output, "back at sim:dmx-adapter@1\r\n", 5000, &screen, back))
        << screen;
    // The demo tells of no change: it is looked for every 200 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - unplugged,
              std::chrono::milliseconds(kModelAwayMs + 1000))
        << "its return was noticed late";
    back = screen.find("back at", back);
    ASSERT_TRUE(ReadUntil(child.output, kAtThePrompt, 5000, &screen, back)) << screen;
    back = screen.find(kAtThePrompt, back) + std::strlen(kAtThePrompt);
    ReadFor(child.output, 200, &screen);
    std::string answer;
    ASSERT_TRUE(EnterAndTakeAnswer(child, &screen, back, &answer))
        << testing::PrintToString(screen.substr(back));
    EXPECT_EQ(answer, "OK ab") << testing::PrintToString(screen.substr(back));
    ASSERT_TRUE(TypeEndOfInput(child));
    WaitForExit(&child, 5000);
  }
}

}  // namespace

#endif
