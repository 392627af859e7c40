// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The byte layouts of command and reply reports: building the one, reading
// the other, and finding the prompt in reply text.
#include "report_format.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kCarriageReturn = '\r';
// The count byte holds the text plus its CR.
constexpr std::size_t kMaxCountedText = 0xFF - 1;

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
    for (std::size_t i = carried.size() - keep; i < carried.size(); ++i)
      joined[count++] = carried[i];
    for (char c : text) joined[count++] = c;
  }
  std::copy_n(joined, count, carry_buffer.begin());
  return {carry_buffer.data(), count};
}
