// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The console's words for what the adapter link reports: a failed read (the
// modal notice), an adapter that could not be opened or set up, a command
// that does not fit.
#pragma once

#include "adapter_link.h"

// Fills in g_adapter_messages with the functions below.
void ConnectAdapterMessages();

// "USB Comm error", caption "Error", as the modal notice (which waits only
// for a person typing the commands).
void SayReadFailure();

// One line on standard error: the interface, the platform's reason, and
// where access was refused on Linux, how to grant it.
void SayOpenFailure(const HidInterface& iface, int error);

// One line on standard error for each reason an adapter is not set up.
void SaySetupFailure(SetupFailure why);

// One line on standard error with the most characters that fit.
void SayCommandTooLong(std::size_t limit);

// One line on standard error: a command waits for another program's
// exchange with the adapter.
void SayAdapterBusy();

#ifndef _WIN32
// What grants access to the adapter's node, for the messages that say it
// was refused.
inline constexpr char kGrantAccessAdvice[] =
    "install the udev rule 70-dmx-terminal.rules (the Debian package or cmake --install does), "
    "then replug the adapter";
#endif
