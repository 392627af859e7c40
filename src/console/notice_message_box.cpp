// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The notice on Windows: a message box with no owner window and one OK
// button.
#include "message_box.h"
#include "notice.h"

decltype(&::MessageBoxA) g_message_box = &::MessageBoxA;

void ShowErrorNotice(const char* text, const char* caption) {
  g_message_box(nullptr, text, caption, MB_OK);
}

// A message box takes no keys from the console.
std::string TakeNoticeTypedAhead() { return {}; }
