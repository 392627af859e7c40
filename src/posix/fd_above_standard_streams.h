// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Opening files on a POSIX system without taking a standard stream's place.
#pragma once

// open(2), but the descriptor returned is above 2. Started with standard
// input, output or error closed, a program would otherwise get that number
// for the next file it opens: console text would go to the adapter, or its
// reports be read as typed lines. A closed standard descriptor stays closed,
// so using it fails as it should. -1 with errno set on failure.
int OpenAboveStandardStreams(const char* path, int flags);

// The same for a descriptor already open (a pipe's end, say): one above 2,
// close-on-exec, in its place. fd itself is closed when it is moved. -1
// with errno set on failure.
int MoveAboveStandardStreams(int fd);
