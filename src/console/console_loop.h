// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>

inline constexpr char kBanner[] = "\nLorund Demo (mouse click the window Close Box to quit)\n";
inline constexpr char kNotFound[] = "\nDMX Adapter was not found!\n";

// Exit statuses.
inline constexpr int kExitDone = 0;          // no adapter found, or input ended
inline constexpr int kExitAdapterFailed = 1;  // set-up failed, or a command could not be written
inline constexpr int kExitStreamFailed = 2;   // standard input or output failed

// The whole program after output is set up: banner, adapter link, and one
// command per line of input. Returns the exit status.
int RunTerminal(std::FILE* input);
