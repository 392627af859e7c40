// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#pragma once

// Sets standard output up as a console user expects it: on a terminal every
// print reaches the screen at once, so a partial line such as the adapter's
// ">" is visible while the program waits; otherwise output collects in a
// 4096-byte buffer that is written when it fills and whenever the program is
// about to wait (FlushStandardOutput).
void ConfigureStandardOutput();

// Standard output in binary mode from now on: on Windows the adapter's bytes
// go out as they are, CR LF as CR LF, where text mode would make every LF a
// CR LF. Elsewhere there is no difference.
void UseBinaryStandardOutput();

// Writes out everything printed so far, so that a program reading the other
// end of a pipe has it before this one waits. False when standard output
// could not be written, now or earlier (a full disk, a closed descriptor, an
// I/O error); the reason is then on standard error, in one line.
bool FlushStandardOutput();

// Whether standard input and standard output are both terminals.
bool ConsoleIsTerminal();

// Whether standard error goes to a file (a disk file) that standard output
// does not also go to (dmx-terminal 2> errors.txt): the messages there share
// no line with an answer, so none is ended before them. On a terminal or a
// pipe (whose reader may show both, as tee does) they may.
bool ErrorsInAFileOfTheirOwn();
