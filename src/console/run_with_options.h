// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The program when it is given options: the help, the version, the list of
// adapters, one-shot commands, or a session with the adapter chosen, a time
// limit, or no banner. Every failure is said in one line on standard error.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "options.h"

// A wrong command line: "dmx-terminal: " and what on standard error, then
// the short usage; returns kExitUsage.
int SayUsageError(const std::string& what, std::string_view program);

// Runs as the options say; returns the exit status. program is the name
// the help and the version give.
int RunWithOptions(const Options& options, std::FILE* input, std::string_view program,
                   std::string_view version);
