// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// What the line editor shows in front of the line being typed.
#pragma once

#include <string>
#include <string_view>

struct EditorPrompt {
  std::string text;  // drawn from the start of the cursor's line
  bool new_line;     // the cursor goes to a new line first
};

// The prompt for the text that already stands on the cursor's line (the
// adapter's partial last line, normally its ">"). The editor redraws its
// prompt over that text, so the two must take the same columns: printable
// ASCII is drawn as it is. Anything else (bytes above 0x7F, whose width
// depends on the terminal's character set, and control bytes, which move the
// cursor or start escape sequences) cannot be redrawn faithfully: the line is
// then left as the terminal showed it, and editing starts on a new line with
// no prompt.
EditorPrompt PromptFor(std::string_view visible_line);

// The prompt and the line being edited, as the editor draws them.
struct EditorArea {
  std::string prompt;  // printable ASCII, as PromptFor gives it
  std::wstring line;
  std::size_t cursor = 0;  // characters before the cursor
  int columns = 0;         // the terminal's width; 0 when unknown
};

// The row the cursor stands on, counted from the prompt's (0), as the
// editor draws: control characters as ^X, a tab to the next multiple of 8,
// other characters as wide as the locale says (one column at least), a
// character too wide for what is left of a row on the next one, and a full
// row wrapped.
int CursorRow(const EditorArea& area);

// One of the terminal's own sequences (a termcap string) without the
// padding it may ask for ("$<5>", "$<2*/>"), which the editor's own output
// leaves to tputs and which a plain write would print.
std::string WithoutPadding(std::string_view sequence);
