// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Line editing through libedit (BSD licence): emacs-style keys as at a shell
// prompt and a history kept in memory for this run only. No editrc or history
// file is read or written: the program reads no configuration and keeps no
// files.
//
// The editor works on wide characters. Keys are read and decoded here, in the
// character set of the environment's locale (UTF-8 where the environment sets
// none); a byte sequence that is not a printable character there (invalid
// UTF-8, say, or a Latin-1 letter) is kept as "escaped bytes", one code point
// U+F700 + byte each, much as Python's surrogateescape does. These lie in a
// private-use block, printable and one column wide, so the editor treats them
// as ordinary letters (it has crashed drawing long runs of characters it
// cannot print); they turn back into the very bytes typed when the line is
// handed over: what reaches the adapter is what was typed, byte for byte.
#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <string>
#include <utility>

#include "console_output.h"
#include "editor_prompt.h"
#include "editor_signals.h"
#include "fd_above_standard_streams.h"
#include "key_sequences.h"
#include "line_editor.h"

namespace {

constexpr int kHistoryLines = 500;
constexpr wchar_t kEscapedByteBase = 0xF700;

// Not keys any terminal sends, and dropped by the key filter if typed: the
// key reader hands them to the editor to have the line drawn anew, and to
// end the read when the caller's check says so.
constexpr wchar_t kRedrawKeys[] = L"\033[99999~";
constexpr wchar_t kCheckedKeys[] = L"\033[99998~\033[99997~";

EditLine* g_editor = nullptr;
HistoryW* g_history = nullptr;
HistEventW g_event;
std::string g_prompt;
// The editor's messages (an unknown terminal type, say) go nowhere: it falls
// back to what a dumb terminal allows, silently.
std::FILE* g_editor_messages = nullptr;
// Where the editor draws: the terminal, which is standard output unless the
// answers go elsewhere (dmx-terminal | tee log); then the terminal of
// standard input, opened for writing.
std::FILE* g_terminal = nullptr;

// Decodes bytes into characters as they arrive.
struct KeyDecoder {
  std::mbstate_t state{};
  std::string pending;  // the bytes of a character not yet complete
  std::deque<wchar_t> ready;
};

KeyDecoder g_keys;
KeySequenceFilter g_filter;
// Keys for the editor, after the filter.
std::deque<wchar_t> g_ready;
// Bytes typed ahead of the editor, read before standard input.
std::string g_typed_ahead;
// The errno of a failed read of standard input; 0 while none failed.
int g_read_error = 0;

// The caller's check while keys are awaited, and when it is next due.
bool (*g_check)() = nullptr;
int g_check_period_ms = 0;
std::chrono::steady_clock::time_point g_check_due;
// The check ended the read: the line then, and how many characters stood
// after the cursor, for the next read.
bool g_checked = false;
bool g_line_kept = false;
std::wstring g_kept_line;
std::size_t g_kept_after_cursor = 0;

bool IsEscapedByte(wchar_t character) {
  return character >= kEscapedByteBase && character <= kEscapedByteBase + 0xFF;
}

void EscapeBytes(std::string_view bytes, std::deque<wchar_t>& out) {
  for (const char byte : bytes) out.push_back(kEscapedByteBase + static_cast<unsigned char>(byte));
}

void DecodeByte(KeyDecoder& keys, char byte) {
  wchar_t character = 0;
  const std::size_t result = std::mbrtowc(&character, &byte, 1, &keys.state);
  if (result == static_cast<std::size_t>(-2)) {
    keys.pending.push_back(byte);
    return;
  }
  if (result == static_cast<std::size_t>(-1)) {
    keys.state = {};
    if (keys.pending.empty()) {
      // A byte 0x80-0x9F on its own is a C1 control in its 8-bit form, for
      // the key filter to read as one; any other goes as the byte it is.
      const auto value = static_cast<unsigned char>(byte);
      if (value >= 0x80 && value <= 0x9F) {
        keys.ready.push_back(static_cast<wchar_t>(value));
      } else {
        EscapeBytes({&byte, 1}, keys.ready);
      }
      return;
    }
    // A sequence broke off: its bytes go as they are, and this byte starts
    // afresh.
    EscapeBytes(keys.pending, keys.ready);
    keys.pending.clear();
    DecodeByte(keys, byte);
    return;
  }
  keys.pending.push_back(byte);
  // C1 controls go to the key filter as what they are. Other characters
  // above ASCII that are not printable (unassigned code points) would meet
  // the editor's meta-key bindings or its visual display, and a typed
  // character of the escapes' own block would be taken for one: they go as
  // escaped bytes.
  if (character >= 0x80 && character <= 0x9F) {
    keys.ready.push_back(character);
  } else if ((character >= 0x80 && !std::iswprint(static_cast<wint_t>(character))) ||
             IsEscapedByte(character)) {
    EscapeBytes(keys.pending, keys.ready);
  } else {
    keys.ready.push_back(character);
  }
  keys.pending.clear();
}

enum ByteResult { kByte, kEndOfInput, kReadError, kSignalNoted, kCheckDue };

// Whether a byte can be had without waiting: it came with the one before.
bool ByteWaiting() {
  if (!g_typed_ahead.empty()) return true;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) == 1 && (input.revents & POLLIN) != 0;
}

// The next byte typed: typed-ahead bytes first, then standard input. Waits
// for a key or a signal, whichever comes first.
ByteResult NextByte(char* byte) {
  if (!g_typed_ahead.empty()) {
    *byte = g_typed_ahead.front();
    g_typed_ahead.erase(0, 1);
    return kByte;
  }
  for (;;) {
    int timeout_ms = -1;
    if (g_check != nullptr) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            g_check_due - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return kCheckDue;
      timeout_ms = static_cast<int>(std::min<long long>(left, g_check_period_ms));
    }
    pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {EditorSignalDescriptor(), POLLIN, 0}};
    const int ready = poll(wait, wait[1].fd >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0 && errno != EINTR && errno != EAGAIN) {
      g_read_error = errno;
      return kReadError;
    }
    if (ready == 0 && g_check != nullptr) return kCheckDue;
    if (ready <= 0 || (wait[1].revents & POLLIN) != 0) return kSignalNoted;
    const ssize_t got = read(STDIN_FILENO, byte, 1);
    if (got == 1) return kByte;
    if (got == 0) return kEndOfInput;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    g_read_error = errno;
    return kReadError;
  }
}

void Redraw() { g_ready.insert(g_ready.end(), std::begin(kRedrawKeys), std::end(kRedrawKeys) - 1); }

// The terminal in the editor's mode again, as it may have been changed
// while the program was stopped, and the line drawn anew.
void Resume(EditLine* editor) {
  el_set(editor, EL_PREP_TERM, 0);
  el_set(editor, EL_PREP_TERM, 1);
  el_resize(editor);
  Redraw();
}

// A signal noted while a line is edited.
void TakeSignal(EditLine* editor, int signal_number) {
  switch (signal_number) {
    case SIGWINCH:
      el_resize(editor);
      Redraw();
      return;
    case SIGCONT:
      Resume(editor);
      return;
    case SIGTSTP: {
      el_set(editor, EL_PREP_TERM, 0);
      StopBySignal();
      // Continued. What was noted meanwhile, the continue itself among it,
      // is covered by resuming once; an ending signal is still taken.
      int noted[16];
      int count = 0;
      for (int next; count < 16 && (next = TakeEditorSignal()) != 0;) noted[count++] = next;
      for (int i = 0; i < count; ++i) {
        if (noted[i] != SIGCONT && noted[i] != SIGWINCH && noted[i] != SIGTSTP) {
          TakeSignal(editor, noted[i]);
        }
      }
      Resume(editor);
      return;
    }
    default:
      // The terminal as it was, the cursor on a line of its own, then the
      // end the signal means, for this process alone.
      el_set(editor, EL_PREP_TERM, 0);
      std::fflush(stdout);
      std::fputs("\n", g_terminal);
      std::fflush(g_terminal);
      EndBySignal(signal_number);
      Resume(editor);
      return;
  }
}

// The editor's source of keys: bytes decoded into characters, escape
// sequences filtered, signals taken between keys.
int ReadKey(EditLine* editor, wchar_t* key) {
  while (g_ready.empty()) {
    if (!g_keys.ready.empty()) {
      std::wstring passed;
      FilterKey(g_filter, g_keys.ready.front(), &passed);
      g_keys.ready.pop_front();
      g_ready.insert(g_ready.end(), passed.begin(), passed.end());
      continue;
    }
    for (int noted; (noted = TakeEditorSignal()) != 0;) TakeSignal(editor, noted);
    if (!g_ready.empty()) break;

    char byte = 0;
    const ByteResult result = NextByte(&byte);
    if (result == kSignalNoted) continue;
    if (result == kCheckDue) {
      g_check_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_check_period_ms);
      if (g_check()) {
        g_ready.insert(g_ready.end(), std::begin(kCheckedKeys), std::end(kCheckedKeys) - 1);
      }
      continue;
    }
    if (result == kByte) {
      DecodeByte(g_keys, byte);
      // CR LF that arrives together (pasted, or sent by a program) is one
      // line end, as in a file; Enter pressed twice is two.
      if (byte == '\r' && ByteWaiting() && NextByte(&byte) == kByte && byte != '\n') {
        DecodeByte(g_keys, byte);
      }
      continue;
    }
    // End of input or an error: a character cut short goes as it is, a key
    // sequence cut short not at all.
    EscapeBytes(g_keys.pending, g_keys.ready);
    g_keys.pending.clear();
    g_keys.state = {};
    g_filter = {};
    if (g_keys.ready.empty()) return result == kEndOfInput ? 0 : -1;
  }
  *key = g_ready.front();
  g_ready.pop_front();
  return 1;
}

// Up and Down through the lines sent earlier, done here rather than by
// libedit, whose Down pressed before any Up on a line brings back a line
// saved while an earlier one was edited: text never typed on this line.
// g_history_offset is 0 on the line being typed, n on the nth newest line.
int g_history_offset = 0;
std::wstring g_line_being_typed;

std::wstring CurrentLine(EditLine* editor) {
  const LineInfoW* line = el_wline(editor);
  return {line->buffer, line->lastchar};
}

void ReplaceLine(EditLine* editor, const std::wstring& text) {
  const LineInfoW* line = el_wline(editor);
  el_cursor(editor, static_cast<int>(line->lastchar - line->cursor));
  line = el_wline(editor);
  el_wdeletestr(editor, static_cast<int>(line->lastchar - line->buffer));
  if (!text.empty()) el_winsertstr(editor, text.c_str());
}

// The nth newest line of the history (1: the newest); false when there are
// fewer.
bool HistoryLine(int n, std::wstring* text) {
  HistEventW event;
  if (n < 1 || history_w(g_history, &event, H_FIRST) < 0) return false;
  for (int i = 1; i < n; ++i) {
    if (history_w(g_history, &event, H_NEXT) < 0) return false;
  }
  *text = event.str;
  return true;
}

unsigned char PreviousLine(EditLine* editor, int) {
  std::wstring text;
  if (!HistoryLine(g_history_offset + 1, &text)) return CC_REFRESH_BEEP;
  if (g_history_offset == 0) g_line_being_typed = CurrentLine(editor);
  ++g_history_offset;
  ReplaceLine(editor, text);
  return CC_REFRESH;
}

unsigned char NextLine(EditLine* editor, int) {
  if (g_history_offset == 0) return CC_REFRESH_BEEP;
  --g_history_offset;
  std::wstring text = g_line_being_typed;
  if (g_history_offset > 0 && !HistoryLine(g_history_offset, &text)) return CC_REFRESH_BEEP;
  ReplaceLine(editor, text);
  return CC_REFRESH;
}

// Ctrl-D: the end of input on an empty line, as at a shell prompt, with
// nothing drawn; elsewhere it deletes the character under the cursor.
unsigned char EndOfInputOrDelete(EditLine* editor, int) {
  const LineInfoW* line = el_wline(editor);
  if (line->buffer == line->lastchar) return CC_EOF;
  if (line->cursor == line->lastchar) return CC_NORM;
  el_cursor(editor, 1);
  el_wdeletestr(editor, 1);
  return CC_REFRESH;
}

// The caller's check ended the read: the line is kept and taken off the
// screen (drawn empty, which leaves the cursor where the line started),
// then the read ends as at Enter, with nothing to hand over.
unsigned char KeepCheckedLine(EditLine* editor, int) {
  const LineInfoW* line = el_wline(editor);
  g_kept_line = CurrentLine(editor);
  g_kept_after_cursor = static_cast<std::size_t>(line->lastchar - line->cursor);
  g_line_kept = true;
  ReplaceLine(editor, L"");
  return CC_REFRESH;
}

unsigned char EndChecked(EditLine*, int) {
  g_checked = true;
  return CC_NEWLINE;
}

// The line kept when a check ended the last read, typed again, and the
// cursor put back in its place, before any key still to come.
void RestoreKeptLine() {
  if (!g_line_kept) return;
  g_line_kept = false;
  std::deque<wchar_t> keys(g_kept_line.begin(), g_kept_line.end());
  for (std::size_t i = 0; i < g_kept_after_cursor; ++i) {
    keys.insert(keys.end(), {L'\033', L'[', L'D'});
  }
  g_ready.insert(g_ready.begin(), keys.begin(), keys.end());
}

// The line as bytes: escaped bytes as they were typed, other characters in
// the locale's encoding.
std::string EncodeLine(std::wstring_view text) {
  std::string bytes;
  std::mbstate_t state{};
  char encoded[MB_LEN_MAX];
  for (const wchar_t character : text) {
    if (IsEscapedByte(character)) {
      bytes.push_back(static_cast<char>(character - kEscapedByteBase));
      continue;
    }
    const std::size_t length = std::wcrtomb(encoded, character, &state);
    if (length == static_cast<std::size_t>(-1)) {
      // Never typed: the decoder gives only characters the locale encodes.
      state = {};
      continue;
    }
    bytes.append(encoded, length);
  }
  return bytes;
}

char* Prompt(EditLine*) { return g_prompt.data(); }

void Bind(const char* keys, const char* function) {
  el_set(g_editor, EL_BIND, keys, function, nullptr);
}

void Bind(std::wstring_view keys, const char* function) {
  // Every bound sequence is ASCII.
  Bind(std::string(keys.begin(), keys.end()).c_str(), function);
}

// The terminal the editor draws on: standard output when it is one, else
// the terminal standard input reads from.
std::FILE* OpenEditorTerminal() {
  if (isatty(STDOUT_FILENO)) return stdout;
  const char* name = ttyname(STDIN_FILENO);
  if (name == nullptr) return nullptr;
  const int fd = OpenAboveStandardStreams(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* terminal = fdopen(fd, "w");
  if (terminal == nullptr) {
    close(fd);
    return nullptr;
  }
  std::setvbuf(terminal, nullptr, _IONBF, 0);
  return terminal;
}

}  // namespace

bool StartLineEditor() {
  if (!isatty(STDIN_FILENO)) return false;
  g_terminal = OpenEditorTerminal();
  if (g_terminal == nullptr) return false;
  // Keys are decoded, and the line shown, in the terminal's character set as
  // the environment gives it. Only the character type is taken: nothing the
  // program prints depends on it. Where the environment sets no locale the
  // character set is plain ASCII, while terminals speak UTF-8 almost
  // everywhere: letters typed there are then read as UTF-8.
  std::setlocale(LC_CTYPE, "");
  if (std::string_view(nl_langinfo(CODESET)) == "ANSI_X3.4-1968") {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  // Not std::fopen: with standard output closed it would take descriptor 1,
  // and the answers would go nowhere, unnoticed.
  const int nowhere = OpenAboveStandardStreams("/dev/null", O_WRONLY | O_CLOEXEC);
  g_editor_messages = nowhere < 0 ? nullptr : fdopen(nowhere, "w");
  if (g_editor_messages == nullptr && nowhere >= 0) close(nowhere);
  g_editor = el_init("dmx-terminal", stdin, g_terminal,
                     g_editor_messages != nullptr ? g_editor_messages : stderr);
  g_history = history_winit();
  if (g_editor == nullptr || g_history == nullptr) {
    if (g_editor != nullptr) el_end(g_editor);
    if (g_history != nullptr) history_wend(g_history);
    g_editor = nullptr;
    g_history = nullptr;
    return false;
  }
  history_w(g_history, &g_event, H_SETSIZE, kHistoryLines);
  history_w(g_history, &g_event, H_SETUNIQUE, 1);
  el_set(g_editor, EL_EDITOR, "emacs");
  el_wset(g_editor, EL_HIST, history_w, g_history);
  el_set(g_editor, EL_PROMPT, &Prompt);
  el_set(g_editor, EL_GETCFN, &ReadKey);
  // The key reader takes signals itself (editor_signals.h): libedit's own
  // handling passes them on to the whole process group and redraws a
  // continued line only now and then.
  el_set(g_editor, EL_SIGNAL, 0);
  // Enter arrives as CR, a pasted or sent line end as CR LF: the terminal
  // must turn neither into the other while the editor reads (libedit's own
  // mode turns LF into CR), or the two could not be told apart.
  el_set(g_editor, EL_SETTY, "-d", "-icrnl", "-inlcr", nullptr);
  // As at a shell prompt: Ctrl-W deletes the word before the cursor, Ctrl-U
  // from the cursor back to the start of the line; the
  // cursor keys, Home, End, Delete and the word keys work whichever
  // sequences the terminal sends. No other sequence reaches the editor.
  Bind("^W", "ed-delete-prev-word");
  Bind("^U", "vi-kill-line-prev");
  Bind(kRedrawKeys, "ed-redisplay");
  // The two halves of kCheckedKeys.
  el_set(g_editor, EL_ADDFN, "dmx-keep-checked",
         "Keep the line and clear it: a check ends the read", &KeepCheckedLine);
  el_set(g_editor, EL_ADDFN, "dmx-end-checked", "End the read: the caller's check says so",
         &EndChecked);
  Bind(L"\033[99998~", "dmx-keep-checked");
  Bind(L"\033[99997~", "dmx-end-checked");
  // Tab is text here (there is nothing to complete), and Ctrl-V would insert
  // the next key literally, an escape sequence's first byte among them.
  Bind("^I", "ed-insert");
  Bind("^V", "ed-ignore");
  el_set(g_editor, EL_ADDFN, "dmx-end-of-input-or-delete",
         "End of input on an empty line, else delete the character under the cursor",
         &EndOfInputOrDelete);
  Bind("^D", "dmx-end-of-input-or-delete");
  el_set(g_editor, EL_ADDFN, "dmx-previous-line", "The line sent before the one shown",
         &PreviousLine);
  el_set(g_editor, EL_ADDFN, "dmx-next-line", "The line sent after the one shown", &NextLine);
  Bind("^P", "dmx-previous-line");
  Bind("^N", "dmx-next-line");
  for (const KeyBinding& binding : BoundKeySequences()) Bind(binding.keys, binding.function);
  return true;
}

bool LineEditorActive() { return g_editor != nullptr; }

void ClearLineHistory() {
  if (g_history != nullptr) history_w(g_history, &g_event, H_CLEAR);
  g_history_offset = 0;
}

void SetLineEditorCheck(bool (*check)(), int period_ms) {
  g_check = check;
  g_check_period_ms = period_ms;
  g_check_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(period_ms);
}

LineStatus ReadEditedLine(std::span<char> line, std::string_view visible_line,
                          std::string_view typed_ahead) {
  // Answers that go elsewhere leave nothing on the terminal's line.
  const EditorPrompt prompt = PromptFor(g_terminal == stdout ? visible_line : "");
  g_prompt = prompt.text;
  // The cursor stands after the visible text. From column 0 the editor's
  // prompt covers exactly the characters already there; text it cannot
  // redraw stays as it is, and editing starts below it.
  std::fputs(prompt.new_line ? "\n" : "\r", g_terminal);
  std::fflush(g_terminal);
  g_typed_ahead += typed_ahead;
  g_history_offset = 0;
  RestoreKeptLine();

  CatchEditorSignals();
  int count = 0;
  const wchar_t* got = el_wgets(g_editor, &count);
  ReleaseEditorSignals();
  if (std::exchange(g_checked, false)) {
    if (!line.empty()) line[0] = '\0';
    return LineStatus::kInterrupted;
  }
  if (got == nullptr || count <= 0) {
    if (g_read_error != 0) {
      errno = std::exchange(g_read_error, 0);
      return LineStatus::kError;
    }
    return LineStatus::kEnd;
  }

  std::wstring_view text(got, static_cast<std::size_t>(count));
  if (!text.empty() && text.back() == L'\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == L'\r') text.remove_suffix(1);
  // Text up to a NUL, as a line read from a stream is used.
  text = text.substr(0, std::min(text.size(), std::wcslen(got)));
  if (!text.empty()) history_w(g_history, &g_event, H_ENTER, std::wstring(text).c_str());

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
