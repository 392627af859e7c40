// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Setting libedit up: where it draws, the character set, and the keys.
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>

#include "fd_above_standard_streams.h"
#include "key_sequences.h"
#include "line_editor.h"
#include "line_editor_libedit.h"
#include "line_history.h"

LineEditor g_line_editor;

namespace {

// Ctrl-D: the end of input on an empty line, as at a shell prompt, with
// nothing drawn; elsewhere it deletes the character under the cursor.
unsigned char EndOfInputOrDelete(EditLine* editor, int) {
  const LineInfoW* line = el_wline(editor);
  if (line->buffer == line->lastchar) {
    g_line_editor.end_typed = true;
    return CC_NORM;
  }
  if (line->cursor == line->lastchar) return CC_NORM;
  el_cursor(editor, 1);
  el_wdeletestr(editor, 1);
  return CC_REFRESH;
}

char* Prompt(EditLine*) { return g_line_editor.prompt.data(); }

void Bind(const char* keys, const char* function) {
  el_set(g_line_editor.editor, EL_BIND, keys, function, nullptr);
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
  g_line_editor.terminal = OpenEditorTerminal();
  if (g_line_editor.terminal == nullptr) return false;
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
  g_line_editor.messages = nowhere < 0 ? nullptr : fdopen(nowhere, "w");
  if (g_line_editor.messages == nullptr && nowhere >= 0) close(nowhere);
  g_line_editor.editor =
      el_init("dmx-terminal", stdin, g_line_editor.terminal,
              g_line_editor.messages != nullptr ? g_line_editor.messages : stderr);
  if (g_line_editor.editor == nullptr) return false;
  if (!StartLineHistory(g_line_editor.editor)) {
    el_end(g_line_editor.editor);
    g_line_editor.editor = nullptr;
    return false;
  }
  el_set(g_line_editor.editor, EL_EDITOR, "emacs");
  el_set(g_line_editor.editor, EL_PROMPT, &Prompt);
  el_set(g_line_editor.editor, EL_GETCFN, &ReadEditorKey);
  // The key reader takes signals itself (editor_signals.h): libedit's own
  // handling passes them on to the whole process group and redraws a
  // continued line only now and then.
  el_set(g_line_editor.editor, EL_SIGNAL, 0);
  // Enter arrives as CR, a pasted or sent line end as CR LF: the terminal
  // must turn neither into the other while the editor reads (libedit's own
  // mode turns LF into CR), or the two could not be told apart.
  el_set(g_line_editor.editor, EL_SETTY, "-d", "-icrnl", "-inlcr", nullptr);
  // As at a shell prompt: Ctrl-W deletes the word before the cursor, Ctrl-U
  // from the cursor back to the start of the line; the
  // cursor keys, Home, End, Delete and the word keys work whichever
  // sequences the terminal sends. No other sequence reaches the editor.
  Bind("^W", "ed-delete-prev-word");
  Bind("^U", "vi-kill-line-prev");
  // Tab is text here (there is nothing to complete). Ctrl-V would insert
  // the next key literally, an escape sequence's first byte among them, and
  // Ctrl-X would wait for a second key: the editor waits for no key.
  Bind("^I", "ed-insert");
  Bind("^V", "ed-ignore");
  Bind("^X", "ed-ignore");
  el_set(g_line_editor.editor, EL_ADDFN, "dmx-end-of-input-or-delete",
         "End of input on an empty line, else delete the character under the cursor",
         &EndOfInputOrDelete);
  Bind("^D", "dmx-end-of-input-or-delete");
  Bind("^P", "dmx-previous-line");
  Bind("^N", "dmx-next-line");
  for (const KeyBinding& binding : BoundKeySequences()) Bind(binding.keys, binding.function);
  return true;
}
