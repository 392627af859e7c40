// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "console_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "adapter_link.h"
#include "adapter_messages.h"
#include "console_output.h"
#include "line_editor.h"
#include "line_reader.h"
#include "notice.h"
#include "reconnect.h"

namespace {

// Keys typed ahead of the line editor: it takes them one line at a time. A
// CR LF is one line end, as in the editor.
std::string TakeTypedAheadLine(std::string& typed_ahead) {
  const std::size_t end = typed_ahead.find_first_of("\r\n");
  if (end == std::string::npos) return std::exchange(typed_ahead, {});
  std::string line = typed_ahead.substr(0, end + 1);
  const bool crlf =
      typed_ahead[end] == '\r' && end + 1 < typed_ahead.size() && typed_ahead[end + 1] == '\n';
  typed_ahead.erase(0, end + (crlf ? 2 : 1));
  return line;
}

// One line, through the editor on a terminal; visible_line is what already
// stands on the cursor's line. Everything printed is written out first, so a
// program on the other end of a pipe has the answer before this one waits.
// False, with the reason on standard error, when it cannot be written.
bool ReadConsoleLine(LineInput& input, std::span<char> line, std::string_view visible_line,
                     LineStatus* status) {
  if (!FlushStandardOutput()) return false;
  input.typed_ahead += TakeNoticeTypedAhead();
  if (LineEditorActive()) {
    *status = ReadEditedLine(line, visible_line, TakeTypedAheadLine(input.typed_ahead));
  } else {
    *status = ReadLine(input, line);
  }
  return true;
}

}  // namespace

int FailedInput() {
  const int error = errno;
  if (!FlushStandardOutput()) return kExitStreamFailed;
  return SayFailure(std::string("cannot read standard input: ") + std::strerror(error),
                    kExitStreamFailed);
}

// On Windows the console has echoed the line end of Ctrl-Z Enter already.
void EndInputOnTerminal() {
#ifndef _WIN32
  if (ConsoleIsTerminal()) std::fputs("\n", stdout);
#endif
}

int Finish(int status) {
  if (!FlushStandardOutput() && status == kExitDone) return kExitStreamFailed;
  return status;
}

int RunTerminal(std::FILE* stream) {
  ConnectAdapterMessages();
  std::fputs(kBanner, stdout);
  if (!OpenAdapter()) return Finish(kExitAdapterFailed);

  if (!g_adapter.connected) {
    LineInput input;
    input.stream = stream;
    char line[kLineBufferSize] = {};
    LineStatus status = LineStatus::kEnd;
    std::fputs(kNotFound, stdout);
    if (!ReadConsoleLine(input, line, "", &status)) return kExitStreamFailed;
    if (status == LineStatus::kError) return FailedInput();
    if (status == LineStatus::kEnd) EndInputOnTerminal();
    return Finish(kExitDone);
  }
  return RunCommandLoop(stream, SessionSettings{});
}

namespace {

// What a session has met so far that its status at the end of input tells.
struct SessionRecord {
  // The command whose answer was last given up at its time limit.
  std::string overdue;
  // With options: an answer could not be read, or ended before the prompt.
  bool answer_lost = false;
  // With --reconnect: a command was not sent, the adapter being gone.
  bool not_sent = false;
  // With --timeout: an answer was not complete within the time limit.
  bool timed_out = false;
};

// The worst that happened: a command not sent, then an answer lost or cut
// short, then an answer not complete in time.
int EndStatus(const SessionRecord& record) {
  if (record.not_sent) return kExitAdapterFailed;
  if (record.answer_lost) return kExitReadFailed;
  return record.timed_out ? kExitTimedOut : kExitDone;
}

// What still came of the answer given up at its time limit was dropped.
void SayLateAnswerDropped(const SessionRecord& record) {
  SayFailure("the answer to " + QuotedCommand(record.overdue) +
                 " came after its time limit and was dropped",
             kExitDone);
}

// Notes what an exchange's end means for the session's status.
void RecordExchange(std::string_view command, const ExchangeResult& result, SessionRecord& record) {
  if (AnswerLost(result)) record.answer_lost = true;
  if (result.end == ExchangeEnd::kTimedOut) {
    if (!result.adapter_busy) record.overdue = std::string(command);
    record.timed_out = true;
  }
}

// The adapter went away during the exchange of command (empty: while no
// exchange was in flight): said once, closed, waited for; once back, said
// where, and greeted with I, whose exchange may find it gone again. -1: the
// session goes on; otherwise the status to end with.
int AwaitReturn(LineInput& input, std::string_view command, bool typed, ExchangeResult result,
                const SessionSettings& settings, SessionRecord& record) {
  for (;;) {
    const std::string waiting = "waiting for " + NameWanted(settings.wanted);
    if (command.empty()) {
      EndUnfinishedLine();
      SayFailure("the adapter went away; " + waiting, kExitDone);
    } else if (result.end == ExchangeEnd::kWriteFailed && typed && !LinesAreTyped(input)) {
      // Nothing of it reached the adapter: from a pipe or a file it is sent
      // once the adapter is back, before the lines after it.
      input.held.emplace_front(LineStatus::kLine, std::string(command));
      SayFailure(QuotedCommand(command) + " will be sent once the adapter is back; " + waiting,
                 kExitDone);
    } else if (result.end == ExchangeEnd::kWriteFailed) {
      record.not_sent = true;
      SayFailure(QuotedCommand(command) + " was not sent: the adapter is gone; " + waiting,
                 kExitDone);
    } else {
      record.answer_lost = true;
      EndUnfinishedLine();
      SayFailure(
          "the adapter went away during the answer to " + QuotedCommand(command) + "; " + waiting,
          kExitDone);
    }
    CloseAdapter();
    switch (WaitForAdapter(settings.wanted, -1, &input)) {
      case WaitEnd::kArrived:
        break;
      case WaitEnd::kInputEnded:
        EndInputOnTerminal();
        return Finish(EndStatus(record));
      case WaitEnd::kInputFailed:
        return FailedInput();
      case WaitEnd::kSetUpFailed:
        return Finish(kExitAdapterFailed);
      case WaitEnd::kTimedOut:
        return Finish(kExitNoAdapter);
    }
    SayFailure("the adapter is back at " + g_adapter.iface.path, kExitDone);
    ExchangeStyle greeting = settings.style;
    greeting.show_answer = !settings.greet_quietly;
    command = "I";
    typed = false;
    result = ExchangeCommand(command, greeting);
    if (result.adapter_gone) continue;
    RecordExchange(command, result, record);
    if (result.end == ExchangeEnd::kReadFailed) return -1;
    const int said = ExplainExchange(command, result, settings.style.timeout_ms);
    return said == kExitAdapterFailed ? Finish(said) : -1;
  }
}

// While a line is awaited the adapter is watched: what it sends is dropped
// as it comes (another program's answers, the rest of a late one), and its
// going away is noticed at once.
struct IdleWatch {
  LineWatch watch;
  bool stay = false;          // --reconnect: going away ends the read
  bool gone = false;          // it went away
  bool late_dropped = false;  // the rest of a late answer was dropped
};

IdleWatch g_idle;

bool AdapterNeedsTheSession() {
  switch (CheckIdleAdapter()) {
    case AdapterIdle::kQuiet:
      return false;
    case AdapterIdle::kLateAnswerDropped:
      g_idle.late_dropped = true;
      return true;
    case AdapterIdle::kGone:
      if (g_idle.stay) {
        g_idle.gone = true;
        return true;
      }
      // Without --reconnect the next command finds it gone, as it would
      // have; until then there is nothing more to watch.
      g_idle.watch.descriptors[0] = -1;
      return false;
  }
  return false;
}

void WatchIdleAdapter(bool stay) {
  g_idle = {};
  g_idle.stay = stay;
  g_idle.watch.descriptors[0] = AdapterDescriptor();
  g_idle.watch.ends_read = &AdapterNeedsTheSession;
  SetLineWatch(&g_idle.watch);
}

}  // namespace

int RunCommandLoop(std::FILE* stream, const SessionSettings& settings) {
  LineInput input;
  input.stream = stream;
  return RunCommandLoop(input, settings);
}

int RunCommandLoop(LineInput& input, const SessionSettings& settings) {
  SessionRecord record;
  record.answer_lost = settings.answer_lost;
  // The opening I not answered in time counts as any command; its late
  // answer is named when it is dropped.
  if (settings.opening.end == ExchangeEnd::kTimedOut) RecordExchange("I", settings.opening, record);
  if (settings.opening.adapter_gone) {
    const int ended = AwaitReturn(input, "I", false, settings.opening, settings, record);
    if (ended >= 0) return ended;
  }
  char line[kLineBufferSize] = {};
  LineStatus status = LineStatus::kEnd;
  for (;;) {
    WatchIdleAdapter(settings.style.stay_with_adapter);
    const bool read = ReadConsoleLine(input, line, ReplyTail(), &status);
    SetLineWatch(nullptr);
    if (!read) return kExitStreamFailed;
    switch (status) {
      case LineStatus::kEnd:
        EndInputOnTerminal();
        return Finish(EndStatus(record));
      case LineStatus::kError:
        return FailedInput();
      case LineStatus::kInterrupted:
        if (g_idle.late_dropped && settings.explain_failures) SayLateAnswerDropped(record);
        if (g_idle.gone) {
          const int ended = AwaitReturn(input, "", false, {}, settings, record);
          if (ended >= 0) return ended;
        }
        break;
      case LineStatus::kTooLong:
        ShowCommandTooLong(std::min(kLineBufferSize - 1, CommandCapacity()));
        break;
      case LineStatus::kLine: {
        // The line is text up to its first NUL, as a typed line always is.
        const std::string_view command(line, std::strlen(line));
        if (!settings.explain_failures) {
          // As SendCommand: the program's own exchange, which ends the
          // loop only when the command cannot be written; that is said.
          const ExchangeResult result = ExchangeCommand(command, ExchangeStyle{});
          if (result.end == ExchangeEnd::kWriteFailed) {
            return Finish(ExplainExchange(command, result, -1));
          }
          break;
        }
        // Said before the command goes out, and so before its answer.
        if (DropLateAnswer()) SayLateAnswerDropped(record);
        const ExchangeResult result = ExchangeCommand(command, settings.style);
        if (result.adapter_gone) {
          const int ended = AwaitReturn(input, command, true, result, settings, record);
          if (ended >= 0) return ended;
          break;
        }
        RecordExchange(command, result, record);
        // A failed read has had its notice; what else failed is said here.
        if (result.end == ExchangeEnd::kReadFailed) break;
        const int said = ExplainExchange(command, result, settings.style.timeout_ms);
        if (said == kExitAdapterFailed) return Finish(said);
        break;
      }
    }
  }
}
