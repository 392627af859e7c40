// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Line editing through libedit (BSD licence): emacs-style keys as at a shell
// prompt and a history kept in memory for this run only. No editrc or history
// file is read or written: the program reads no configuration and keeps no
// files.
//
// The editor never reads the terminal itself. One loop here sleeps until a
// key, a signal or what the caller watches (SetLineWatch) needs the program;
// keys are decoded (key_decoder.h), filtered (key_sequences.h) and handed to
// the editor one command at a time, libedit reading unbuffered. What is not
// a key is a call: a redraw after a resize or a continue, the end of a read
// for the caller. Nothing is ever handed to the editor that was not typed,
// and no key the editor binds is a prefix that waits for another, so no
// event can land in the middle of a key.
#include <histedit.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <string>
#include <utility>

#include "editor_prompt.h"
#include "editor_signals.h"
#include "key_decoder.h"
#include "key_sequences.h"
#include "line_editor.h"
#include "line_editor_libedit.h"
#include "line_history.h"

namespace {

KeyDecoder g_keys;
KeySequenceFilter g_filter;
// Keys for the editor, after the filter: whole keys and whole sequences.
std::deque<wchar_t> g_ready;
// Bytes typed ahead of the editor, read before standard input.
std::string g_typed_ahead;
// The watch ended the last read: the line then, and how many characters
// stood after the cursor, for the next read.
bool g_line_kept = false;
std::wstring g_kept_line;
std::size_t g_kept_after_cursor = 0;

// The input ended or failed while a command of the editor's own waited for
// a key (Ctrl-R's search): the read ends when the command does.
bool g_input_over = false;
int g_input_error = 0;

int WaitForKeyWithinCommand();

// FeedEditor asks the editor whether it holds a key of its own to take (one
// a command gave back: Ctrl-R's search gives back the key that ended it);
// the key reader then has none to give.
bool g_probing = false;
bool g_probe_found_nothing = false;

}  // namespace

// The editor's source of keys: what the loop has made ready. The editor is
// handed whole keys, and none of the keys it binds waits for another, so
// it asks for more only within a command that reads keys itself (Ctrl-R's
// search); then the keys are waited for here.
int ReadEditorKey(EditLine*, wchar_t* key) {
  if (g_ready.empty()) {
    if (std::exchange(g_probing, false)) {
      g_probe_found_nothing = true;
      errno = EAGAIN;
      return -1;
    }
    const int waited = WaitForKeyWithinCommand();
    if (waited != 1) return waited;
  }
  g_probing = false;
  *key = g_ready.front();
  g_ready.pop_front();
  return 1;
}

namespace {

// Decoded keys through the filter, for the editor.
void FilterDecodedKeys() {
  while (!g_keys.ready.empty()) {
    std::wstring passed;
    FilterKey(g_filter, g_keys.ready.front(), &passed);
    g_keys.ready.pop_front();
    g_ready.insert(g_ready.end(), passed.begin(), passed.end());
  }
}

enum class Fed { kMore, kLine, kEnd };

// The editor takes the keys ready, and any it was given back, one command
// at a time, until a line ends; keys after its end wait for the next line.
Fed FeedEditor() {
  for (;;) {
    g_probing = g_ready.empty();
    g_probe_found_nothing = false;
    int count = 0;
    const wchar_t* got = el_wgets(g_line_editor.editor, &count);
    g_probing = false;
    if (std::exchange(g_line_editor.end_typed, false)) return Fed::kEnd;
    if (got != nullptr && count > 0 && got[count - 1] == L'\n') return Fed::kLine;
    if (g_probe_found_nothing) return Fed::kMore;
  }
}

// Whether a byte can be read without waiting.
bool ByteWaiting() {
  if (!g_typed_ahead.empty()) return true;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) == 1 && (input.revents & (POLLIN | POLLHUP)) != 0;
}

enum class Read { kByte, kNothing, kEnd, kFailed };

// One byte typed: typed-ahead bytes first, then standard input, which is
// ready to be read.
Read TakeByte(char* byte) {
  if (!g_typed_ahead.empty()) {
    *byte = g_typed_ahead.front();
    g_typed_ahead.erase(0, 1);
    return Read::kByte;
  }
  const ssize_t got = read(STDIN_FILENO, byte, 1);
  if (got == 1) return Read::kByte;
  if (got == 0) return Read::kEnd;
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return Read::kNothing;
  return Read::kFailed;
}

// Decodes a byte typed. CR LF that arrives together (pasted, or sent by a
// program) is one line end, as in a file; Enter pressed twice is two.
Read TakeTypedByte() {
  char byte = 0;
  const Read read = TakeByte(&byte);
  if (read != Read::kByte) return read;
  DecodeByte(g_keys, byte);
  if (byte == '\r' && ByteWaiting() && TakeByte(&byte) == Read::kByte && byte != '\n') {
    DecodeByte(g_keys, byte);
  }
  return Read::kByte;
}

// Within a command that reads keys itself: sleeps until a key or a signal.
// A resize is followed (the command draws the line itself when it ends);
// the watch waits for the command to end. 1 with a key ready, 0 at the end
// of input, -1 when it failed (both kept for the read to end with).
int WaitForKeyWithinCommand() {
  for (;;) {
    FilterDecodedKeys();
    if (!g_ready.empty()) return 1;
    if (g_input_over) return g_input_error == 0 ? 0 : -1;
    for (int noted; (noted = TakeEditorSignal()) != 0;) {
      if (noted == SIGWINCH) {
        el_resize(g_line_editor.editor);
      } else {
        TakeSignal(noted);
      }
    }
    if (g_typed_ahead.empty()) {
      pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {EditorSignalDescriptor(), POLLIN, 0}};
      if (poll(wait, 2, -1) < 0 && errno != EINTR && errno != EAGAIN) return -1;
      if (wait[0].revents == 0) continue;
    }
    const Read read = TakeTypedByte();
    if (read == Read::kEnd || read == Read::kFailed) {
      g_input_over = true;
      g_input_error = read == Read::kFailed ? errno : 0;
    }
  }
}

// The watch ended the read: the line is kept and taken off the screen,
// leaving the cursor where the prompt ends.
void KeepLine() {
  const EditorArea drawn = DrawnArea();
  g_kept_line = drawn.line;
  g_kept_after_cursor = drawn.line.size() - drawn.cursor;
  g_line_kept = true;
  ClearEditorArea(drawn);
  ReplaceLine(g_line_editor.editor, L"");
  el_set(g_line_editor.editor, EL_REFRESH);
}

// The line kept when the watch ended the last read, drawn again with the
// cursor in its place.
void RestoreKeptLine() {
  if (!std::exchange(g_line_kept, false)) return;
  ClearEditorArea(DrawnArea());
  el_winsertstr(g_line_editor.editor, g_kept_line.c_str());
  el_cursor(g_line_editor.editor, -static_cast<int>(g_kept_after_cursor));
  el_set(g_line_editor.editor, EL_REFRESH);
}

// Sleeps until a key, a signal or the watch, and takes what came, until a
// line ends, the input ends or fails, or the watch ends the read.
LineStatus EditUntilTheLineEnds() {
  for (;;) {
    FilterDecodedKeys();
    const Fed fed = FeedEditor();
    if (fed == Fed::kLine) return LineStatus::kLine;
    if (fed == Fed::kEnd) return LineStatus::kEnd;
    if (std::exchange(g_input_over, false)) {
      g_ready.clear();
      errno = std::exchange(g_input_error, 0);
      return errno == 0 ? LineStatus::kEnd : LineStatus::kError;
    }
    for (int noted; (noted = TakeEditorSignal()) != 0;) TakeSignal(noted);
    if (!g_typed_ahead.empty()) {
      TakeTypedByte();
      continue;
    }
    switch (WaitForInputOrWatch(STDIN_FILENO, EditorSignalDescriptor())) {
      case InputWake::kInput:
        break;
      case InputWake::kOther:  // a signal, taken above
        continue;
      case InputWake::kWatchEnded:
        KeepLine();
        return LineStatus::kInterrupted;
      case InputWake::kFailed:
        return LineStatus::kError;
    }
    const Read read = TakeTypedByte();
    if (read == Read::kByte || read == Read::kNothing) continue;
    // The end of input or an error: nothing of a line not ended is sent,
    // and the keys still held are dropped with it.
    g_keys = {};
    g_filter = {};
    g_ready.clear();
    return read == Read::kEnd ? LineStatus::kEnd : LineStatus::kError;
  }
}

}  // namespace

bool LineEditorActive() { return g_line_editor.editor != nullptr; }

LineStatus ReadEditedLine(std::span<char> line, std::string_view visible_line,
                          std::string_view typed_ahead) {
  // Answers that go elsewhere leave nothing on the terminal's line.
  const EditorPrompt prompt = PromptFor(g_line_editor.terminal == stdout ? visible_line : "");
  g_line_editor.prompt = prompt.text;
  // The cursor stands after the visible text. From column 0 the editor's
  // prompt covers exactly the characters already there; text it cannot
  // redraw stays as it is, and editing starts below it.
  std::fputs(prompt.new_line ? "\n" : "\r", g_line_editor.terminal);
  std::fflush(g_line_editor.terminal);
  g_typed_ahead += typed_ahead;
  StartBrowsingHistory();

  CatchEditorSignals();
  // The terminal in the editor's mode, the prompt drawn.
  el_set(g_line_editor.editor, EL_UNBUFFERED, 1);
  RestoreKeptLine();
  const LineStatus status = EditUntilTheLineEnds();
  const int error = errno;
  const std::wstring edited = CurrentLine(g_line_editor.editor);
  el_set(g_line_editor.editor, EL_UNBUFFERED, 0);
  ReleaseEditorSignals();
  if (status != LineStatus::kLine) {
    if (!line.empty()) line[0] = '\0';
    errno = error;
    return status;
  }

  std::wstring_view text(edited);
  if (!text.empty() && text.back() == L'\n') text.remove_suffix(1);
  // Text up to a NUL, as a line read from a stream is used.
  text = text.substr(0, std::min(text.size(), text.find(L'\0')));
  AddToHistory(text);

  // The limit is on bytes: it is bytes that fill the command report.
  const std::string bytes = EncodeLine(text);
  const std::size_t capacity = line.empty() ? 0 : line.size() - 1;
  if (bytes.size() > capacity) {
    if (!line.empty()) line[0] = '\0';
    return LineStatus::kTooLong;
  }
  std::copy(bytes.begin(), bytes.end(), line.begin());
  line[bytes.size()] = '\0';
  return LineStatus::kLine;
}
