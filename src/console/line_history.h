// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The lines sent in this run, for Up and Down (and Ctrl-R) in the line
// editor: kept in memory only, never in a file.
#pragma once

#include <histedit.h>

#include <string>
#include <string_view>

// Makes the history and hands it to the editor, with Up and Down (Ctrl-P,
// Ctrl-N) as the editor functions dmx-previous-line and dmx-next-line. False
// when it cannot be made.
bool StartLineHistory(EditLine* editor);
void EndLineHistory();

// A new line is being typed: Up starts from the newest line again.
void StartBrowsingHistory();

// Keeps a line sent (not an empty one; a line equal to the one before once).
void AddToHistory(std::wstring_view line);

// The line being edited, and replacing it (the cursor at its end).
std::wstring CurrentLine(EditLine* editor);
void ReplaceLine(EditLine* editor, const std::wstring& text);
