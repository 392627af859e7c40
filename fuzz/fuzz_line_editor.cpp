// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The line editor on a real pseudo-terminal: any text as the adapter's
// partial line (which the editor may draw as its prompt), up to three earlier
// lines for the history, and any keys typed. Nothing may crash or hang, and a
// line typed of printable text alone (any byte but the control bytes, C0 and
// C1) comes back byte for byte, or is refused as too long when it is.
//
// Inputs whose first byte has its high bit set are read another way: as
// printable text interleaved with complete escape sequences (CSI and SS3
// with any parameters and final bytes, the Linux console's function keys,
// Alt with a key). Whatever the sequences are, the line sent may hold only
// bytes typed as text, no more often than typed: keys may move the cursor
// or delete, never add.
//
// Each input starts with an empty history, so that an input found to fail
// fails again when run alone.
//
// The keys go in only once the editor has the terminal, as a person types
// them. Bytes that the terminal driver itself acts on while the editor reads
// (the signal keys, and Ctrl-S/Ctrl-Q, which would stop the editor's output)
// and the keys that end a line early (CR, LF, Ctrl-D) are replaced by Ctrl-B,
// so that one line is read per input.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_input.h"
#include "line_editor.h"
#include "process_runner.h"

namespace {

int g_master = -1;

// Reads and discards what the editor draws, for the whole run: once nobody
// reads it, the terminal's buffer fills and the editor's next write blocks.
// libFuzzer's time-out alarm interrupts a read now and then.
void DrainScreen() {
  char buffer[4096];
  for (;;) {
    if (read(g_master, buffer, sizeof buffer) < 0 && errno != EINTR) {
      std::perror("fuzz_line_editor: reading the screen");
      std::abort();
    }
  }
}

// The editor has the terminal once it no longer collects lines itself.
bool EditorHasTerminal() { return WaitForRawInput(g_master, 0); }

// Types the keys once the editor reads them, then Enter; Enter again while the
// editor has not returned (a key that takes the next one literally, or an
// escape sequence still open, can swallow one).
void Type(const std::string& keys, const std::atomic<bool>& returned) {
  while (!EditorHasTerminal() && !returned) usleep(20);
  WriteAll(g_master, keys + "\n");
  for (int tries = 0; !returned; ++tries) {
    usleep(2000);
    if (!returned && EditorHasTerminal()) WriteAll(g_master, tries % 2 == 0 ? "\n" : "\x07\n");
  }
}

// Printable: no control byte, and none of 0x80-0x9F, which on their own or
// after 0xC2 are C1 controls (and the filter drops them).
bool IsPlain(unsigned char c) { return c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F); }

char Harmless(unsigned char c) {
  switch (c) {
    case 0x03:
    case 0x1C:
    case 0x1A:
    case 0x19:  // signal keys
    case 0x13:
    case 0x11:  // Ctrl-S, Ctrl-Q
    case '\r':
    case '\n':
    case 0x04:  // line ends, Ctrl-D
      return 0x02;
    default:
      return static_cast<char>(c);
  }
}

// Types the keys as one line, after the tail, and checks what comes back.
void EnterLine(const std::string& tail, std::span<const std::uint8_t> typed) {
  std::string keys;
  bool plain = true;
  for (const std::uint8_t c : typed) {
    keys.push_back(Harmless(c));
    plain = plain && IsPlain(c);
  }

  std::atomic<bool> returned{false};
  std::thread typist(Type, keys, std::cref(returned));
  // Exactly the console's line buffer, on the heap, so that a byte written
  // past it is caught.
  std::vector<char> line(80, '\x55');
  const LineStatus status = ReadEditedLine(line, tail, "");
  returned = true;
  typist.join();
  tcflush(STDIN_FILENO, TCIFLUSH);

  if (!plain) return;
  if (keys.size() <= 79) {
    if (status != LineStatus::kLine || std::string(line.data()) != keys) {
      std::fprintf(stderr, "typed %zu plain bytes, got status %d and \"%s\"\n", keys.size(),
                   static_cast<int>(status), line.data());
      std::abort();
    }
  } else if (status != LineStatus::kTooLong) {
    std::fprintf(stderr, "typed %zu plain bytes: not refused\n", keys.size());
    std::abort();
  }
}

// Text and escape sequences built from the input: the keys typed, and the
// text among them.
struct KeysAndText {
  std::string keys;
  std::string text;
};

KeysAndText BuildKeysAndText(FuzzInput& input) {
  KeysAndText built;
  while (!input.rest.empty() && built.keys.size() < 400) {
    const std::uint8_t token = input.Byte();
    if (token < 0xA0) {
      // Text: printable ASCII, now and then a letter of two bytes.
      const std::string letter =
          token < 0x5F ? std::string(1, static_cast<char>(0x20 + token)) : std::string("\xC3\xA4");
      built.keys += letter;
      built.text += letter;
      continue;
    }
    std::string sequence = "\x1B";
    switch (token & 3) {
      case 0:  // CSI: parameters, intermediates, a final byte
      case 1: {
        sequence += '[';
        for (int count = input.Byte() % 6; count > 0; --count) {
          sequence += static_cast<char>(0x30 + input.Byte() % 0x10);
        }
        if ((token & 4) != 0) sequence += static_cast<char>(0x20 + input.Byte() % 0x10);
        sequence += static_cast<char>(0x40 + input.Byte() % 0x3F);
        break;
      }
      case 2:  // SS3, or the Linux console's ESC [ [ and a key
        sequence += (token & 4) != 0 ? "[[" : "O";
        sequence += static_cast<char>(0x40 + input.Byte() % 0x3F);
        break;
      default: {  // Alt and a printable key (not [ or O, which open a sequence)
        char key = static_cast<char>(0x20 + input.Byte() % 0x5F);
        if (key == '[' || key == 'O') key = 'x';
        sequence += key;
        break;
      }
    }
    built.keys += sequence;
  }
  return built;
}

// Whether every byte of line occurs in text at least as often.
bool OnlyFrom(const std::string& line, const std::string& text) {
  int counts[256] = {};
  for (const char c : text) ++counts[static_cast<unsigned char>(c)];
  for (const char c : line) {
    if (--counts[static_cast<unsigned char>(c)] < 0) return false;
  }
  return true;
}

// Types text and escape sequences as one line and checks that no byte of a
// sequence reached it.
void EnterKeysAndText(FuzzInput& input) {
  const KeysAndText built = BuildKeysAndText(input);
  std::atomic<bool> returned{false};
  std::thread typist(Type, built.keys, std::cref(returned));
  std::vector<char> line(80, '\x55');
  const LineStatus status = ReadEditedLine(line, ">", "");
  returned = true;
  typist.join();
  tcflush(STDIN_FILENO, TCIFLUSH);
  if (status == LineStatus::kTooLong && built.text.size() > 79) return;
  if (status != LineStatus::kLine || !OnlyFrom(line.data(), built.text)) {
    std::fprintf(stderr, "typed text \"%s\" among sequences, got status %d and \"%s\"\n",
                 built.text.c_str(), static_cast<int>(status), line.data());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  if (openpty(&g_master, &slave, nullptr, nullptr, &size) != 0) std::abort();
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  close(slave);
  setenv("TERM", "xterm", 1);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (!StartLineEditor()) std::abort();
  std::thread(DrainScreen).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ClearLineHistory();
  FuzzInput input{{data, size}};
  if (size > 0 && (data[0] & 0x80) != 0) {
    input.Byte();
    EnterKeysAndText(input);
    return 0;
  }
  const auto tail_bytes = input.Take(input.Byte());
  const std::string tail(tail_bytes.begin(), tail_bytes.end());
  for (int earlier = input.Byte() % 4; earlier > 0; --earlier) {
    EnterLine(tail, input.Take(input.Byte()));
  }
  EnterLine(tail, input.Take(2000));
  return 0;
}
