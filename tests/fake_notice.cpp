// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "fake_notice.h"

#include <utility>

#include "notice.h"

FakeNotice g_fake_notice;

void ShowErrorNotice(const char* text, const char* caption) {
  ++g_fake_notice.shown;
  g_fake_notice.last = std::string(caption) + ": " + text;
  // Keys a test set as typed during this notice join those not yet taken, and are cleared so a
  // later notice adds them only once.
  g_fake_notice.typed_ahead += std::exchange(g_fake_notice.typed_during_notice, {});
}

std::string TakeNoticeTypedAhead() { return std::exchange(g_fake_notice.typed_ahead, {}); }
