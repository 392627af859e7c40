// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The line editor's own record and the functions its files share: setting
// libedit up (line_editor_setup.cpp), drawing and signals
// (line_editor_screen.cpp), and the loop that reads keys
// (line_editor_libedit.cpp).
#pragma once

#include <histedit.h>

#include <cstdio>
#include <string>

#include "editor_prompt.h"

struct LineEditor {
  EditLine* editor = nullptr;
  std::string prompt;
  // The editor's messages (an unknown terminal type, say) go nowhere: it
  // falls back to what a dumb terminal allows, silently.
  std::FILE* messages = nullptr;
  // Where the editor draws: the terminal, which is standard output unless
  // the answers go elsewhere (dmx-terminal | tee log); then the terminal of
  // standard input, opened for writing.
  std::FILE* terminal = nullptr;
  // Ctrl-D was pressed on an empty line.
  bool end_typed = false;
};

extern LineEditor g_line_editor;

// The editor's source of keys (EL_GETCFN).
int ReadEditorKey(EditLine* editor, wchar_t* key);

// The prompt and line as drawn, so that they can be drawn anew.
EditorArea DrawnArea();

// The cursor to where the prompt starts, and the prompt and line as drawn
// cleared, so that they can be drawn anew or left off.
void ClearEditorArea(const EditorArea& drawn);

// A signal noted while a line is edited: the line drawn anew after a resize
// or a continue, the terminal given back before a stop or an end.
void TakeSignal(int signal_number);
