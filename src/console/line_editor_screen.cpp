// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// What the line editor draws besides libedit's own drawing: the line anew
// after a resize or a continue, or taken off the screen; and the signals
// that need the terminal given back first.
#include <signal.h>

#include <cstdio>
#include <string>

#include "editor_signals.h"
#include "line_editor_libedit.h"

namespace {

// One of the terminal's own sequences, as the editor knows them, without
// the padding a termcap entry may ask for; empty when it has none.
std::string TerminalSequence(EditLine* editor, const char* name) {
  char* sequence = nullptr;
  if (el_get(editor, EL_GETTC, name, &sequence) != 0 || sequence == nullptr) return {};
  return WithoutPadding(sequence);
}

// The line drawn anew where it stands (after a resize, a continue).
void Redraw(EditLine* editor) {
  ClearEditorArea(DrawnArea());
  el_set(editor, EL_REFRESH);
}

// The terminal in the editor's mode again, as it may have been changed
// while the program was stopped, and the line drawn anew.
void Resume(EditLine* editor) {
  el_set(editor, EL_PREP_TERM, 0);
  el_set(editor, EL_PREP_TERM, 1);
  el_resize(editor);
  Redraw(editor);
}

}  // namespace

void TakeSignal(int signal_number) {
  EditLine* editor = g_line_editor.editor;
  switch (signal_number) {
    case SIGWINCH:
      el_resize(editor);
      Redraw(editor);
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
          TakeSignal(noted[i]);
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
      std::fputs("\n", g_line_editor.terminal);
      std::fflush(g_line_editor.terminal);
      EndBySignal(signal_number);
      Resume(editor);
      return;
  }
}

EditorArea DrawnArea() {
  const LineInfoW* line = el_wline(g_line_editor.editor);
  int columns = 0;
  el_get(g_line_editor.editor, EL_GETTC, "co", &columns);
  return {g_line_editor.prompt,
          {line->buffer, line->lastchar},
          static_cast<std::size_t>(line->cursor - line->buffer),
          columns};
}

void ClearEditorArea(const EditorArea& drawn) {
  EditLine* editor = g_line_editor.editor;
  std::string clear = "\r";
  const std::string up = TerminalSequence(editor, "up");
  if (!up.empty()) {
    for (int row = CursorRow(drawn); row > 0; --row) clear += up;
  }
  std::string to_end = TerminalSequence(editor, "cd");
  if (to_end.empty()) to_end = TerminalSequence(editor, "ce");
  clear += to_end;
  std::fputs(clear.c_str(), g_line_editor.terminal);
  std::fflush(g_line_editor.terminal);
}
