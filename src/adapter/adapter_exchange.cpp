// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The command exchange: building command reports, reading and printing reply
// reports up to the adapter's prompt.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "adapter_link.h"
#include "report_format.h"

namespace {

// The reply's text since its last line end, kept for ReplyTail. Longer than
// any terminal line, it is no longer a prompt worth redrawing.
constexpr std::size_t kMaxTail = 256;
std::string g_reply_tail;

void NoteShown(std::string_view text) {
  const std::size_t line_end = text.find_last_of("\r\n");
  if (line_end != std::string_view::npos) {
    g_reply_tail.assign(text.substr(line_end + 1));
  } else {
    g_reply_tail.append(text);
  }
  if (g_reply_tail.size() > kMaxTail) g_reply_tail.clear();
}

// The notice starts on a line of its own, after every reply byte printed
// before it, and leaves the cursor on a line of its own.
void ShowCommError() {
  std::fflush(stdout);
  if (!g_reply_tail.empty()) {
    std::fputs("\n", stderr);
    std::fflush(stderr);
  }
  if (g_adapter_messages.show_read_failure != nullptr) g_adapter_messages.show_read_failure();
  g_reply_tail.clear();
}

// Whether each buffer covers its report, with room for the NUL beyond.
bool InputBufferReady() {
  const std::size_t length = g_adapter.caps.InputReportByteLength;
  return length > kReplyHeaderSize && g_adapter.input_report.size() >= length + 1;
}

bool OutputBufferReady() {
  const std::size_t length = g_adapter.output_report_length;
  return length >= kCommandHeaderSize + 2 && g_adapter.output_report.size() >= length + 1;
}

// When the current answer must be complete, where a time limit is set.
struct ReplyDeadline {
  bool limited = false;
  std::chrono::steady_clock::time_point at;
};

ReplyDeadline StartReplyClock() {
  if (g_adapter.reply_timeout_ms < 0) return {};
  return {true,
          std::chrono::steady_clock::now() + std::chrono::milliseconds(g_adapter.reply_timeout_ms)};
}

// One report, within what is left of the answer's time when it has a limit.
HidWait ReadOneReport(std::span<std::uint8_t> report, std::size_t* delivered,
                      const ReplyDeadline& deadline) {
  if (!deadline.limited) {
    return HidReadReport(g_adapter.handle, report, delivered) ? HidWait::kReport : HidWait::kFailed;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline.at - std::chrono::steady_clock::now());
  const long long ms = std::max<long long>(0, left.count());
  return HidReadReportWithin(g_adapter.handle, report, delivered,
                             static_cast<int>(std::min<long long>(ms, INT_MAX)));
}

// Prints a report's text as it came; mark is where the prompt's ">" stands
// in it, if it completes the answer, which a one-shot command leaves out.
void ShowReplyText(std::string_view text, std::size_t mark) {
  if (!g_adapter.show_replies || text.empty()) return;
  if (g_adapter.hide_prompt_mark && mark != std::string_view::npos) {
    std::fwrite(text.data(), 1, mark, stdout);
    text.remove_prefix(mark + 1);
    if (text.empty()) return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

std::size_t CommandCapacity() {
  if (!OutputBufferReady()) return 0;
  return CommandCapacityFor(g_adapter.output_report_length);
}

void ShowCommandTooLong(std::size_t limit) {
  std::fflush(stdout);
  if (g_adapter_messages.show_command_too_long != nullptr) {
    g_adapter_messages.show_command_too_long(limit);
  }
  // The message ended the line the adapter's text stood on.
  g_reply_tail.clear();
}

std::string_view ReplyTail() { return g_reply_tail; }

bool SendCommand(std::string_view text) {
  if (!g_adapter.connected) return true;
  g_reply_tail.clear();
  // Without buffers that cover the reports (setup failed) nothing can be written.
  if (!InputBufferReady() || !OutputBufferReady()) return false;
  const std::size_t length = g_adapter.output_report_length;
  // Never send part of a command.
  if (!BuildCommandReport(g_adapter.output_report, length, text)) {
    ShowCommandTooLong(CommandCapacity());
    return true;
  }
  if (!HidWriteReport(g_adapter.handle, {g_adapter.output_report.data(), length})) {
    g_adapter.write_error = HidLastError();
    return false;
  }
  ReadReply();
  return true;
}

int ReadReply() {
  const std::size_t length = g_adapter.caps.InputReportByteLength;
  if (!InputBufferReady()) {
    ShowCommError();
    return 1;
  }
  const std::span<std::uint8_t> buffer(g_adapter.input_report.data(), length + 1);

  const ReplyDeadline deadline = StartReplyClock();
  g_adapter.reply_timed_out = false;
  char carry_buffer[2];
  std::string_view carried;
  for (;;) {
    std::size_t delivered = 0;
    const HidWait got = ReadOneReport(buffer.first(length), &delivered, deadline);
    if (got == HidWait::kTimedOut) {
      g_adapter.reply_timed_out = true;
      return 2;
    }
    if (got == HidWait::kFailed) {
      ShowCommError();
      return 1;
    }
    if (delivered == 0) return -1;
    const std::string_view text = ReplyText(buffer, delivered);
    const std::size_t mark = PromptMarkAt(carried, text);
    ShowReplyText(text, mark);
    NoteShown(text);
    if (mark != std::string_view::npos) return 0;
    carried = CarryOver(carried, text, carry_buffer);
  }
}
