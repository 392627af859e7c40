// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The modal notice for tests: a record of each notice shown, and keys that
// seem typed while it was up.
#pragma once

#include <string>

struct FakeNotice {
  int shown = 0;
  std::string last;  // "<caption>: <text>"
  // Keys the notice finds typed ahead, and what TakeNoticeTypedAhead gives.
  std::string typed_during_notice;
  std::string typed_ahead;
};

extern FakeNotice g_fake_notice;
