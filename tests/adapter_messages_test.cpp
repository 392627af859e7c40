// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The console's words for what the adapter link reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "adapter_link.h"
#include "adapter_messages.h"
#include "case_name.h"
#include "fake_hid.h"
#include "fake_notice.h"

namespace {

#ifdef _WIN32
// Windows gives the code the platform returned.
TEST(OpenFailureMessage, SaysTheWindowsErrorCode) {
  HidInterface iface;
  iface.path = R"(\\?\hid#vid_0f48&pid_4201)";
  testing::internal::CaptureStderr();
  SayOpenFailure(iface, 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dmx-terminal: cannot open " + iface.path + ": Windows error 5\n");
}
#else
struct OpenFailureCase {
  const char* name;
  int error;
  bool advice;  // the udev rule and replugging are worth a word
};

class OpenFailureMessage : public testing::TestWithParam<OpenFailureCase> {};

// One line that says why; the advice on access only where access was
// refused, not for a node missing from /dev or an adapter gone meanwhile.
TEST_P(OpenFailureMessage, SaysWhyAndAdvisesOnlyOnAccess) {
  const OpenFailureCase& c = GetParam();
  HidInterface iface;
  iface.path = "/dev/hidraw7";
  testing::internal::CaptureStderr();
  SayOpenFailure(iface, c.error);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string reason =
      std::string("dmx-terminal: cannot open /dev/hidraw7: ") + std::strerror(c.error);
  EXPECT_EQ(err.rfind(reason, 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  EXPECT_EQ(err.find("udev rule") != std::string::npos, c.advice) << err;
  if (!c.advice) {
    EXPECT_EQ(err, reason + "\n");
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Errors, OpenFailureMessage,
                         testing::Values(OpenFailureCase{"PermissionDenied", EACCES, true},
                                         OpenFailureCase{"NotPermitted", EPERM, true},
                                         OpenFailureCase{"NoNode", ENOENT, false},
                                         OpenFailureCase{"Unplugged", ENODEV, false},
                                         OpenFailureCase{"Busy", EBUSY, false}),
                         CaseName());
// clang-format on
#endif

// The link words nothing itself: with no messages given it stays silent and
// goes on as it would after showing them.
TEST(AdapterLinkMessages, LinkWithoutMessagesSaysNothing) {
  ResetFakeHidAndAdapter();
  g_adapter_messages = {};
  FakeInterface denied = MakeInterface("denied-adapter", 0x0F48, 0x4201, true);
  denied.openable = false;
  g_fake_hid.interfaces.push_back(denied);
  FakeInterface adapter = MakeInterface("adapter", 0x0F48, 0x4201);
  adapter.caps = {2, 65};
  g_fake_hid.interfaces.push_back(adapter);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(OpenAdapter());
  ResetFakeHidAndAdapter();
  g_adapter_messages = {};
  ConnectByHand(65, 65);
  EXPECT_EQ(ReadReply(), 1);
  EXPECT_TRUE(SendCommand(std::string(100, 'x')));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(g_fake_notice.shown, 0);
  ResetFakeHidAndAdapter();
}

}  // namespace
