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

// Each command in turn, its answer printed without the adapter's closing ">".
int RunCommands(const Options& options) {
  const std::size_t capacity = CommandCapacity();
  for (const std::string& command : options.commands) {
    if (command.size() > capacity) {
      return SayUsageError("command too long for the adapter's reports: at most " +
                           std::to_string(capacity) + " bytes: " + command);
    }
  }
  g_adapter.hide_prompt_mark = true;
  for (const std::string& command : options.commands) {
    if (!SendCommand(command)) return Finish(ExplainWriteFailure());
    if (g_adapter.reply_timed_out) return Finish(ExplainTimeOut());
    if (!FlushStandardOutput()) return kExitStreamFailed;
  }
  return Finish(kExitDone);
}

}  // namespace

int SayUsageError(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "dmx-terminal: %s\n%s", what.c_str(), UsageText().c_str());
  std::fflush(stderr);
  return kExitUsage;
}

int RunWithOptions(const Options& options, std::FILE* input, std::string_view version) {
  if (options.help) return PrintText(HelpText(version));
  if (options.version) return PrintText("dmx-terminal " + std::string(version) + "\n");
  if (options.list) return ListAdapters();

  ConnectAdapterMessages();
  const bool one_shot = !options.commands.empty();
  g_adapter.reply_timeout_ms = options.timeout_ms;
  if (options.timeout_ms >= 0) HidEnableTimedReads();
  if (!options.quiet && !one_shot) std::fputs(kBanner, stdout);

  // The answer to the opening I is shown only in a plain session.
  g_adapter.show_replies = !options.quiet && !one_shot;
  const AdapterChoice choice{options.serial, options.path};
  ChoiceResult result = ChoiceResult::kNoneFound;
  const bool set_up = OpenChosenAdapter(choice, &result);
  g_adapter.show_replies = true;
  if (!set_up) return Finish(kExitAdapterFailed);
  if (result != ChoiceResult::kFound) return ExplainNotFound(choice, result);
  if (g_adapter.write_error != 0) return Finish(ExplainWriteFailure());
  if (g_adapter.reply_timed_out) return Finish(ExplainTimeOut());

  if (one_shot) return RunCommands(options);
  return RunCommandLoop(input, true);
}
