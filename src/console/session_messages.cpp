// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The words of a session's messages about its commands: how a command is
// named, and what each way an exchange can end is said as.
#include <cstdio>
#include <string>
#include <string_view>

#include "adapter_link.h"
#include "console_loop.h"

namespace {

// ": " and the platform's reason, where there is one.
std::string Reason(int error) { return error == 0 ? "" : ": " + HidErrorText(error); }

}  // namespace

// Wraps the command in single quotes and turns each control byte (below 0x20, and DEL) into '?',
// so that a message stays on one line; "I\r" becomes 'I?'.
std::string QuotedCommand(std::string_view command) {
  std::string quoted = "'";
  for (const char c : command) {
    quoted += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  }
  return quoted + "'";
}

// "%g" drops trailing zeros: 2500 ms gives "2.5", 3000 gives "3", and -1 gives "-0.001".
std::string SecondsText(int ms) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", ms / 1000.0);
  return seconds;
}

int SayFailure(const std::string& what, int status) {
  // Standard output is flushed first, so that what was printed before the failure shows before its
  // message where both go to one terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "dmx-terminal: %s\n", what.c_str());
  std::fflush(stderr);
  // Returning the status lets a caller say the failure and return it in one statement.
  return status;
}

// An answered or unsent command says nothing and gives kExitDone; every other ending says one line
// on standard error and returns its own exit status.
int ExplainExchange(std::string_view command, const ExchangeResult& result, int timeout_ms) {
  const std::string quoted = QuotedCommand(command);
  switch (result.end) {
    case ExchangeEnd::kAnswered:
    case ExchangeEnd::kNotSent:
      return kExitDone;
    case ExchangeEnd::kWriteFailed:
      return SayFailure("cannot write " + quoted + " to the adapter" + Reason(result.error),
                        kExitAdapterFailed);
    case ExchangeEnd::kTimedOut:
      // A busy adapter means the command was not written, so no answer line was begun.
      if (result.adapter_busy) {
        return SayFailure(quoted + " was not sent: another program used the adapter for all of " +
                              SecondsText(timeout_ms) + " s",
                          kExitTimedOut);
      }
      EndUnfinishedLine();
      return SayFailure(
          "no complete answer to " + quoted + " within " + SecondsText(timeout_ms) + " s",
          kExitTimedOut);
    case ExchangeEnd::kReadFailed:
      EndUnfinishedLine();
      return SayFailure("cannot read the answer to " + quoted + Reason(result.error),
                        kExitReadFailed);
    case ExchangeEnd::kEndedEarly:
      EndUnfinishedLine();
      return SayFailure("the answer to " + quoted + " ended before the adapter's prompt",
                        kExitReadFailed);
  }
  // Reached only by a value outside the listed endings, which says nothing.
  return kExitDone;
}
