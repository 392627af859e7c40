// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// dmx-terminal: a console terminal for the USB DMX adapter. It takes no
// arguments and reads no environment of its own (on a terminal the line
// editor reads TERM and the locale, as any terminal program does).
#include <cstdio>

#include "console_loop.h"
#include "console_output.h"
#include "line_editor.h"

int main() {
  ConfigureStandardOutput();
  StartLineEditor();
  return RunTerminal(stdin);
}
