// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The notice on Windows: a message box with no owner window and one OK
// button.
#include <cstdio>

#include "message_box.h"
#include "notice.h"
#include "windows_console_api.h"

decltype(&::MessageBoxA) g_message_box = &::MessageBoxA;

// A box only for a person typing at the console: commands from a pipe or a
// file are a script's, and a box nobody answers would hold them up. Then
// the notice is its line on standard error.
void ShowErrorNotice(const char* text, const char* caption) {
  if (!StandardInputIsConsole()) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return;
  }
  g_message_box(nullptr, text, caption, MB_OK);
}

// A message box takes no keys from the console.
std::string TakeNoticeTypedAhead() { return {}; }
