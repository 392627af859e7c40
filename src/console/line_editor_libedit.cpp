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
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <string>

#include "console_output.h"
#include "editor_prompt.h"
#include "line_editor.h"

namespace {

constexpr int kHistoryLines = 500;
constexpr wchar_t kEscapedByteBase = 0xF700;

EditLine* g_editor = nullptr;
HistoryW* g_history = nullptr;
HistEventW g_event;
std::string g_prompt;

// Decodes bytes into characters as they arrive.
struct KeyDecoder {
  std::mbstate_t state{};
  std::string pending;  // the bytes of a character not yet complete
  std::deque<wchar_t> ready;
};

KeyDecoder g_keys;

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
      EscapeBytes({&byte, 1}, keys.ready);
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
  // Characters above ASCII that are not printable (C1 controls, unassigned
  // code points) would meet the editor's meta-key bindings or its visual
  // display, and a typed character of the escapes' own block would be taken
  // for one: they go as escaped bytes too.
  if ((character >= 0x80 && !std::iswprint(static_cast<wint_t>(character))) ||
      IsEscapedByte(character)) {
    EscapeBytes(keys.pending, keys.ready);
  } else {
    keys.ready.push_back(character);
  }
  keys.pending.clear();
}

std::wstring DecodeBytes(std::string_view bytes) {
  KeyDecoder keys;
  for (const char byte : bytes) DecodeByte(keys, byte);
  EscapeBytes(keys.pending, keys.ready);
  return {keys.ready.begin(), keys.ready.end()};
}

// The editor's source of keys: standard input, a byte at a time.
int ReadKey(EditLine*, wchar_t* key) {
  while (g_keys.ready.empty()) {
    char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) {
      DecodeByte(g_keys, byte);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{STDIN_FILENO, POLLIN, 0};
      poll(&wait, 1, -1);
      continue;
    }
    // End of input or an error: a sequence cut short goes as it is.
    EscapeBytes(g_keys.pending, g_keys.ready);
    g_keys.pending.clear();
    g_keys.state = {};
    if (g_keys.ready.empty()) return got == 0 ? 0 : -1;
  }
  *key = g_keys.ready.front();
  g_keys.ready.pop_front();
  return 1;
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

}  // namespace

bool StartLineEditor() {
  if (!ConsoleIsTerminal()) return false;
  // Keys are decoded, and the line shown, in the terminal's character set as
  // the environment gives it. Only the character type is taken: nothing the
  // program prints depends on it. Where the environment sets no locale the
  // character set is plain ASCII, while terminals speak UTF-8 almost
  // everywhere: letters typed there are then read as UTF-8.
  std::setlocale(LC_CTYPE, "");
  if (std::string_view(nl_langinfo(CODESET)) == "ANSI_X3.4-1968") {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  g_editor = el_init("dmx-terminal", stdin, stdout, stderr);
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
  // Restores the terminal before a signal such as Ctrl-C ends the program.
  el_set(g_editor, EL_SIGNAL, 1);
  // As at a shell prompt: Ctrl-W deletes the word before the cursor, and the
  // Home, End and Delete keys work whichever sequences the terminal sends.
  Bind("^W", "ed-delete-prev-word");
  for (const char* home : {"\033[H", "\033[1~", "\033[7~", "\033OH"}) Bind(home, "ed-move-to-beg");
  for (const char* end : {"\033[F", "\033[4~", "\033[8~", "\033OF"}) Bind(end, "ed-move-to-end");
  Bind("\033[3~", "ed-delete-next-char");
  // Alt-x opens libedit's own command line (bind, settc, setty and the like),
  // nothing a user of this program needs, and a stray quote typed there
  // crashes libedit: the keys do nothing, as an unbound key does.
  for (const char* command : {"\033x", "\033X"}) Bind(command, "ed-unassigned");
  return true;
}

bool LineEditorActive() { return g_editor != nullptr; }

void ClearLineHistory() {
  if (g_history != nullptr) history_w(g_history, &g_event, H_CLEAR);
}

LineStatus ReadEditedLine(std::span<char> line, std::string_view visible_line,
                          std::string_view typed_ahead) {
  const EditorPrompt prompt = PromptFor(visible_line);
  g_prompt = prompt.text;
  // The cursor stands after the visible text. From column 0 the editor's
  // prompt covers exactly the characters already there; text it cannot
  // redraw stays as it is, and editing starts below it.
  std::fputs(prompt.new_line ? "\n" : "\r", stdout);
  std::fflush(stdout);
  if (!typed_ahead.empty()) el_wpush(g_editor, DecodeBytes(typed_ahead).c_str());

  int count = 0;
  const wchar_t* got = el_wgets(g_editor, &count);
  if (got == nullptr || count <= 0) return LineStatus::kEnd;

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
