// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "line_history.h"

#include "line_editor.h"

namespace {

constexpr int kHistoryLines = 500;

HistoryW* g_history = nullptr;
HistEventW g_event;

// Up and Down through the lines sent earlier, done here rather than by
// libedit, whose Down pressed before any Up on a line brings back a line
// saved while an earlier one was edited: text never typed on this line.
// g_history_offset is 0 on the line being typed, n on the nth newest line.
int g_history_offset = 0;
std::wstring g_line_being_typed;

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

}  // namespace

bool StartLineHistory(EditLine* editor) {
  g_history = history_winit();
  if (g_history == nullptr) return false;
  history_w(g_history, &g_event, H_SETSIZE, kHistoryLines);
  history_w(g_history, &g_event, H_SETUNIQUE, 1);
  el_wset(editor, EL_HIST, history_w, g_history);
  el_set(editor, EL_ADDFN, "dmx-previous-line", "The line sent before the one shown",
         &PreviousLine);
  el_set(editor, EL_ADDFN, "dmx-next-line", "The line sent after the one shown", &NextLine);
  return true;
}

void EndLineHistory() {
  if (g_history != nullptr) history_wend(g_history);
  g_history = nullptr;
}

void StartBrowsingHistory() { g_history_offset = 0; }

void AddToHistory(std::wstring_view line) {
  if (!line.empty()) history_w(g_history, &g_event, H_ENTER, std::wstring(line).c_str());
}

void ClearLineHistory() {
  if (g_history != nullptr) history_w(g_history, &g_event, H_CLEAR);
  g_history_offset = 0;
}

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
