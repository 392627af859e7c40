// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The command line, in the usual POSIX and GNU syntax: short options (which
// may be bundled, -qc LINE), long ones (--opt=value and --opt value), "--"
// to end the options. Without arguments the program is exactly what it was
// before it took any.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// One option of the command line: its letter, its long name, and whether it
// takes a value. The parser reads this table; the help, the manual page and
// the shell completions are checked against it.
struct OptionSpec {
  char short_name;
  std::string_view long_name;
  bool takes_value;
};

// Every option the parser takes.
std::span<const OptionSpec> OptionTable();

struct Options {
  bool help = false;
  bool version = false;
  bool list = false;
  bool quiet = false;
  bool reconnect = false;  // wait for the adapter at start and when it goes away
  std::string serial;
  std::string path;
  std::vector<std::string> commands;
  int timeout_ms = -1;  // -1: no time limit
};

enum class ParseResult {
  kRun,         // options taken; run with them
  kUsageError,  // *error says what is wrong
};

// Reads the arguments after the program's name. windows_help: "/?" asks for
// the help, as Windows programs answer it.
ParseResult ParseOptions(const std::vector<std::string_view>& args, bool windows_help,
                         Options* options, std::string* error);

// The longest command a line may hold, whatever the adapter's reports.
inline constexpr std::size_t kMaxCommandBytes = 79;

// The help, for standard output; the short usage, for a usage error. program
// is the name the program goes by (dmx-terminal, or the demo's).
std::string HelpText(std::string_view program, std::string_view version);
std::string UsageText(std::string_view program);
