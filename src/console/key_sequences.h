// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Keys as a terminal sends them: text, control keys, and escape sequences
// (cursor and function keys, keys with Ctrl, Alt or Shift). The line editor
// must never take part of a sequence for text, or the adapter would get key
// codes inside a command: every complete sequence is recognised here, and
// only those the editor binds reach it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A key sequence the editor binds, and the editor function it runs (one of
// libedit's, or one the line editor adds: dmx-previous-line, dmx-next-line).
struct KeyBinding {
  std::wstring_view keys;
  const char* function;
};

// The sequences the editor binds, in xterm's, the Linux console's, rxvt's and
// PuTTY's forms: the cursor keys, Home, End and Delete; with Ctrl (or Alt) a
// word left or right and Ctrl-Delete the word after the cursor; Alt-b, Alt-f
// and Alt-d as in emacs, and Alt-Backspace the word before the cursor.
const std::vector<KeyBinding>& BoundKeySequences();

// Splits keys into what the editor gets. Text and control keys pass as they
// come. An escape sequence is held until it is complete:
//   CSI  ESC [ parameters (0x30-0x3F) intermediates (0x20-0x2F) final (0x40-0x7E)
//   SS3  ESC O parameters final
//   the Linux console's F1-F5, ESC [ [ and one final byte
//   Alt with a key, ESC and that key
// A complete one that the editor binds passes whole; any other is dropped
// whole. ESC followed by a control key other than Backspace is dropped and
// the control key passes, so that Esc then Enter still ends the line. A
// sequence broken by a byte it cannot hold is dropped, and that byte taken
// as it is.
//
// What a terminal sends of its own accord never passes: the strings of its
// replies (OSC ESC ], DCS ESC P, SOS ESC X, PM ESC ^, APC ESC _), up to BEL
// or ST (ESC \), or to a control key, which then passes (so that Enter still
// ends a line begun with a stray Alt-]); an X10 mouse report (ESC [ M and
// three bytes); bracketed-paste markers (the pasted text passes). C1
// controls (U+0080 to U+009F) stand for ESC and a key, as in their 7-bit
// form: CSI for ESC [, OSC for ESC ], and so on, the rest dropped.
struct KeySequenceFilter {
  std::wstring pending;      // the sequence so far, ESC first
  bool overlong = false;     // parameters beyond any real key's: dropped at the end
  bool in_string = false;    // within a reply string, dropped to its end
  int mouse_bytes_left = 0;  // the bytes of an X10 mouse report still to come
};

// Takes one key; appends to out what the editor gets now.
void FilterKey(KeySequenceFilter& filter, wchar_t key, std::wstring* out);

// Whether the filter holds part of a sequence.
inline bool HoldsPartOfASequence(const KeySequenceFilter& filter) {
  return !filter.pending.empty() || filter.in_string || filter.mouse_bytes_left > 0;
}
