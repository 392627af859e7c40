// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The modal notice: a message the user must acknowledge before the program
// goes on. One implementation per platform is linked in at build time: the
// terminal on POSIX (notice_terminal.cpp), a message box on Windows
// (notice_message_box.cpp).
#pragma once

#include <string>

// Shows text and caption and, where a person types the commands, returns
// once they have acknowledged them.
//
// On POSIX it writes "<caption>: <text>" as one line to standard error.
// When standard input is the controlling terminal, it then holds the
// program until the user presses Enter there, below the line "Press Enter
// to continue.". Only an Enter pressed after the notice appeared dismisses
// it: keys typed before are kept apart and handed back by
// TakeNoticeTypedAhead, so a command typed ahead is neither taken for the
// Enter nor lost. When standard input is a pipe or a file, or the program
// is not in the terminal's foreground (a background job), it returns at
// once. On Windows it is a message box when standard input is the console,
// and otherwise the line on standard error.
void ShowErrorNotice(const char* text, const char* caption);

// The keys typed ahead of the notices shown so far, in order; empty once
// taken, and always where the notice reads no keys (a message box). The
// console reads them before the rest of its input.
std::string TakeNoticeTypedAhead();
