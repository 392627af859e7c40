// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The Win32 call behind the Windows notice, reached through a pointer so
// that tests can stand in for it. The program only ever uses the real one.
#pragma once

#include <windows.h>

extern decltype(&::MessageBoxA) g_message_box;
