// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "key_sequences.h"

namespace {

constexpr wchar_t kEscape = 0x1B;
constexpr wchar_t kBackspace = 0x08;
constexpr wchar_t kBell = 0x07;
// Longer than any key a terminal sends; what a sequence holds beyond it is
// not kept.
constexpr std::size_t kMaxSequence = 16;

bool IsParameter(wchar_t key) { return key >= 0x30 && key <= 0x3F; }
bool IsIntermediate(wchar_t key) { return key >= 0x20 && key <= 0x2F; }
bool IsFinal(wchar_t key) { return key >= 0x40 && key <= 0x7E; }
bool IsC1(wchar_t key) { return key >= 0x80 && key <= 0x9F; }
bool IsControl(wchar_t key) { return key < 0x20 || key == 0x7F; }

// The second character of ESC ], ESC P, ESC X, ESC ^ and ESC _: a string
// follows.
bool OpensString(wchar_t key) {
  return key == L']' || key == L'P' || key == L'X' || key == L'^' || key == L'_';
}

// Within a reply string: its end, and what ends it otherwise.
void FilterStringKey(KeySequenceFilter& filter, wchar_t key, std::wstring* out) {
  if (filter.pending.size() == 1) {  // ESC within the string
    filter.pending.clear();
    if (key == L'\\') {  // ST
      filter.in_string = false;
      return;
    }
    // Any other ESC ends the string and starts a sequence of its own.
    filter.in_string = false;
    filter.pending.push_back(kEscape);
    FilterKey(filter, key, out);
    return;
  }
  if (key == kEscape) {
    filter.pending.push_back(key);
    return;
  }
  if (key == kBell || key == 0x9C) {  // BEL, or ST as a C1 control
    filter.in_string = false;
    return;
  }
  if (IsControl(key)) {  // no part of a reply: a key typed after a stray one
    filter.in_string = false;
    FilterKey(filter, key, out);
  }
}

bool IsBound(std::wstring_view sequence) {
  for (const KeyBinding& binding : BoundKeySequences()) {
    if (binding.keys == sequence) return true;
  }
  return false;
}

// A complete sequence: whole to the editor if bound, else nowhere. An X10
// mouse report (ESC [ M) has three bytes of its own after it.
void Complete(KeySequenceFilter& filter, std::wstring* out) {
  if (!filter.overlong && IsBound(filter.pending)) out->append(filter.pending);
  if (filter.pending == L"\033[M") filter.mouse_bytes_left = 3;
  filter.pending.clear();
  filter.overlong = false;
}

void Append(KeySequenceFilter& filter, wchar_t key) {
  if (filter.pending.size() < kMaxSequence) {
    filter.pending.push_back(key);
  } else {
    filter.overlong = true;
  }
}

}  // namespace

const std::vector<KeyBinding>& BoundKeySequences() {
  static const std::vector<KeyBinding> bindings = {
      {L"\033[A", "dmx-previous-line"},
      {L"\033OA", "dmx-previous-line"},
      {L"\033[B", "dmx-next-line"},
      {L"\033OB", "dmx-next-line"},
      {L"\033[C", "ed-next-char"},
      {L"\033OC", "ed-next-char"},
      {L"\033[D", "ed-prev-char"},
      {L"\033OD", "ed-prev-char"},
      {L"\033[H", "ed-move-to-beg"},
      {L"\033[1~", "ed-move-to-beg"},
      {L"\033[7~", "ed-move-to-beg"},
      {L"\033OH", "ed-move-to-beg"},
      {L"\033[F", "ed-move-to-end"},
      {L"\033[4~", "ed-move-to-end"},
      {L"\033[8~", "ed-move-to-end"},
      {L"\033OF", "ed-move-to-end"},
      {L"\033[3~", "ed-delete-next-char"},
      // Ctrl-Left and Ctrl-Right (xterm, rxvt, PuTTY), Alt-Left and Alt-Right.
      {L"\033[1;5D", "ed-prev-word"},
      {L"\033[5D", "ed-prev-word"},
      {L"\033Od", "ed-prev-word"},
      {L"\033[1;3D", "ed-prev-word"},
      {L"\033[1;5C", "em-next-word"},
      {L"\033[5C", "em-next-word"},
      {L"\033Oc", "em-next-word"},
      {L"\033[1;3C", "em-next-word"},
      {L"\033[3;5~", "em-delete-next-word"},
      {L"\033b", "ed-prev-word"},
      {L"\033f", "em-next-word"},
      {L"\033d", "em-delete-next-word"},
      {L"\033\177", "ed-delete-prev-word"},
      {L"\033\b", "ed-delete-prev-word"},
  };
  return bindings;
}

void FilterKey(KeySequenceFilter& filter, wchar_t key, std::wstring* out) {
  std::wstring& seq = filter.pending;
  if (filter.mouse_bytes_left > 0) {
    // A mouse report's bytes are all printable: a control key (ESC of the
    // next sequence, Enter) means the ESC [ M was no report, and is read
    // as itself.
    if (!IsControl(key)) {
      --filter.mouse_bytes_left;
      return;
    }
    filter.mouse_bytes_left = 0;
  }
  if (filter.in_string) {
    FilterStringKey(filter, key, out);
    return;
  }
  if (IsC1(key)) {
    // ESC and the key it stands for; whatever was pending breaks off.
    seq.clear();
    filter.overlong = false;
    FilterKey(filter, kEscape, out);
    FilterKey(filter, static_cast<wchar_t>(key - 0x40), out);
    return;
  }
  if (seq.empty()) {
    if (key == kEscape) {
      seq.push_back(key);
    } else {
      out->push_back(key);
    }
    return;
  }

  if (seq.size() == 1) {  // ESC so far
    if (key == L'[' || key == L'O') {
      seq.push_back(key);
      return;
    }
    if (key == kEscape) {  // Alt-Esc: the first is dropped, the second starts anew
      return;
    }
    if (key < 0x20 && key != kBackspace) {  // Esc, then a control key
      seq.clear();
      out->push_back(key);
      return;
    }
    if (OpensString(key)) {
      seq.clear();
      filter.in_string = true;
      return;
    }
    seq.push_back(key);  // Alt and one key
    Complete(filter, out);
    return;
  }

  // The Linux console's F1-F5: ESC [ [ and one key.
  if (seq.size() == 2 && seq[1] == L'[' && key == L'[') {
    seq.push_back(key);
    return;
  }
  if (seq.size() == 3 && seq[1] == L'[' && seq[2] == L'[' && IsFinal(key)) {
    seq.push_back(key);
    Complete(filter, out);
    return;
  }

  const bool csi = seq[1] == L'[';
  const bool linux_console = seq.size() == 3 && csi && seq[2] == L'[';
  if (!linux_console && (IsParameter(key) || (csi && IsIntermediate(key)))) {
    Append(filter, key);
    return;
  }
  if (IsFinal(key)) {
    Append(filter, key);
    Complete(filter, out);
    return;
  }
  // Broken off (a control key, DEL, a letter beyond ASCII): the part so far
  // is dropped, and the key is taken as it is.
  seq.clear();
  filter.overlong = false;
  FilterKey(filter, key, out);
}
