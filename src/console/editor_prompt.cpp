// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "editor_prompt.h"

#include <algorithm>

EditorPrompt PromptFor(std::string_view visible_line) {
  const bool printable = std::all_of(visible_line.begin(), visible_line.end(),
                                     [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (!printable) return {"", true};
  return {std::string(visible_line), false};
}
