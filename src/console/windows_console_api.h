// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The Win32 console input calls, reached through one table so that tests
// can stand in for a console and its keys, as they do for the HID calls:
// whether standard input is a console (the notice, the wait for the
// adapter) and the keys it holds (the wait). The program only ever uses the
// real functions.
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

// Whether standard input is the console, where a person types.
inline bool StandardInputIsConsole() {
  const WindowsConsoleApi& api = g_windows_console_api;
  DWORD mode = 0;
  return api.GetConsoleMode(api.GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}
#endif
