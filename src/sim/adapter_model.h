// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// A model of the DMX adapter's side of the dialogue, independent of any
// platform: it takes command reports and queues the reply reports the adapter
// would send. It also knows a few commands that make it misbehave on purpose,
// so that every reply path of the terminal can be shown without hardware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reports of 64 data bytes plus the report ID, both ways.
inline constexpr std::size_t kModelReportLength = 65;

struct ModelEvent {
  enum Kind {
    kReport,        // a reply report, report ID first
    kReadFails,     // the read fails
    kReadsNothing,  // the read succeeds but delivers no bytes
    kSilent,        // nothing arrives: the read waits, for ever or until its time limit
  } kind = kReport;
  std::vector<std::uint8_t> report;
  // It arrives this long after the command was taken (~late): a reader
  // waits for it, or gives up at its time limit and finds it later.
  int delay_ms = 0;
};

// How long ~late holds its answer back.
inline constexpr int kModelLateAnswerMs = 1500;

struct AdapterModel {
  std::deque<ModelEvent> pending;
  bool unplugged = false;
  // Its answer to "I"; the first simulated adapter's is kModelIdentification.
  std::string_view identification;
  // Answers nothing more until the next command (~silent, and ~stall once
  // its part of a line is read).
  bool silent = false;
  // Once unplugged, it is plugged back in after this long (~replug, ~spare);
  // 0: gone for good (~unplug).
  int away_ms = 0;
  // ~spare: another adapter, with another serial number, is plugged in
  // while this one is away.
  bool spare_arrives = false;
};

// How long ~replug and ~spare keep the adapter away.
inline constexpr int kModelAwayMs = 2000;

// The adapter plugged back in: nothing pending, answering again.
void ModelPlugBackIn(AdapterModel& model);

// The text of a well-formed command report (00 30 N text CR ...), N counting
// the text and its CR. False for anything else.
bool ModelCommandText(std::span<const std::uint8_t> command, std::string_view* text);

// A reply report that holds the text (at most 62 bytes) and counts it.
std::vector<std::uint8_t> ModelReplyReport(std::string_view text);

// Takes one command report (00 30 N text CR ...). Replaces whatever was still
// pending with the answer to it. False once the adapter has been unplugged.
bool ModelTakeCommand(AdapterModel& model, std::span<const std::uint8_t> command);

// The next thing the adapter sends. With nothing pending, or once unplugged,
// the read fails: a real adapter would keep the reader waiting forever.
// After ~silent, or what ~stall sends, it sends nothing, as an adapter that
// stopped answering.
ModelEvent ModelNextEvent(AdapterModel& model);

// How long after the command the next thing the adapter sends arrives; 0
// for at once.
int ModelNextDelayMs(const AdapterModel& model);

// The answer to "~bytes": a line of every byte that is neither printable
// ASCII nor NUL, CR or LF (the control bytes and 0x80 to 0xFF), CR LF, and
// a prompt line whose ">" is followed by the bytes B0 E9 1B 09.
std::string ModelEveryByteReply();

// The answer to "I", as the model gives it, and as a second simulated
// adapter gives it.
extern const std::string_view kModelIdentification;
extern const std::string_view kSecondModelIdentification;
// The answer to "I" of the adapter that ~spare plugs in.
extern const std::string_view kSpareModelIdentification;
