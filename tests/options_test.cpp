// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The command line: every option in its short and long forms, values joined
// or apart, "--", and what is a usage error.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "options.h"

namespace {

// One command line with its expected outcome. When usage_error is true, expected stays default and
// is never compared, because the test returns right after checking that the message is not empty.
struct OptionsCase {
  const char* name;
  std::vector<std::string_view> args;
  bool usage_error;
  Options expected;
  // Passed to ParseOptions as its second argument. Only the "/?" cases differ on it: "/?" is help
  // when it is true and a usage error when it is false.
  bool windows = false;
};

// gtest finds this overload by argument-dependent lookup in this namespace and uses it to print a
// parameter. Printing only the name keeps failure output short instead of dumping the vectors and
// the whole Options.
void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

// Builds an expected Options from the defaults plus what the lambda sets, so each case names only
// what differs. Only captureless lambdas convert to this function pointer, so a capturing lambda
// will not compile here.
Options With(void (*set)(Options&)) {
  Options options;
  set(options);
  return options;
}

class OptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTest, ParsesAsPosixAndGnuToolsDo) {
  const OptionsCase& c = GetParam();
  Options options;
  std::string error;
  // Only kUsageError is told apart from the other results here, so any other ParseResult counts as
  // an accepted command line.
  const ParseResult result = ParseOptions(c.args, c.windows, &options, &error);
  // ASSERT stops the case before the field comparisons when the verdict is wrong. The streamed
  // error shows the parser's message when a valid line was refused.
  ASSERT_EQ(result == ParseResult::kUsageError, c.usage_error) << error;
  if (c.usage_error) {
    // Every refusal must explain itself; the exact wording is checked only by OptionsMessages and
    // OptionsError.
    EXPECT_FALSE(error.empty());
    return;
  }
  // Fields are compared one by one, so Options needs no operator==. A field added to Options is
  // not compared until a line for it is added here.
  EXPECT_EQ(options.help, c.expected.help);
  EXPECT_EQ(options.version, c.expected.version);
  EXPECT_EQ(options.list, c.expected.list);
  EXPECT_EQ(options.quiet, c.expected.quiet);
  EXPECT_EQ(options.serial, c.expected.serial);
  EXPECT_EQ(options.path, c.expected.path);
  EXPECT_EQ(options.commands, c.expected.commands);
  EXPECT_EQ(options.timeout_ms, c.expected.timeout_ms);
  EXPECT_EQ(options.reconnect, c.expected.reconnect);
}

// A long option shortened names it in its messages in full.
TEST(OptionsMessages, NameTheOptionInFull) {
  // Each pair holds the arguments and the exact message. "--li" and "--time" are shortened names
  // reported under their full names, while "--times", longer than "--timeout", matches no option
  // and is reported as typed.
  for (const auto& [args, message] : {std::pair<std::vector<std::string_view>, std::string>{
                                          {"--li=yes"}, "option '--list' takes no value"},
                                      {{"--time"}, "option '--timeout' needs a value"},
                                      {{"--times=1"}, "unknown option '--times'"}}) {
    // Declared inside the loop, so each pair starts from default Options and an empty error
    // string.
    Options options;
    std::string error;
    // false selects the non-Windows syntax for every pair.
    EXPECT_EQ(ParseOptions(args, false, &options, &error), ParseResult::kUsageError);
    EXPECT_EQ(error, message);
  }
}

// LongestCommand accepts k79 and CommandTooLong refuses k80, so 79 characters is the longest
// command the parser takes.
const std::string k79(79, 'x');
const std::string k80(80, 'x');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsTest,
    testing::Values(
        OptionsCase{"HelpShort", {"-h"}, false, With([](Options& o) { o.help = true; })},
        OptionsCase{"HelpLong", {"--help"}, false, With([](Options& o) { o.help = true; })},
        OptionsCase{"HelpWindows", {"/?"}, false, With([](Options& o) { o.help = true; }), true},
        OptionsCase{"SlashQuestionIsNoOptionElsewhere", {"/?"}, true, {}},
        OptionsCase{"VersionShort", {"-V"}, false, With([](Options& o) { o.version = true; })},
        OptionsCase{"VersionLong", {"--version"}, false, With([](Options& o) { o.version = true; })},
        OptionsCase{"HelpWinsOverConflicts", {"--list", "-c", "X", "--help"}, false,
                    With([](Options& o) {
                      // --list with a command is a usage error elsewhere (ListWithCommand). With
                      // --help the line still parses, and every option given is recorded: help,
                      // list and the command.
                      o.help = true;
                      o.list = true;
                      o.commands = {"X"};
                    })},
        OptionsCase{"ListShort", {"-l"}, false, With([](Options& o) { o.list = true; })},
        OptionsCase{"ListLong", {"--list"}, false, With([](Options& o) { o.list = true; })},
        OptionsCase{"QuietLong", {"--quiet"}, false, With([](Options& o) { o.quiet = true; })},
        OptionsCase{"SerialApart", {"-s", "AB12"}, false, With([](Options& o) { o.serial = "AB12"; })},
        OptionsCase{"SerialJoined", {"-sAB12"}, false, With([](Options& o) { o.serial = "AB12"; })},
        OptionsCase{"SerialLongEquals", {"--serial=AB12"}, false,
                    With([](Options& o) { o.serial = "AB12"; })},
        OptionsCase{"SerialLongApart", {"--serial", "AB12"}, false,
                    With([](Options& o) { o.serial = "AB12"; })},
        OptionsCase{"PathLong", {"--path=/dev/hidraw3"}, false,
                    With([](Options& o) { o.path = "/dev/hidraw3"; })},
        OptionsCase{"PathShort", {"-p", "/dev/hidraw3"}, false,
                    With([](Options& o) { o.path = "/dev/hidraw3"; })},
        OptionsCase{"CommandsInOrder", {"-c", "I", "--command=DMX 1 255", "--command", "", "-cX"},
                    false, With([](Options& o) { o.commands = {"I", "DMX 1 255", "", "X"}; })},
        OptionsCase{"CommandThatLooksLikeAnOption", {"-c", "-l"}, false,
                    With([](Options& o) { o.commands = {"-l"}; })},
        OptionsCase{"LongestCommand", {"-c", k79}, false, With([](Options& o) { o.commands = {k79}; })},
        OptionsCase{"BundledFlagsThenValue", {"-qt", "2.5"}, false, With([](Options& o) {
                      // "-qt" bundles the flag q with t, and t then takes the next argument "2.5"
                      // as its value: 2.5 s becomes 2500 ms.
                      o.quiet = true;
                      o.timeout_ms = 2500;
                    })},
        OptionsCase{"TimeoutWhole", {"--timeout=3"}, false, With([](Options& o) { o.timeout_ms = 3000; })},
        OptionsCase{"TimeoutFraction", {"-t", "0.001"}, false, With([](Options& o) { o.timeout_ms = 1; })},
        // Below a millisecond is rounded up to one, never down to no wait.
        OptionsCase{"TimeoutBelowAMillisecond", {"-t", "0.0004"}, false,
                    With([](Options& o) { o.timeout_ms = 1; })},
        OptionsCase{"TimeoutPartOfAMillisecond", {"-t", "0.0025"}, false,
                    With([](Options& o) { o.timeout_ms = 3; })},
        OptionsCase{"TimeoutLongest", {"--timeout=86400"}, false,
                    With([](Options& o) { o.timeout_ms = 86400000; })},
        OptionsCase{"VersionWinsOverConflicts", {"--version", "--list", "--command", "I"}, false,
                    With([](Options& o) {
                      // As with --help, --version lets a conflicting --list and --command through
                      // and records all three.
                      o.version = true;
                      o.list = true;
                      o.commands = {"I"};
                    })},
        OptionsCase{"DoubleDashEndsOptions", {"-q", "--"}, false, With([](Options& o) { o.quiet = true; })},
        // Long options shortened to any start that names one alone, as GNU
        // getopt_long takes them.
        OptionsCase{"LongOptionsShortened", {"--time", "5", "--rec", "--qui", "--c=A", "--s", "S1"},
                    false, With([](Options& o) {
                      // "--time" with the next argument "5" gives 5000 ms, "--rec" sets reconnect,
                      // "--qui" sets quiet, "--c=A" joins its value with '=', and "--s" takes "S1"
                      // from the following argument.
                      o.timeout_ms = 5000;
                      o.reconnect = true;
                      o.quiet = true;
                      o.commands = {"A"};
                      o.serial = "S1";
                    })},
        OptionsCase{"LongerThanTheName", {"--timeouts=5"}, true, {}},
        OptionsCase{"EmptyLongName", {"--=5"}, true, {}},
        OptionsCase{"ShortenedFlagWithAValue", {"--li=yes"}, true, {}},
        // Usage errors.
        OptionsCase{"UnknownShort", {"-x"}, true, {}},
        OptionsCase{"UnknownLong", {"--lst"}, true, {}},
        OptionsCase{"Operand", {"hello"}, true, {}},
        OptionsCase{"OperandAfterDoubleDash", {"--", "-l"}, true, {}},
        OptionsCase{"LoneDash", {"-"}, true, {}},
        OptionsCase{"MissingSerial", {"-s"}, true, {}},
        OptionsCase{"MissingLongValue", {"--command"}, true, {}},
        OptionsCase{"EmptySerial", {"--serial="}, true, {}},
        OptionsCase{"EmptyPath", {"--path="}, true, {}},
        OptionsCase{"EmptyPathApart", {"-p", ""}, true, {}},
        OptionsCase{"ValueForAFlag", {"--list=yes"}, true, {}},
        OptionsCase{"TimeoutNotANumber", {"-t", "abc"}, true, {}},
        OptionsCase{"TimeoutNegative", {"-t", "-1"}, true, {}},
        OptionsCase{"TimeoutZero", {"-t", "0"}, true, {}},
        OptionsCase{"TimeoutTrailingText", {"-t", "2s"}, true, {}},
        OptionsCase{"TimeoutInfinite", {"-t", "inf"}, true, {}},
        OptionsCase{"TimeoutTooLong", {"-t", "1e9"}, true, {}},
        OptionsCase{"TimeoutJustOverADay", {"-t", "86400.5"}, true, {}},
        OptionsCase{"CommandTooLong", {"-c", k80}, true, {}},
        OptionsCase{"CommandWithLineEnd", {"-c", "A\nB"}, true, {}},
        OptionsCase{"CommandWithCarriageReturn", {"-c", "DMX 1\rDMX 2"}, true, {}},
        OptionsCase{"CommandEndingInCarriageReturn", {"-c", "I\r"}, true, {}},
        OptionsCase{"ListWithCommand", {"--list", "--command", "I"}, true, {}},
        OptionsCase{"ListWithSerial", {"-l", "-s", "X"}, true, {}},
        OptionsCase{"ListWithQuiet", {"--list", "--quiet"}, true, {}},
        OptionsCase{"ListWithPath", {"--list", "--path", "/dev/hidraw0"}, true, {}},
        OptionsCase{"ListWithReconnect", {"--list", "--reconnect"}, true, {}},
        OptionsCase{"ListWithReconnectShort", {"-lr"}, true, {}},
        OptionsCase{"SerialWithPath", {"-s", "X", "-p", "/dev/hidraw0"}, true, {}}),
    CaseName());
// clang-format on

// Only the demo's help speaks of the demo's misbehaviours.
TEST(OptionsHelp, OnlyTheDemoNamesItsMisbehaviours) {
  // HelpText takes a program name and a version. Only the name "dmx-terminal-sim" gets the fault
  // variable into the text, so the wording depends on the name passed in.
  EXPECT_NE(HelpText("dmx-terminal-sim", "1").find("DMX_TERMINAL_SIM_FAULT"), std::string::npos);
  EXPECT_EQ(HelpText("dmx-terminal", "1").find("DMX_TERMINAL_SIM_FAULT"), std::string::npos);
  // The demo's "~replug" command is also kept out of the ordinary program's help.
  EXPECT_EQ(HelpText("dmx-terminal", "1").find("~replug"), std::string::npos);
}

TEST(OptionsHelp, NamesEveryOptionOnALineOfItsOwn) {
  // The unusual name and version appear nowhere else in the text, so finding them proves HelpText
  // puts in what it is given.
  const std::string help = HelpText("some-name", "9.8.7");
  for (const char* option : {"-l, --list", "-s, --serial", "-p, --path", "-c, --command",
                             "-t, --timeout", "-q, --quiet", "-h, --help", "-V, --version"}) {
    // Each option must start a line of its own, indented two spaces, with the short form before
    // the long one.
    EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option;
  }
  EXPECT_NE(help.find("\nsome-name 9.8.7\n"), std::string::npos) << help;
  // rfind(x, 0) == 0 is a starts-with test: a backward search starting at position 0 can only
  // match at 0.
  EXPECT_EQ(help.rfind("Usage: some-name [-qr]", 0), 0u) << "the help starts with the usage";
  // The help must begin with exactly what UsageText gives, so the usage line and the help cannot
  // disagree.
  EXPECT_EQ(help.rfind(UsageText("some-name"), 0), 0u);
  // 86400 is the bound the parser enforces: TimeoutLongest is accepted and TimeoutJustOverADay is
  // refused.
  EXPECT_NE(help.find("up to 86400"), std::string::npos) << "the time limit's range";
#ifdef _WIN32
  // On Windows the help points to README.txt and names no manual section "(1)"; elsewhere it names
  // the manual page.
  EXPECT_NE(help.find("See README.txt"), std::string::npos) << help;
  EXPECT_EQ(help.find("(1)"), std::string::npos) << "no manual page on Windows";
#else
  EXPECT_NE(help.find("See some-name(1)."), std::string::npos) << help;
#endif
}

#ifndef _WIN32
// A file that cannot be opened gives an empty string, which the ASSERTs of the caller catch.
std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Nothing can drift from the parser: every option it takes, short and long,
// is in the help, in the manual page's OPTIONS and in each shell's
// completion.
TEST(OptionsEverywhere, EveryOptionOfTheParserIsDocumentedAndCompleted) {
  const std::string source = DMX_SOURCE_DIR;
  const std::string manual = FileText(source + "/dmx-terminal.1.in");
  // The newlines on both sides make it match only a whole ".SH OPTIONS" header line.
  const std::size_t from = manual.find("\n.SH OPTIONS\n");
  ASSERT_NE(from, std::string::npos);
  // The section ends at the next ".SH " header. If none follows, npos minus from is still more
  // than what remains, so substr takes the rest of the file.
  const std::string options_section = manual.substr(from, manual.find("\n.SH ", from + 1) - from);
  const std::string help = HelpText("dmx-terminal", "1");
  const std::string bash = FileText(source + "/packaging/completion/dmx-terminal.bash");
  const std::string zsh = FileText(source + "/packaging/completion/dmx-terminal.zsh");
  const std::string fish = FileText(source + "/packaging/completion/dmx-terminal.fish");
  ASSERT_FALSE(bash.empty() || zsh.empty() || fish.empty());
  // At least eight entries, so an empty or cut-down OptionTable cannot pass the loop below without
  // checking anything.
  ASSERT_GE(OptionTable().size(), 8u);
  for (const OptionSpec& option : OptionTable()) {
    const std::string letter(1, option.short_name);
    const std::string name(option.long_name);
    SCOPED_TRACE("--" + name);
    EXPECT_NE(help.find("  -" + letter + ", --" + name), std::string::npos);
    // In roff "\-" is a minus sign, so for list this looks for .BR \-l ", " \-\-list in the
    // OPTIONS section.
    EXPECT_NE(options_section.find(".BR \\-" + letter + " \", \" \\-\\-" + name),
              std::string::npos);
    // The bash script holds a literal backslash-n between the forms, as in -l\n--list.
    EXPECT_NE(bash.find("-" + letter + "\\n--" + name), std::string::npos);
    // For an option that takes a value, zsh marks it with '+' and '=', as in {-t+,--timeout=}; a
    // flag appears as {-l,--list}.
    EXPECT_NE(zsh.find("{-" + letter + (option.takes_value ? "+" : "") + ",--" + name +
                       (option.takes_value ? "=" : "") + "}"),
              std::string::npos);
    // fish pairs the forms as "-s t -l timeout -x", where -x marks an option that takes a value; a
    // flag has no -x.
    EXPECT_NE(fish.find("-s " + letter + " -l " + name + (option.takes_value ? " -x" : "")),
              std::string::npos);
  }
}
#endif

// A time limit out of range says what the range is.
TEST(OptionsError, TimeLimitOutOfRangeSaysTheRange) {
  Options options;
  std::string error;
  // 86401 is one above the largest accepted limit, 86400.
  ASSERT_EQ(ParseOptions({"-t", "86401"}, false, &options, &error), ParseResult::kUsageError);
  EXPECT_EQ(error,
            "invalid time limit '86401': a number of seconds above 0 and at most 86400 "
            "(decimals allowed)");
}

}  // namespace
