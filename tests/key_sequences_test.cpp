// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// What of the keys a terminal sends reaches the line editor: text and
// control keys as they come, the escape sequences it binds whole, no other
// sequence nor any part of one.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "key_sequences.h"

namespace {

struct KeysCase {
  const char* name;
  std::wstring typed;
  std::wstring passed;
};

void PrintTo(const KeysCase& c, std::ostream* out) { *out << c.name; }

class KeySequenceFilterTest : public testing::TestWithParam<KeysCase> {};

TEST_P(KeySequenceFilterTest, PassesTextAndBoundSequencesOnly) {
  KeySequenceFilter filter;
  std::wstring passed;
  for (const wchar_t key : GetParam().typed) FilterKey(filter, key, &passed);
  EXPECT_EQ(passed, GetParam().passed);
  EXPECT_FALSE(HoldsPartOfASequence(filter));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keys, KeySequenceFilterTest,
    testing::Values(
        KeysCase{"Text", L"DMX 1 255\u00e4\u20ac", L"DMX 1 255\u00e4\u20ac"},
        KeysCase{"ControlKeys", L"\x01\x05\x0b\x15\x17\t\r\x7f", L"\x01\x05\x0b\x15\x17\t\r\x7f"},
        // Bound: the cursor keys in both forms, Home/End/Delete, word keys.
        KeysCase{"CursorKeys", L"\033[A\033OB\033[C\033OD", L"\033[A\033OB\033[C\033OD"},
        KeysCase{"HomeEndDelete", L"\033[1~\033[4~\033OH\033OF\033[3~",
                 L"\033[1~\033[4~\033OH\033OF\033[3~"},
        KeysCase{"CtrlLeftRight", L"\033[1;5D\033[1;5C\033Od\033Oc", L"\033[1;5D\033[1;5C\033Od\033Oc"},
        KeysCase{"WordDeletes", L"\033[3;5~\033d\033\x7f\033\b", L"\033[3;5~\033d\033\x7f\033\b"},
        // Not bound: dropped whole, in xterm's forms ...
        KeysCase{"AltUp", L"a\033[1;3Ab", L"ab"},
        KeysCase{"ShiftHome", L"a\033[1;2Hb", L"ab"},
        KeysCase{"PageUpPageDown", L"a\033[5~\033[6~b", L"ab"},
        KeysCase{"InsertAndCtrlInsert", L"a\033[2~\033[2;5~b", L"ab"},
        KeysCase{"F1ToF4", L"a\033OP\033OQ\033OR\033OSb", L"ab"},
        KeysCase{"F5ToF12", L"a\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~\033[23~\033[24~b", L"ab"},
        KeysCase{"ShiftF1", L"a\033[1;2Pb", L"ab"},
        KeysCase{"ShiftTab", L"a\033[Zb", L"ab"},
        KeysCase{"CtrlUp", L"a\033[1;5Ab", L"ab"},
        KeysCase{"ApplicationKeypad", L"a\033Oj\033OMb", L"ab"},
        KeysCase{"BracketedPaste", L"\033[200~pasted\033[201~", L"pasted"},
        // ... and the Linux console's.
        KeysCase{"LinuxConsoleF1ToF5", L"a\033[[A\033[[B\033[[Eb", L"ab"},
        KeysCase{"LinuxConsoleF6", L"a\033[17~b", L"ab"},
        // ESC [ [ broken off by the next key's ESC: nothing of it is text.
        KeysCase{"LinuxConsolePrefixBroken", L"a\033[[\033[[\033[Db", L"a\033[Db"},
        // Alt with a key, a letter beyond ASCII included.
        KeysCase{"AltX", L"a\033x\033X\033.b", L"ab"},
        KeysCase{"AltUmlaut", L"a\033\u00e4b", L"ab"},
        KeysCase{"AltDigit", L"a\0331b", L"ab"},
        // Esc then Enter is Enter; Alt-Esc drops the first Esc only.
        KeysCase{"EscThenEnter", L"a\033\r", L"a\r"},
        KeysCase{"EscEscSequence", L"a\033\033[Db", L"a\033[Db"},
        // A sequence broken off: the part so far dropped, the key taken.
        KeysCase{"BrokenByAControlKey", L"a\033[1;\rb", L"a\rb"},
        KeysCase{"BrokenByALetterBeyondAscii", L"a\033[1\u00e4b", L"a\u00e4b"},
        KeysCase{"Overlong", L"a\033[" + std::wstring(200, L'1') + L"Db", L"ab"},
        KeysCase{"OverlongBoundTail", L"a\033[" + std::wstring(200, L';') + L"1;5Db", L"ab"},
        // What a terminal sends of its own accord: reply strings ended by
        // BEL or ST, mouse reports, paste markers, C1 controls.
        KeysCase{"OscColourReplyEndedByBel", L"a\033]11;rgb:0000/0000/0000\ab", L"ab"},
        KeysCase{"OscEndedByST", L"a\033]10;rgb:ffff/ffff/ffff\033\\b", L"ab"},
        KeysCase{"DcsReply", L"a\033P1$r0m\033\\b", L"ab"},
        KeysCase{"ApcPmSos", L"a\033_x\033\\\033^y\033\\\033Xz\033\\b", L"ab"},
        KeysCase{"StringEndedByC1ST", L"a\033]11;x\u009cb", L"ab"},
        // Every C1 string introducer opens a string up to its end: DCS, SOS,
        // OSC, PM and APC (U+009F, the last of the C1 block).
        KeysCase{"C1StringIntroducers",
                 L"a\u0090d\u009c\u0098s\u009c\u009do\u009c\u009ep\u009c\u009fxyz\u009cb", L"ab"},
        // A stray Alt-] swallows what follows, not the Enter after it.
        KeysCase{"StringEndedByAControlKey", L"a\033]bc\rd", L"a\rd"},
        KeysCase{"StringEndedByTab", L"a\033]\tb", L"a\tb"},
        KeysCase{"ApcEndedByCtrlA", L"a\033_x\x01" L"b", L"a\x01" L"b"},
        // ESC within a string ends it and starts a sequence of its own.
        KeysCase{"StringBrokenByASequence", L"a\033]11;x\033[Db", L"a\033[Db"},
        KeysCase{"X10Mouse", L"a\033[M !!b\033[M\u00ff\u00e0\u00e1c", L"abc"},
        // ESC [ M cut short by a control key: no report, the key read as
        // itself (here the next sequence, or Enter).
        KeysCase{"X10MouseCutShort", L"a\033[M-\033[0%lb\033[M\r", L"ab\r"},
        KeysCase{"SgrMouse", L"a\033[<0;12;5M\033[<0;12;5mb", L"ab"},
        KeysCase{"C1ControlsDropped", L"a\u0085\u0084\u0090x\u009cb", L"ab"},
        KeysCase{"EightBitCsiIsCsi", L"a\u009b1;5Ab\u009bD", L"ab\033[D"},
        KeysCase{"EightBitOscReply", L"a\u009d11;rgb:0/0/0\u009cb", L"ab"},
        KeysCase{"C1BreaksASequence", L"a\033[1\u009bDb", L"a\033[Db"},
        // An overlong sequence broken off leaves nothing behind: the next
        // bound key still passes.
        KeysCase{"OverlongBrokenOff", L"a\033[" + std::wstring(200, L'1') + L"\rb\033[D",
                 L"a\rb\033[D"}),
    CaseName());
// clang-format on

TEST(KeySequenceFilter, HoldsAnIncompleteSequenceUntilItIsComplete) {
  KeySequenceFilter filter;
  std::wstring passed;
  for (const wchar_t key : std::wstring(L"x\033[1;5")) FilterKey(filter, key, &passed);
  EXPECT_EQ(passed, L"x");
  EXPECT_TRUE(HoldsPartOfASequence(filter));
  FilterKey(filter, L'D', &passed);
  EXPECT_EQ(passed, L"x\033[1;5D");
}

// Every bound sequence is complete as the filter reads it, so that it
// reaches the editor whole.
TEST(KeySequenceFilter, EveryBoundSequencePassesWhole) {
  for (const KeyBinding& binding : BoundKeySequences()) {
    KeySequenceFilter filter;
    std::wstring passed;
    for (const wchar_t key : binding.keys) FilterKey(filter, key, &passed);
    EXPECT_EQ(passed, binding.keys) << binding.function;
  }
}

}  // namespace
