// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "run_with_options.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "adapter_link.h"
#include "adapter_messages.h"
#include "console_loop.h"
#include "console_output.h"
#include "reconnect.h"

namespace {

// A field of a --list line: "-" when empty, and nothing that would break
// the line into other fields or lines.
std::string Field(const std::string& text) {
  if (text.empty()) return "-";
  std::string field = text;
  for (char& c : field) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return field;
}

// Why an adapter may not be opened, for its --list line.
std::string AccessProblem(int error) {
#ifndef _WIN32
  if (error == EACCES || error == EPERM) return std::string("no access: ") + kGrantAccessAdvice;
#endif
  return "cannot open: " + HidErrorText(error);
}

const char kLookedFor[] = "USB HID, vendor 0x0F48, product 0x4201";

int SayNoAdapterFound() {
  return SayFailure(std::string("no adapter found (") + kLookedFor + ")", kExitNoAdapter);
}

int PrintText(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return FlushStandardOutput() ? kExitDone : kExitStreamFailed;
}

int ListAdapters() {
  int listed = 0;
  for (HidInterface iface : HidListInterfaces()) {
    int error = 0;
    if (!HidDescribe(&iface, &error)) continue;
    if (iface.vendor_id != kAdapterVendorId || iface.product_id != kAdapterProductId) continue;
    std::string line = iface.path;
    for (const std::string* field : {&iface.serial, &iface.product, &iface.location}) {
      line += '\t';
      line += Field(*field);
    }
    if (!HidMayOpen(iface, &error)) {
      line += '\t';
      line += AccessProblem(error);
    }
    line += '\n';
    std::fputs(line.c_str(), stdout);
    ++listed;
  }
  if (!FlushStandardOutput()) return kExitStreamFailed;
  if (listed == 0) return SayNoAdapterFound();
  return kExitDone;
}

int ExplainNotFound(const AdapterChoice& choice, ChoiceResult result) {
  switch (result) {
    case ChoiceResult::kNotTheAdapter:
      return SayFailure(choice.path + " is not the adapter (" + kLookedFor + ")", kExitNoAdapter);
    case ChoiceResult::kNotOpened:
      return Finish(kExitAdapterFailed);
    default:
      if (!choice.serial.empty()) {
        return SayFailure("no adapter with serial number " + choice.serial, kExitNoAdapter);
      }
      if (!choice.path.empty()) return SayFailure("no adapter at " + choice.path, kExitNoAdapter);
      return SayNoAdapterFound();
  }
}

// Each command in turn, each answer printed up to the CR LF before its
// closing ">" and written out at once; the run stops at the first command
// that fails.
int RunCommands(const Options& options, const ExchangeStyle& style, std::string_view program) {
  const std::size_t capacity = CommandCapacity();
  for (const std::string& command : options.commands) {
    if (command.size() > capacity) {
      return SayUsageError("command too long for the adapter's reports: at most " +
                               std::to_string(capacity) + " bytes: " + command,
                           program);
    }
  }
  for (const std::string& command : options.commands) {
    const ExchangeResult result = ExchangeCommand(command, style);
    if (!FlushStandardOutput()) return kExitStreamFailed;
    const int status = ExplainExchange(command, result, style.timeout_ms);
    if (status != kExitDone) return Finish(status);
  }
  return Finish(kExitDone);
}

// --reconnect, and the adapter asked for is not there at start: the wait,
// said once. -1 once it is there, set up; otherwise the status to end with.
int WaitAtStart(const AdapterChoice& choice, const Options& options, LineInput* input) {
  const AdapterWanted wanted{choice.serial, "", choice.path};
  SayFailure("waiting for " + NameWanted(wanted), kExitDone);
  switch (WaitForAdapter(wanted, options.timeout_ms, input)) {
    case WaitEnd::kArrived:
      SayFailure("found the adapter at " + g_adapter.iface.path, kExitDone);
      return -1;
    case WaitEnd::kTimedOut:
      return SayFailure("gave up waiting for " + NameWanted(wanted) + " after " +
                            SecondsText(options.timeout_ms) + " s",
                        kExitNoAdapter);
    case WaitEnd::kInputEnded:
      EndInputOnTerminal();
      return Finish(kExitDone);
    case WaitEnd::kInputFailed:
      return FailedInput();
    case WaitEnd::kSetUpFailed:
      break;
  }
  return Finish(kExitAdapterFailed);
}

}  // namespace

int SayUsageError(const std::string& what, std::string_view program) {
  std::fflush(stdout);
  std::fprintf(stderr, "dmx-terminal: %s\n%s", what.c_str(), UsageText(program).c_str());
  std::fflush(stderr);
  return kExitUsage;
}

int RunWithOptions(const Options& options, std::FILE* stream, std::string_view program,
                   std::string_view version) {
  if (options.help) return PrintText(HelpText(program, version));
  if (options.version) return PrintText(std::string(program) + " " + std::string(version) + "\n");
  if (options.list) return ListAdapters();

  ConnectAdapterMessages();
  const bool one_shot = !options.commands.empty();
  if (one_shot) UseBinaryStandardOutput();
  // Reads that can wait with a limit; also the way to drop, without
  // waiting, what another program's exchange left queued where the
  // platform's flush does not (Wine).
  HidEnableTimedReads();
  if (!options.quiet && !one_shot) std::fputs(kBanner, stdout);

  // The session's input, begun here: lines read while waiting at start are
  // held in it for the session.
  LineInput input;
  input.stream = stream;
  const AdapterChoice choice{options.serial, options.path};
  ChoiceResult result = ChoiceResult::kNoneFound;
  if (!SetUpChosenAdapter(choice, &result)) return Finish(kExitAdapterFailed);
  if (result == ChoiceResult::kNoneFound && options.reconnect) {
    const int status = WaitAtStart(choice, options, one_shot ? nullptr : &input);
    if (status >= 0) return status;
    result = ChoiceResult::kFound;
  }
  if (result != ChoiceResult::kFound) return ExplainNotFound(choice, result);

  ExchangeStyle style;
  style.timeout_ms = options.timeout_ms;
  // The one-shot form prints exactly the answers, and a failed read is said
  // in its line: a script has nobody to acknowledge a notice.
  style.answer_only = one_shot;
  style.notice_on_read_failure = !one_shot;
  // A session stays with the adapter; the one-shot form waits only at start.
  style.stay_with_adapter = options.reconnect && !one_shot;
  SessionSettings session;
  session.style = style;
  session.explain_failures = true;
  session.greet_quietly = options.quiet;
  if (style.stay_with_adapter) session.wanted = WantedAgain();
  // The answer to the opening I is shown only in a plain session.
  ExchangeStyle opening = style;
  opening.show_answer = !options.quiet && !one_shot;
  const ExchangeResult answer = ExchangeCommand("I", opening);
  session.opening = answer;
  if ((answer.end != ExchangeEnd::kReadFailed || one_shot) && !answer.adapter_gone) {
    const int status = ExplainExchange("I", answer, style.timeout_ms);
    if (status == kExitAdapterFailed || (one_shot && status != kExitDone)) return Finish(status);
  }

  if (one_shot) return RunCommands(options, style, program);
  session.answer_lost = AnswerLost(answer) && !answer.adapter_gone;
  return RunCommandLoop(input, session);
}
