// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The modal notice: a message the user must acknowledge before the program
// goes on. One implementation per platform is linked in at build time: the
// terminal on POSIX (notice_terminal.cpp), a message box on Windows
// (notice_message_box.cpp).
#pragma once

#include <string>

// Shows text and caption and returns once the user has acknowledged them.
//
// On POSIX it writes "<caption>: <text>" as one line to standard error and
// holds the program until the user presses Enter on the controlling
// terminal, below the line "Press Enter to continue.". Only an Enter pressed
// after the notice appeared dismisses it: keys typed before are kept apart,
// and when standard input is that terminal they are handed back by
// TakeNoticeTypedAhead, so a command typed ahead is neither taken for the
// Enter nor lost. The Enter is read from /dev/tty, not standard input, so
// commands waiting in a pipe are not consumed. Without a controlling
// terminal, or when the program is not in its foreground (a background
// job), it returns at once.
void ShowErrorNotice(const char* text, const char* caption);

// The keys typed ahead of the notices shown so far, in order; empty once
// taken, and always where the notice reads no keys (a message box). The
// console reads them before the rest of its input.
std::string TakeNoticeTypedAhead();
