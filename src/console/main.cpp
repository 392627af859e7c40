// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// dmx-terminal: a console terminal for the USB DMX adapter. Without
// arguments it is the terminal as it always was; options choose the adapter,
// send one-shot commands, set a time limit, or list the adapters. It reads
// no environment of its own (on a terminal the line editor reads TERM and
// the locale, as any terminal program does).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console_loop.h"
#include "console_output.h"
#include "line_editor.h"
#include "options.h"
#include "run_with_options.h"

int main(int argc, char** argv) {
  ConfigureStandardOutput();
  if (argc <= 1) {
    StartLineEditor();
    return RunTerminal(stdin);
  }

  const std::vector<std::string_view> args(argv + 1, argv + argc);
#ifdef _WIN32
  constexpr bool kWindowsHelp = true;
#else
  constexpr bool kWindowsHelp = false;
#endif
  Options options;
  std::string error;
  if (ParseOptions(args, kWindowsHelp, &options, &error) == ParseResult::kUsageError) {
    return SayUsageError(error, DMX_PROGRAM_NAME);
  }
  const bool session =
      !options.help && !options.version && !options.list && options.commands.empty();
  if (session) StartLineEditor();
  return RunWithOptions(options, stdin, DMX_PROGRAM_NAME, DMX_VERSION);
}
