// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Staying with the adapter (--reconnect): waiting for it when it is not
// there at start, and, when it goes away during a session, for the same
// adapter to come back.
#pragma once

#include <cstdio>
#include <string>

#include "adapter_link.h"
#include "line_reader.h"

// How a wait for the adapter ended.
enum class WaitEnd {
  kArrived,      // opened and set up: g_adapter is connected
  kTimedOut,     // not there within the time limit
  kInputEnded,   // lines typed were read, and the input ended (Ctrl-D)
  kInputFailed,  // lines typed were read, and standard input failed (errno)
  kSetUpFailed,  // it came but could not be set up (show_setup_failure has told why)
};

// What the messages call the adapter waited for: "the adapter with serial
// number ...", "the adapter at USB location ...", "an adapter at PATH", or
// "an adapter (USB HID 0F48:4201)".
std::string NameWanted(const AdapterWanted& wanted);

// Looks for the adapter every kHidArrivalPollMs until it can be opened and
// set up, or timeout_ms have passed (-1: no limit). Where it is there but
// refused (a node whose permissions udev has yet to set), it is tried again;
// refused for longer than a few seconds, the reason is said once.
// input: the session's input. Where it is a terminal or a console, lines
// entered meanwhile are read and refused, one line each, and the line being
// edited is kept for the next read. From a pipe or a file (Linux), lines
// that come meanwhile are held in input->held, to be sent in order once the
// adapter is there, and the end of the input with no line held ends the
// wait (kInputEnded): nothing is left to send. With nullptr the input is
// not read while waiting.
WaitEnd WaitForAdapter(const AdapterWanted& wanted, int timeout_ms, LineInput* input);

// Whether the session's lines are typed by a person (a terminal, a console),
// who is told at once when a line cannot be sent, rather than read from a
// pipe or a file, whose lines are held until the adapter is back.
bool LinesAreTyped(const LineInput& input);
