// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "adapter_model.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Byte 2 of the header holds the text count, so a 65-byte report leaves 62 bytes for text (65 -
// 3).
constexpr std::size_t kHeaderSize = 3;
constexpr std::size_t kTextPerReport = kModelReportLength - kHeaderSize;
constexpr std::string_view kPrompt = "\r\n>";
constexpr int kFloodLines = 100;

// Returns a zero-filled report whose count is written independently of the text, and the text is
// clipped to 62 bytes. This lets ~count and ~empty send counts that disagree with the bytes
// present.
std::vector<std::uint8_t> MakeReport(std::string_view text, std::uint8_t count) {
  std::vector<std::uint8_t> report(kModelReportLength, 0);
  report[2] = count;
  std::copy_n(text.begin(), std::min(text.size(), kTextPerReport), report.begin() + kHeaderSize);
  return report;
}

void QueueReport(AdapterModel& model, std::string_view text) {
  model.pending.push_back({ModelEvent::kReport, ModelReplyReport(text)});
}

// Queues text in as many full reports as it takes.
void QueueText(AdapterModel& model, std::string_view text) {
  // Splits the text into full reports and a remainder. For example, 130 bytes of text go out as
  // reports of 62, 62 and 6 bytes.
  while (!text.empty()) {
    const std::size_t chunk = std::min(text.size(), kTextPerReport);
    QueueReport(model, text.substr(0, chunk));
    text.remove_prefix(chunk);
  }
}

// An answer line ending with the prompt: prefix, then what was asked.
void QueueAnswer(AdapterModel& model, std::string_view prefix, std::string_view command) {
  // For example, prefix "OK " and command "A" give "OK A\r\n>", which fits in one report.
  std::string answer(prefix);
  answer.append(command);
  answer.append(kPrompt);
  QueueText(model, answer);
}

// Handles commands that begin with '~'. Any other one is answered "? unknown command ~name"
// followed by the prompt.
void QueueMisbehaviour(AdapterModel& model, std::string_view command) {
  if (command == "~split") {
    // The prompt arrives in a report of its own, apart from the line it ends.
    QueueReport(model, "OK ~split\r\n");
    QueueReport(model, ">");
  } else if (command == "~long") {
    char line[32];
    // Sends 48 one-line reports. For example, channel 7 gives (7*37)%256 = 259%256 = 3, so the
    // line is "Channel 007 = 003".
    for (int channel = 1; channel <= 48; ++channel) {
      std::snprintf(line, sizeof line, "Channel %03d = %03d\r\n", channel, (channel * 37) % 256);
      QueueReport(model, line);
    }
    QueueReport(model, "OK ~long\r\n>");
  } else if (command == "~flood") {
    // More reports than any host queues for a reader (hidraw: 64).
    char line[32];
    for (int number = 1; number <= kFloodLines; ++number) {
      std::snprintf(line, sizeof line, "Line %03d of %d\r\n", number, kFloodLines);
      QueueReport(model, line);
    }
    QueueReport(model, "OK ~flood\r\n>");
  } else if (command == "~count") {
    // A count far beyond the report: only the 62 text bytes that arrived count.
    std::string full("Count 255 in a 64-byte report: all 62 text bytes, no more");
    // Pads or cuts the line to exactly 62 bytes, so the text area is full while the count claims
    // 255.
    full.resize(kTextPerReport, '.');
    model.pending.push_back({ModelEvent::kReport, MakeReport(full, 255)});
    QueueReport(model, "\r\nOK ~count\r\n>");
  } else if (command == "~nul") {
    // The explicit length of 24 keeps the NUL and "hidden\r\n>" in the report. Built from the
    // literal alone, the view would end at the NUL.
    QueueReport(model, std::string_view("OK ~nul: shown\0hidden\r\n>", 24));
    QueueReport(model, kPrompt);
  } else if (command == "~empty") {
    // Count 0, with bytes in the text area that must not be shown.
    model.pending.push_back({ModelEvent::kReport, MakeReport("not shown\r\n>", 0)});
    // A count-0 report whose text area is empty as well.
    model.pending.push_back({ModelEvent::kReport, MakeReport("", 0)});
    QueueReport(model, "OK ~empty\r\n>");
  } else if (command == "~bytes") {
    QueueText(model, ModelEveryByteReply());
  } else if (command == "~readfail") {
    // A failing read carries no report.
    model.pending.push_back({ModelEvent::kReadFails, {}});
  } else if (command == "~cutoff") {
    // Part of a line, then the reply breaks off: the read fails.
    QueueReport(model, "OK ~cutoff: part of a line");
    model.pending.push_back({ModelEvent::kReadFails, {}});
  } else if (command == "~zero") {
    model.pending.push_back({ModelEvent::kReadsNothing, {}});
  } else if (command == "~unplug") {
    // With away_ms left at 0 the adapter stays gone: commands are refused and every read fails.
    model.unplugged = true;
  } else if (command == "~replug" || command == "~spare") {
    // Gone at once, back after a while with the same serial number; ~spare
    // has another adapter plugged in meanwhile.
    model.unplugged = true;
    model.away_ms = kModelAwayMs;
    // Only ~spare sets this; ~replug leaves it false.
    model.spare_arrives = command == "~spare";
  } else if (command == "~silent") {
    model.silent = true;
  } else if (command == "~stall") {
    // Part of a line, then nothing more: an adapter that stops mid-answer.
    QueueReport(model, "OK ~stall: part of a line");
    // Set after queuing, so the partial line is still delivered; once pending is empty, reads
    // return kSilent.
    model.silent = true;
  } else if (command == "~late") {
    // The whole answer, but later than a short time limit waits.
    QueueText(model, "OK ~late\r\n>");
    // ModelTakeCommand cleared pending before this, so only the ~late answer's reports are
    // delayed.
    for (ModelEvent& event : model.pending) event.delay_ms = kModelLateAnswerMs;
  } else {
    QueueAnswer(model, "? unknown command ", command);
  }
}

}  // namespace

const std::string_view kModelIdentification =
    "DMX USB adapter (simulated), firmware 1.00\r\n"
    "Vendor 0F48, product 4201; 64-byte reports\r\n"
    "One DMX universe, 512 channels\r\n"
    "Misbehaviour on demand: ~split ~long ~flood ~count ~nul ~empty ~readfail ~cutoff ~zero\r\n"
    "~silent ~stall ~late ~replug ~spare ~unplug ~bytes\r\n>";

const std::string_view kSecondModelIdentification =
    "DMX USB adapter (simulated), firmware 1.00, second unit\r\n"
    "Serial number SIM-0002\r\n>";

const std::string_view kSpareModelIdentification =
    "DMX USB adapter (simulated), firmware 1.00, spare unit\r\n"
    "Serial number SIM-0003\r\n>";

// Resets every field except identification, so the adapter answers "I" as before.
void ModelPlugBackIn(AdapterModel& model) {
  model.pending.clear();
  model.unplugged = false;
  model.silent = false;
  model.away_ms = 0;
  model.spare_arrives = false;
}

std::string ModelEveryByteReply() {
  std::string line = "OK ~bytes: ";
  // Keeps 0x01 to 0xFF minus the 95 printable bytes and CR and LF, which leaves 158 bytes.
  for (int byte = 0x01; byte <= 0xFF; ++byte) {
    const bool text = (byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n';
    if (!text) line.push_back(static_cast<char>(byte));
  }
  return line + "\r\n>\xB0\xE9\x1B\x09";
}

bool ModelCommandText(std::span<const std::uint8_t> command, std::string_view* text) {
  // Requires the 0x30 marker, a count N of at least 1 that fits the report, and CR as the last
  // counted byte. For example, 00 30 02 'A' CR gives the text "A", and N=1 (CR alone) gives empty
  // text.
  const bool well_formed = command.size() >= 4 && command[1] == 0x30 && command[2] >= 1 &&
                           kHeaderSize + command[2] <= command.size() &&
                           command[kHeaderSize + command[2] - 1] == '\r';
  if (!well_formed) return false;
  *text = std::string_view(reinterpret_cast<const char*>(command.data()) + kHeaderSize,
                           command[2] - 1u);
  return true;
}

std::vector<std::uint8_t> ModelReplyReport(std::string_view text) {
  return MakeReport(text, static_cast<std::uint8_t>(std::min(text.size(), kTextPerReport)));
}

bool ModelTakeCommand(AdapterModel& model, std::span<const std::uint8_t> command) {
  // Once unplugged, the command is refused and nothing is queued.
  if (model.unplugged) return false;
  // A new command drops any unread answer and ends a silence.
  model.pending.clear();
  model.silent = false;
  std::string_view text;
  if (!ModelCommandText(command, &text)) {
    QueueText(model, "? malformed command report\r\n>");
  } else if (text == "I") {
    // An unset identification falls back to the first adapter's text.
    QueueText(model, model.identification.empty() ? kModelIdentification : model.identification);
  } else if (!text.empty() && text[0] == '~') {
    QueueMisbehaviour(model, text);
  } else {
    QueueAnswer(model, "OK ", text);
  }
  return true;
}

ModelEvent ModelNextEvent(AdapterModel& model) {
  // Reads fail on an unplugged adapter even if events are still queued.
  if (model.unplugged) return {ModelEvent::kReadFails, {}};
  if (model.pending.empty()) {
    // An empty queue makes the read fail, unless the adapter is silent.
    return {model.silent ? ModelEvent::kSilent : ModelEvent::kReadFails, {}};
  }
  ModelEvent next = std::move(model.pending.front());
  model.pending.pop_front();
  return next;
}

int ModelNextDelayMs(const AdapterModel& model) {
  // Only the front event's delay matters. It is 0 whenever ModelNextEvent would not return a
  // queued event.
  return model.unplugged || model.pending.empty() ? 0 : model.pending.front().delay_ms;
}
