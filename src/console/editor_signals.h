// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Signals that arrive while the line editor has the terminal in its own mode.
// The editor's key reader takes them in turn, between keys: a signal that
// ends or stops the program must first give the terminal back, a resize or a
// continue must redraw the line. Handlers only note the signal (in a pipe, so
// that a wait for keys wakes up).
#pragma once

// Catches SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT and SIGWINCH
// until ReleaseEditorSignals, except those the program was started with
// ignored (a background job of a shell without job control ignores SIGINT
// and SIGQUIT, and so does this program then). False when the pipe cannot
// be made; nothing is caught then.
bool CatchEditorSignals();

// Puts back what was there before CatchEditorSignals. Signals noted and not
// taken stay noted for the next line.
void ReleaseEditorSignals();

// The descriptor that becomes readable when a signal is noted; -1 if none.
int EditorSignalDescriptor();

// The next signal noted, or 0 when there is none.
int TakeEditorSignal();

// Ends the program as the signal would have had it not been caught, so that
// the caller sees the usual status (130 for SIGINT, 143 for SIGTERM). Only
// this process is signalled. Returns only if the signal does not end it.
void EndBySignal(int signal_number);

// Stops the program as SIGTSTP would have, and returns once it is continued
// (at once, where the system refuses to stop an orphaned process group).
void StopBySignal();
