// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "reconnect.h"

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "console_loop.h"
#include "line_editor.h"
#include "line_reader.h"
#include "windows_console_api.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long an adapter found but refused is tried again before the reason is
// said: udev sets a new node's permissions a moment after it appears.
constexpr int kRefusedGraceMs = 3000;

struct AdapterWait {
  AdapterWanted wanted;
  bool limited = false;
  Clock::time_point deadline;
  bool refused = false;  // refused when last looked for
  Clock::time_point refused_since;
  bool refusal_said = false;
  bool found = false;
  bool timed_out = false;
  Clock::time_point list_anyway_at;
};

AdapterWait g_wait;

// Looks once. True when the wait is over: found, or out of time.
bool LookForAdapter() {
  if (g_wait.found || g_wait.timed_out) return true;
  Clock::time_point now = Clock::now();
  // Listing costs more than asking: it is done when something changed, while
  // a refused adapter is tried again (until its refusal is said), and now
  // and then.
  const bool changed = HidInterfacesMayHaveChanged();
  const bool retrying = g_wait.refused && !g_wait.refusal_said;
  if (!changed && !retrying && now < g_wait.list_anyway_at) {
    if (g_wait.limited && now >= g_wait.deadline) g_wait.timed_out = true;
    return g_wait.timed_out;
  }
  // Where changes are told, only a change is listed for; elsewhere the
  // interfaces are listed every kHidArrivalPollMs.
  g_wait.list_anyway_at = HidChangeDescriptor() >= 0
                              ? Clock::time_point::max()
                              : now + std::chrono::milliseconds(kHidArrivalPollMs);
  HidInterface refused;
  int error = 0;
  const ChoiceResult result = FindWantedAdapter(g_wait.wanted, &refused, &error);
  now = Clock::now();
  if (result == ChoiceResult::kFound) {
    g_wait.found = true;
    return true;
  }
  if (result != ChoiceResult::kNotOpened) {
    g_wait.refused = false;
  } else if (!g_wait.refused) {
    g_wait.refused = true;
    g_wait.refused_since = now;
  } else if (!g_wait.refusal_said &&
             now - g_wait.refused_since >= std::chrono::milliseconds(kRefusedGraceMs)) {
    g_wait.refusal_said = true;
    if (g_adapter_messages.show_open_failure != nullptr) {
      g_adapter_messages.show_open_failure(refused, error);
    }
  }
  if (g_wait.limited && now >= g_wait.deadline) {
    g_wait.timed_out = true;
    return true;
  }
  return false;
}

// When the wait is next to look without a change told: a refused adapter
// is tried again, the interfaces are listed where no change is told, the
// time limit. -1: not until a change.
int NextLookInMs() {
  const Clock::time_point now = Clock::now();
  Clock::time_point until = g_wait.list_anyway_at;
  if (g_wait.refused && !g_wait.refusal_said) {
    until = std::min(until, now + std::chrono::milliseconds(kHidArrivalPollMs));
  }
  if (g_wait.limited) until = std::min(until, g_wait.deadline);
  if (until == Clock::time_point::max()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Until the wait is over, without reading standard input: asleep until the
// interfaces may have changed or the next look.
void WaitWithoutInput() {
  while (!LookForAdapter()) {
    const int next = NextLookInMs();
    HidWaitForChange(next < 0 ? INT_MAX : std::max(next, 1));
  }
}

// A line typed while waiting: refused, with what is still awaited.
void RefuseLine(LineStatus status, const char* line) {
  const std::string what = status == LineStatus::kLine ? QuotedCommand(line) : "line";
  SayFailure(what + " not sent: still waiting for " + NameWanted(g_wait.wanted), kExitDone);
}

// Until the wait is over, reading and refusing lines typed meanwhile.
WaitEnd WaitReadingLines() {
  LineWatch watch;
  watch.descriptors[0] = HidChangeDescriptor();
  watch.due_in_ms = &NextLookInMs;
  watch.ends_read = &LookForAdapter;
  SetLineWatch(&watch);
  WaitEnd end = WaitEnd::kArrived;
  for (bool waiting = true; waiting;) {
    char line[kLineBufferSize] = {};
    const LineStatus status = ReadEditedLine(line, "", "");
    switch (status) {
      case LineStatus::kInterrupted:
        waiting = false;
        break;
      case LineStatus::kEnd:
        end = WaitEnd::kInputEnded;
        waiting = false;
        break;
      case LineStatus::kError:
        end = WaitEnd::kInputFailed;
        waiting = false;
        break;
      case LineStatus::kTooLong:
      case LineStatus::kLine:
        RefuseLine(status, line);
        break;
    }
  }
  const int error = errno;
  SetLineWatch(nullptr);
  errno = error;
  return end;
}

#ifndef _WIN32
// Lines read ahead are held up to this many; then the input waits.
constexpr std::size_t kMostLinesHeld = 1000;

// From a pipe or a file: lines that come meanwhile are held; the end of the
// input with none held ends the wait, as nothing is left to send.
WaitEnd WaitHoldingLines(LineInput& input) {
  bool reading = true;
  while (!LookForAdapter()) {
    const int change = HidChangeDescriptor();
    const bool held_up = input.held.size() >= kMostLinesHeld;
    pollfd wait[2] = {{change, POLLIN, 0},
                      {reading && !held_up ? fileno(input.stream) : -1, POLLIN, 0}};
    // Where no change is told the next look is at most kHidArrivalPollMs away.
    if (poll(wait, 2, NextLookInMs()) < 0 && errno != EINTR) return WaitEnd::kInputFailed;
    if (wait[1].revents == 0) continue;
    char line[kLineBufferSize] = {};
    const LineStatus status = ReadStreamLine(input, line);
    if (status == LineStatus::kLine || status == LineStatus::kTooLong) {
      input.held.emplace_back(status, line);
    } else if (status == LineStatus::kError) {
      return WaitEnd::kInputFailed;
    } else if (input.held.empty()) {
      return WaitEnd::kInputEnded;
    } else {
      reading = false;
    }
  }
  return WaitEnd::kArrived;
}
#endif

#ifdef _WIN32
// Whether Enter has been pressed in the console since its input was last
// read: a whole line is there to be read without waiting.
bool ConsoleLineWaiting(HANDLE input) {
  const WindowsConsoleApi& api = g_windows_console_api;
  DWORD count = 0;
  if (!api.GetNumberOfConsoleInputEvents(input, &count) || count == 0) return false;
  std::vector<INPUT_RECORD> records(count);
  DWORD peeked = 0;
  if (!api.PeekConsoleInputW(input, records.data(), count, &peeked)) return false;
  for (DWORD i = 0; i < peeked; ++i) {
    const INPUT_RECORD& record = records[i];
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN) {
      return true;
    }
  }
  return false;
}

// The Windows console edits lines itself: a line is read, and refused, only
// once Enter was pressed, so that the one being typed stays in the console
// for the read after the wait.
WaitEnd WaitReadingConsoleLines(LineInput& input) {
  const HANDLE console = g_windows_console_api.GetStdHandle(STD_INPUT_HANDLE);
  while (!LookForAdapter()) {
    if (!ConsoleLineWaiting(console)) {
      HidWaitForChange(kHidArrivalPollMs);
      continue;
    }
    char line[kLineBufferSize] = {};
    const LineStatus status = ReadLine(input, line);
    if (status == LineStatus::kEnd) return WaitEnd::kInputEnded;
    if (status == LineStatus::kError) return WaitEnd::kInputFailed;
    RefuseLine(status, line);
  }
  return WaitEnd::kArrived;
}
#endif

}  // namespace

std::string NameWanted(const AdapterWanted& wanted) {
  if (!wanted.serial.empty()) return "the adapter with serial number " + wanted.serial;
  if (!wanted.location.empty()) return "the adapter at USB location " + wanted.location;
  if (!wanted.path.empty()) return "an adapter at " + wanted.path;
  return "an adapter (USB HID 0F48:4201)";
}

bool LinesAreTyped(const LineInput& input) {
#ifdef _WIN32
  (void)input;
  return StandardInputIsConsole();
#else
  return input.stream != nullptr && isatty(fileno(input.stream)) == 1;
#endif
}

WaitEnd WaitForAdapter(const AdapterWanted& wanted, int timeout_ms, LineInput* input) {
  g_wait = {};
  g_wait.wanted = wanted;
  g_wait.limited = timeout_ms >= 0;
  g_wait.deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  if (!LookForAdapter()) {
    WaitEnd end = WaitEnd::kArrived;
    if (input != nullptr && LineEditorActive()) {
      end = WaitReadingLines();
#ifdef _WIN32
    } else if (input != nullptr && StandardInputIsConsole()) {
      end = WaitReadingConsoleLines(*input);
#else
    } else if (input != nullptr && !LinesAreTyped(*input)) {
      end = WaitHoldingLines(*input);
#endif
    } else {
      WaitWithoutInput();
    }
    if (end != WaitEnd::kArrived) {
      // Found just as the input ended: not used.
      if (g_wait.found) CloseAdapter();
      return end;
    }
  }
  if (g_wait.timed_out) return WaitEnd::kTimedOut;
  return SetUpOpenedAdapter() ? WaitEnd::kArrived : WaitEnd::kSetUpFailed;
}
