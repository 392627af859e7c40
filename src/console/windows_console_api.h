// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The Win32 console input calls of the wait for the adapter, reached through
// one table so that tests can stand in for the keys of a console, as they
// do for the HID calls. The program only ever uses the real functions.
#pragma once

#ifdef _WIN32
#include <windows.h>

struct WindowsConsoleApi {
  decltype(&::GetStdHandle) GetStdHandle;
  decltype(&::GetConsoleMode) GetConsoleMode;
  decltype(&::GetNumberOfConsoleInputEvents) GetNumberOfConsoleInputEvents;
  decltype(&::PeekConsoleInputW) PeekConsoleInputW;
};

inline WindowsConsoleApi RealWindowsConsoleApi() {
  return {::GetStdHandle, ::GetConsoleMode, ::GetNumberOfConsoleInputEvents, ::PeekConsoleInputW};
}

inline WindowsConsoleApi g_windows_console_api = RealWindowsConsoleApi();
#endif
