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
  EndUnfinishedLine();
  if (g_adapter_messages.show_read_failure != nullptr) g_adapter_messages.show_read_failure();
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

ReplyDeadline StartReplyClock(int timeout_ms) {
  if (timeout_ms < 0) return {};
  return {true, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms)};
}

// What is left of a limited deadline, in whole milliseconds, never below 0.
int MsLeft(const ReplyDeadline& deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline.at - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// One report, within what is left of the answer's time when it has a limit.
HidWait ReadOneReport(std::span<std::uint8_t> report, std::size_t* delivered,
                      const ReplyDeadline& deadline) {
  if (!deadline.limited) {
    return HidReadReport(g_adapter.handle, report, delivered) ? HidWait::kReport : HidWait::kFailed;
  }
  return HidReadReportWithin(g_adapter.handle, report, delivered, MsLeft(deadline));
}

// How long a command waits for another program's exchange before it says so.
constexpr int kQuietHoldWaitMs = 1000;

// The adapter held for one exchange, and let go at its end, whichever way
// it ends.
class ExchangeHold {
 public:
  // Waits for other programs' exchanges quietly for a second, then saying
  // so, within what is left of the deadline when it is limited.
  explicit ExchangeHold(const ReplyDeadline& deadline) {
    const int quiet =
        deadline.limited ? std::min(kQuietHoldWaitMs, MsLeft(deadline)) : kQuietHoldWaitMs;
    held_ = HidHoldDevice(g_adapter.handle, quiet) == HidHold::kHeld;
    if (held_ || (deadline.limited && MsLeft(deadline) == 0)) return;
    std::fflush(stdout);
    if (g_adapter_messages.show_adapter_busy != nullptr) g_adapter_messages.show_adapter_busy();
    held_ =
        HidHoldDevice(g_adapter.handle, deadline.limited ? MsLeft(deadline) : -1) == HidHold::kHeld;
  }
  ~ExchangeHold() {
    if (held_) HidReleaseDevice(g_adapter.handle);
  }
  ExchangeHold(const ExchangeHold&) = delete;
  ExchangeHold& operator=(const ExchangeHold&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

// Prints a report's text as the style asks; mark is where the prompt's ">"
// stands in it, if it completes the answer. The one-shot form prints up to
// the mark and nothing after it.
void ShowReplyText(std::string_view text, std::size_t mark, const ExchangeStyle& style) {
  if (!style.show_answer) return;
  if (style.answer_only && mark != std::string_view::npos) text = text.substr(0, mark);
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

// Drops whatever arrived of an answer that was given up at its time limit,
// up to its prompt or until nothing more is waiting; afterwards no answer
// is overdue, since what may still come cannot be told from the next one.
// True when anything was dropped.
bool DropOverdueAnswer(std::span<std::uint8_t> buffer, std::size_t length) {
  bool dropped = false;
  char carry_buffer[2];
  std::string_view carried;
  while (g_adapter.answer_overdue) {
    std::size_t delivered = 0;
    if (HidReadReportWithin(g_adapter.handle, buffer.first(length), &delivered, 0) !=
        HidWait::kReport) {
      break;
    }
    dropped = true;
    const std::string_view text = ReplyText(buffer, delivered);
    if (delivered == 0 || PromptMarkAt(carried, text) != std::string_view::npos) {
      g_adapter.answer_overdue = false;
    }
    carried = CarryOver(carried, text, carry_buffer);
  }
  g_adapter.answer_overdue = false;
  return dropped;
}

// Reads reply reports until one completes the prompt, within the deadline
// when it has one.
ExchangeResult ReadAnswerWithin(const ExchangeStyle& style, const ReplyDeadline& deadline) {
  const std::size_t length = g_adapter.caps.InputReportByteLength;
  if (!InputBufferReady()) {
    if (style.notice_on_read_failure) ShowCommError();
    return {ExchangeEnd::kReadFailed, 0};
  }
  const std::span<std::uint8_t> buffer(g_adapter.input_report.data(), length + 1);

  char carry_buffer[2];
  std::string_view carried;
  for (;;) {
    std::size_t delivered = 0;
    const HidWait got = ReadOneReport(buffer.first(length), &delivered, deadline);
    if (got == HidWait::kTimedOut) {
      g_adapter.answer_overdue = true;
      return {ExchangeEnd::kTimedOut, 0};
    }
    if (got == HidWait::kFailed) {
      const int error = HidLastError();
      // An adapter that went away is said by the caller, with what it waits for.
      if (style.stay_with_adapter && HidDeviceGone(g_adapter.handle, error)) {
        return {ExchangeEnd::kReadFailed, error, false, true};
      }
      if (style.notice_on_read_failure) ShowCommError();
      return {ExchangeEnd::kReadFailed, error};
    }
    if (delivered == 0) return {ExchangeEnd::kEndedEarly, 0};
    const std::string_view text = ReplyText(buffer, delivered);
    const std::size_t mark = PromptMarkAt(carried, text);
    ShowReplyText(text, mark, style);
    // A hidden answer leaves nothing on the cursor's line to redraw.
    if (style.show_answer) NoteShown(text);
    if (mark != std::string_view::npos) return {};
    carried = CarryOver(carried, text, carry_buffer);
  }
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

void EndUnfinishedLine() {
  std::fflush(stdout);
  const bool apart = g_adapter_messages.errors_in_a_file_of_their_own != nullptr &&
                     g_adapter_messages.errors_in_a_file_of_their_own();
  if (!g_reply_tail.empty() && !apart) {
    std::fputs("\n", stderr);
    std::fflush(stderr);
  }
  g_reply_tail.clear();
}

bool DropLateAnswer() {
  if (!g_adapter.connected || !InputBufferReady()) return false;
  return DropOverdueAnswer({g_adapter.input_report.data(), g_adapter.input_report.size()},
                           g_adapter.caps.InputReportByteLength);
}

AdapterIdle CheckIdleAdapter() {
  if (!g_adapter.connected || !InputBufferReady()) return AdapterIdle::kQuiet;
  if (DropLateAnswer()) return AdapterIdle::kLateAnswerDropped;
  const std::size_t length = g_adapter.caps.InputReportByteLength;
  // At most a queue's worth at a time (hidraw keeps 64): a device that never
  // stops sending must not keep the session from its input.
  for (int report = 0; report < 64; ++report) {
    std::size_t delivered = 0;
    switch (HidReadReportWithin(g_adapter.handle, {g_adapter.input_report.data(), length},
                                &delivered, 0)) {
      case HidWait::kReport:
        if (delivered > 0) continue;
        // A read that delivers nothing (a node at its end) is no report:
        // whether the adapter is gone is asked, and the queue left.
        return HidDeviceGone(g_adapter.handle, 0) ? AdapterIdle::kGone : AdapterIdle::kQuiet;
      case HidWait::kTimedOut:
        return AdapterIdle::kQuiet;
      case HidWait::kFailed:
        return HidDeviceGone(g_adapter.handle, HidLastError()) ? AdapterIdle::kGone
                                                               : AdapterIdle::kQuiet;
    }
  }
  return AdapterIdle::kQuiet;
}

int AdapterDescriptor() { return g_adapter.connected ? HidDeviceDescriptor(g_adapter.handle) : -1; }

ExchangeResult ExchangeCommand(std::string_view text, const ExchangeStyle& style) {
  if (!g_adapter.connected) return {};
  g_reply_tail.clear();
  // Without buffers that cover the reports (setup failed) nothing can be written.
  if (!InputBufferReady() || !OutputBufferReady()) return {ExchangeEnd::kWriteFailed, 0};
  const std::size_t length = g_adapter.output_report_length;
  // Never send part of a command.
  if (!BuildCommandReport(g_adapter.output_report, length, text)) {
    ShowCommandTooLong(CommandCapacity());
    return {ExchangeEnd::kNotSent, 0};
  }
  // The time limit runs from the command to the prompt: a wait for another
  // program, and what the write takes, are no longer the read's.
  const ReplyDeadline deadline = StartReplyClock(style.timeout_ms);
  const ExchangeHold hold(deadline);
  if (!hold.held()) return {ExchangeEnd::kTimedOut, 0, false, false, true};
  const bool dropped =
      DropOverdueAnswer({g_adapter.input_report.data(), g_adapter.input_report.size()},
                        g_adapter.caps.InputReportByteLength);
  // Whatever else waits in this handle's queue came before the command and
  // cannot answer it: another program's answers.
  HidDropQueuedReports(g_adapter.handle);
  const std::span<const std::uint8_t> report(g_adapter.output_report.data(), length);
  const bool written = style.timeout_ms < 0
                           ? HidWriteReport(g_adapter.handle, report)
                           : HidWriteReportWithin(g_adapter.handle, report, MsLeft(deadline));
  if (!written) {
    const int error = HidLastError();
    return {ExchangeEnd::kWriteFailed, error, dropped,
            style.stay_with_adapter && HidDeviceGone(g_adapter.handle, error)};
  }
  ExchangeResult result = ReadAnswerWithin(style, deadline);
  result.dropped_late_answer = dropped;
  return result;
}

ExchangeResult ReadAnswer(const ExchangeStyle& style) {
  return ReadAnswerWithin(style, StartReplyClock(style.timeout_ms));
}

bool SendCommand(std::string_view text) {
  return ExchangeCommand(text, ExchangeStyle{}).end != ExchangeEnd::kWriteFailed;
}

int ReadReply() {
  switch (ReadAnswer(ExchangeStyle{}).end) {
    case ExchangeEnd::kAnswered:
      return 0;
    case ExchangeEnd::kEndedEarly:
      return -1;
    default:
      return 1;
  }
}
