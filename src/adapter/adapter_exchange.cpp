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

constexpr char kCarriageReturn = '\r';
// The count byte holds the text plus its CR.
constexpr std::size_t kMaxCountedText = 0xFF - 1;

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
  HidShowErrorNotice("USB Comm error", "Error");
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
  return {true, std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(g_adapter.reply_timeout_ms)};
}

// One report, within what is left of the answer's time when it has a limit.
HidWait ReadOneReport(std::span<std::uint8_t> report, std::size_t* delivered,
                      const ReplyDeadline& deadline) {
  if (!deadline.limited) {
    return HidReadReport(g_adapter.handle, report, delivered) ? HidWait::kReport
                                                               : HidWait::kFailed;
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

std::size_t CommandCapacityFor(std::size_t report_length) {
  // Header, CR and the NUL that follows it (which may use the extra byte).
  const std::size_t overhead = kCommandHeaderSize + 1;
  if (report_length <= overhead) return 0;
  return std::min(report_length - overhead, kMaxCountedText);
}

bool BuildCommandReport(std::span<std::uint8_t> report, std::size_t report_length,
                        std::string_view text) {
  if (report_length < kCommandHeaderSize + 2 || report.size() < report_length + 1 ||
      text.size() > CommandCapacityFor(report_length)) {
    return false;
  }
  std::fill_n(report.begin(), report_length, std::uint8_t{0});
  report[0] = 0x00;
  report[1] = kCommandMarker;
  report[2] = static_cast<std::uint8_t>(text.size() + 1);
  std::memcpy(report.data() + kCommandHeaderSize, text.data(), text.size());
  report[kCommandHeaderSize + text.size()] = kCarriageReturn;
  report[kCommandHeaderSize + text.size() + 1] = 0;
  return true;
}

std::string_view ReplyText(std::span<std::uint8_t> report, std::size_t delivered) {
  if (report.empty()) return {};
  delivered = std::min(delivered, report.size() - 1);
  if (delivered <= kReplyHeaderSize) return {};
  // A count beyond what arrived is limited to the bytes that are there.
  const std::size_t n = std::min<std::size_t>(report[2], delivered - kReplyHeaderSize);
  report[kReplyHeaderSize + n] = 0;
  const char* text = reinterpret_cast<const char*>(report.data() + kReplyHeaderSize);
  return {text, strnlen(text, n)};
}

std::size_t PromptMarkAt(std::string_view carried, std::string_view text) {
  const std::size_t whole = text.find(kPrompt);
  if (whole != std::string_view::npos) return whole + kPrompt.size() - 1;
  // Only the prompt's first one or two characters can end the previous text.
  for (std::size_t head = 1; head < kPrompt.size(); ++head) {
    const std::size_t tail = kPrompt.size() - head;
    if (carried.size() >= head && text.size() >= tail &&
        carried.substr(carried.size() - head) == kPrompt.substr(0, head) &&
        text.substr(0, tail) == kPrompt.substr(head)) {
      return tail - 1;
    }
  }
  return std::string_view::npos;
}

bool HoldsPrompt(std::string_view carried, std::string_view text) {
  return PromptMarkAt(carried, text) != std::string_view::npos;
}

std::string_view CarryOver(std::string_view carried, std::string_view text,
                           std::span<char, 2> carry_buffer) {
  char joined[2];
  std::size_t count = 0;
  if (text.size() >= 2) {
    joined[0] = text[text.size() - 2];
    joined[1] = text[text.size() - 1];
    count = 2;
  } else {
    // Fewer than two new characters: keep the newest of the old ones.
    const std::size_t keep = std::min(carried.size(), 2 - text.size());
    for (std::size_t i = carried.size() - keep; i < carried.size(); ++i) joined[count++] = carried[i];
    for (char c : text) joined[count++] = c;
  }
  std::copy_n(joined, count, carry_buffer.begin());
  return {carry_buffer.data(), count};
}

std::size_t CommandCapacity() {
  if (!OutputBufferReady()) return 0;
  return CommandCapacityFor(g_adapter.output_report_length);
}

void ShowCommandTooLong(std::size_t limit) {
  std::fprintf(stderr, "Command too long: at most %zu characters fit one report\n", limit);
  std::fflush(stderr);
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
