// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "adapter_link.h"
#include "line_reader.h"

inline constexpr char kBanner[] = "\nLorund Demo (mouse click the window Close Box to quit)\n";
inline constexpr char kNotFound[] = "\nDMX Adapter was not found!\n";

// Exit statuses.
inline constexpr int kExitDone = 0;           // no adapter found, or input ended
inline constexpr int kExitAdapterFailed = 1;  // set-up failed, or a command could not be written
inline constexpr int kExitStreamFailed = 2;   // standard input or output failed
// Only with options:
inline constexpr int kExitNoAdapter = 3;   // no adapter, or not the one asked for
inline constexpr int kExitTimedOut = 4;    // no complete answer within the time limit
inline constexpr int kExitReadFailed = 5;  // an answer could not be read, or ended early
inline constexpr int kExitUsage = 64;      // the command line is wrong (EX_USAGE)

// The buffer a typed line is read into: a command of at most 79 bytes and
// its NUL.
inline constexpr std::size_t kLineBufferSize = 80;

// The whole program after output is set up: banner, adapter link, and one
// command per line of input. Returns the exit status.
int RunTerminal(std::FILE* input);

// How a session treats each exchange. The defaults are the program without
// options: the Parts' SendCommand, a failed write ends the run with 1.
struct SessionSettings {
  ExchangeStyle style;
  // Options were given: every failure is said in one line on standard
  // error (a failed read by the notice); an answer not complete in time, or
  // ended early, is said and the session goes on. At the end of input the
  // status tells the worst of them: kExitAdapterFailed when a command was
  // not sent, kExitReadFailed when an answer could not be read or ended
  // early, kExitTimedOut when one was not complete in time.
  bool explain_failures = false;
  // The opening I's answer was already lost.
  bool answer_lost = false;
  // --reconnect (style.stay_with_adapter): when the adapter goes away, the
  // session says so, waits for the adapter wanted to come back, greets it
  // with I (its answer shown unless greet_quietly) and goes on. At the end
  // of input the status is then kExitAdapterFailed when a command could not
  // be sent.
  AdapterWanted wanted;
  bool greet_quietly = false;
  // How the opening I ended: when the adapter went away during it
  // (adapter_gone), the session waits for it first.
  ExchangeResult opening;
};

// The loop after the adapter is set up: one command per line of input until
// the input ends or a command cannot be written.
int RunCommandLoop(std::FILE* input, const SessionSettings& settings);
// The same on an input already begun (lines may be held in it).
int RunCommandLoop(LineInput& input, const SessionSettings& settings);

// Whether an exchange lost its answer: it could not be read, or it ended
// before the adapter's prompt (kExitReadFailed).
inline bool AnswerLost(const ExchangeResult& result) {
  return result.end == ExchangeEnd::kReadFailed || result.end == ExchangeEnd::kEndedEarly;
}

// A command as a message names it: in quotes, with control characters
// shown as "?" so that the message stays one line.
std::string QuotedCommand(std::string_view command);

// One line on standard error, "dmx-terminal: " and what, after everything
// printed before it; returns status.
int SayFailure(const std::string& what, int status);

// The one line on standard error for an exchange that did not end with the
// adapter's prompt, naming the command, started on a line of its own; returns
// the exit status it means (kExitDone for one that was answered).
int ExplainExchange(std::string_view command, const ExchangeResult& result, int timeout_ms);

// Writes out what is still buffered; a failure to write it changes a clean
// end into kExitStreamFailed.
int Finish(int status);

// Standard input could not be read: one line says why (from errno), after
// everything printed before it; returns kExitStreamFailed.
int FailedInput();

// Input ended at the terminal (Ctrl-D): the shell's prompt that follows
// starts on a line of its own.
void EndInputOnTerminal();

// A time limit as messages give it: "2", "0.5".
std::string SecondsText(int ms);
