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
