// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "editor_prompt.h"

#include <algorithm>
#include <cwchar>

EditorPrompt PromptFor(std::string_view visible_line) {
  const bool printable = std::all_of(visible_line.begin(), visible_line.end(),
                                     [](char c) { return c >= 0x20 && c <= 0x7E; });
  // An empty visible line passes all_of and gives an empty prompt on the same line, while a single
  // byte outside 0x20-0x7E anywhere drops the whole text.
  if (!printable) return {"", true};
  return {std::string(visible_line), false};
}

namespace {

// Columns the editor takes to draw a character at column.
int DrawnWidth(wchar_t character, int column) {
  // A tab at column 3 takes 5 columns, reaching column 8.
  if (character == L'\t') return 8 - column % 8;
  if (character < 0x20 || character == 0x7F) return 2;
#ifdef _WIN32
  // The Windows console edits lines itself: no editor draws there.
  return 1;
#else
  // wcwidth gives -1 for non-printable and 0 for combining characters, and both count as one
  // column here.
  return std::max(1, wcwidth(character));
#endif
}

}  // namespace

int CursorRow(const EditorArea& area) {
  if (area.columns <= 0) return 0;
  int row = 0;
  int column = 0;
  const auto place = [&](wchar_t character) {
    // Capped at the row width, so a tab wider than a narrow terminal still fits on one row.
    const int width = std::min(DrawnWidth(character, column), area.columns);
    if (column + width > area.columns) {
      ++row;
      column = 0;
    }
    column += width;
    // A filled row wraps at once: with 10 columns, a 1-character prompt and 9 characters put the
    // cursor on row 1.
    if (column >= area.columns) {
      ++row;
      column = 0;
    }
  };
  for (const char c : area.prompt) place(static_cast<unsigned char>(c));
  const std::size_t before = std::min(area.cursor, area.line.size());
  for (std::size_t i = 0; i < before; ++i) place(area.line[i]);
  return row;
}

std::string WithoutPadding(std::string_view sequence) {
  std::string text(sequence);
  for (std::size_t at; (at = text.find("$<")) != std::string::npos;) {
    const std::size_t end = text.find('>', at);
    // An unclosed "$<" removes everything after it, which also ends the loop.
    text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
  }
  return text;
}
