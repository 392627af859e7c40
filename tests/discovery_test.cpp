// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Finding and setting up the adapter through a fake HID layer.
#include <gtest/gtest.h>

#include "case_name.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "adapter_link.h"
#include "fake_hid.h"

namespace {

using Strings = std::vector<std::string>;

// Fixture for every test in this file; the parameterized fixtures below derive from it, so each of
// them also starts and ends with the fake HID layer and the global adapter state reset.
class DiscoveryTest : public ::testing::Test {
 protected:
  // Resetting before each test as well as after it means no test depends on interfaces, open
  // handles or adapter state left by another.
  void SetUp() override { ResetFakeHidAndAdapter(); }
  void TearDown() override { ResetFakeHidAndAdapter(); }
  // Interfaces are enumerated in the order they are added, and the tests rely on that order: the
  // first match wins.
  static void Add(FakeInterface fake) { g_fake_hid.interfaces.push_back(std::move(fake)); }
  // Whether err is the one line that says why the interface at path could
  // not be opened (its wording is the console's, and tested there).
  static bool IsOpenFailureLine(const std::string& err, const std::string& path) {
    // The reason after the final ": " is not checked, only that it is there; for path "adapter",
    // "dmx-terminal: cannot open adapter: <reason>\n" passes.
    const std::string start = "dmx-terminal: cannot open " + path + ": ";
    // The string must start with the prefix, and its first newline must be its last character, so
    // it is exactly one line with a line end; an empty string already fails the prefix check.
    return err.rfind(start, 0) == 0 && err.find('\n') == err.size() - 1;
  }
};

TEST_F(DiscoveryTest, FirstMatchIsTakenAndLaterOnesAreNeverOpened) {
  Add(MakeInterface("keyboard", 0x046D, 0xC31C));
  Add(MakeInterface("adapter-1", 0x0F48, 0x4201));
  Add(MakeInterface("adapter-2", 0x0F48, 0x4201));
  HidDevice* handle = nullptr;
  // The keyboard has no identity known before opening, so it is opened to read its ids and then
  // closed; the search stops at adapter-1, so adapter-2 is never opened.
  ASSERT_TRUE(FindAdapter(&handle, 0x0F48, 0x4201));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(g_fake_hid.opened, (Strings{"keyboard", "adapter-1"}));
  EXPECT_EQ(g_fake_hid.closed, (Strings{"keyboard"}));
  // live_devices counts handles not yet closed, so only the returned handle may still be open.
  EXPECT_EQ(g_fake_hid.live_devices, 1);
  // Closing the handle keeps the fake's open count balanced for the teardown.
  HidClose(handle);
}

TEST_F(DiscoveryTest, SameVendorWithAnotherProductIsOpenedClosedAndPassedOver) {
  Add(MakeInterface("other-product", 0x0F48, 0x4202));
  Add(MakeInterface("other-vendor", 0x0F49, 0x4201));
  HidDevice* handle = nullptr;
  // Neither interface is identified in advance, so both are opened to read their ids; a match
  // needs both vendor and product.
  EXPECT_FALSE(FindAdapter(&handle, 0x0F48, 0x4201));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(g_fake_hid.opened, (Strings{"other-product", "other-vendor"}));
  // Equal lists mean every open was matched by a close, in the same order.
  EXPECT_EQ(g_fake_hid.closed, g_fake_hid.opened);
  EXPECT_EQ(g_fake_hid.live_devices, 0);
}

TEST_F(DiscoveryTest, InterfacesIdentifiedBeforeOpeningAreOpenedOnlyWhenTheyMatch) {
  // The fourth argument marks an interface whose ids are known without opening: such interfaces
  // are compared first and opened only on a match.
  Add(MakeInterface("mouse", 0x046D, 0xC077, true));
  Add(MakeInterface("other-product", 0x0F48, 0x4202, true));
  Add(MakeInterface("adapter", 0x0F48, 0x4201, true));
  HidDevice* handle = nullptr;
  ASSERT_TRUE(FindAdapter(&handle, 0x0F48, 0x4201));
  EXPECT_EQ(g_fake_hid.opened, (Strings{"adapter"}));
  HidClose(handle);
}

TEST_F(DiscoveryTest, UnopenableInterfacesAreSkipped) {
  FakeInterface locked = MakeInterface("locked", 0x0F48, 0x4201);
  // locked has no advance identity, so its failed open cannot show it was the adapter and it is
  // passed over without a message.
  locked.openable = false;
  Add(locked);
  FakeInterface denied = MakeInterface("denied-adapter", 0x0F48, 0x4201, true);
  denied.openable = false;
  Add(denied);
  Add(MakeInterface("adapter", 0x0F48, 0x4201));
  HidDevice* handle = nullptr;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(FindAdapter(&handle, 0x0F48, 0x4201));
  const std::string err = testing::internal::GetCapturedStderr();
  // A failed open leaves no entry in opened; only the last interface actually opened.
  EXPECT_EQ(g_fake_hid.opened, (Strings{"adapter"}));
  // Only the one known to be the adapter before opening earns a line.
  EXPECT_TRUE(IsOpenFailureLine(err, "denied-adapter")) << err;
  HidClose(handle);
}

TEST_F(DiscoveryTest, UnreadableAttributesNeverMatch) {
  FakeInterface mute = MakeInterface("mute", 0x0F48, 0x4201);
  // Even with matching ids, attributes that cannot be read mean no match, and the interface is
  // closed again.
  mute.attributes_readable = false;
  Add(mute);
  HidDevice* handle = nullptr;
  EXPECT_FALSE(FindAdapter(&handle, 0x0F48, 0x4201));
  EXPECT_EQ(g_fake_hid.closed, (Strings{"mute"}));
  EXPECT_EQ(g_fake_hid.live_devices, 0);
}

TEST_F(DiscoveryTest, NoInterfacesLeavesTheLinkUnconnectedWithNothingAllocated) {
  testing::internal::CaptureStdout();
  // Finding no adapter is not an error: the result is true, nothing is printed, no buffers are
  // allocated and nothing is written.
  EXPECT_TRUE(OpenAdapter());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(g_adapter.connected);
  EXPECT_EQ(g_adapter.handle, nullptr);
  EXPECT_TRUE(g_adapter.input_report.empty());
  EXPECT_TRUE(g_adapter.output_report.empty());
  EXPECT_TRUE(g_fake_hid.writes.empty());
}

TEST_F(DiscoveryTest, FoundAdapterGetsBuffersOneByteLongerAndItsAnswerToIIsPrinted) {
  FakeInterface adapter = MakeInterface("adapter", 0x0F48, 0x4201);
  // Input reports are 33 bytes and output reports 65; each buffer is allocated one byte longer
  // than its report.
  adapter.caps = HidCaps{33, 65};
  Add(adapter);
  // The second report completes the "\r\n>" prompt, so the opening answer is read over two
  // reports.
  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("DMX Adapter\r\n", 33)});
  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("\r\n>", 33)});

  testing::internal::CaptureStdout();
  EXPECT_TRUE(OpenAdapter());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "DMX Adapter\r\n\r\n>");

  EXPECT_TRUE(g_adapter.connected);
  EXPECT_EQ(g_adapter.input_report.size(), 34u);
  EXPECT_EQ(g_adapter.output_report.size(), 66u);
  // output_report_length keeps the report's own length, and the write sends exactly that many
  // bytes, not the longer buffer.
  EXPECT_EQ(g_adapter.output_report_length, 65u);
  ASSERT_EQ(g_fake_hid.writes.size(), 1u);
  EXPECT_EQ(g_fake_hid.writes[0].size(), 65u);
  // Byte 3 is the first command character after the three header bytes; the opening command is I.
  EXPECT_EQ(g_fake_hid.writes[0][3], 'I');
  // Only the adapter's input queue is enlarged.
  EXPECT_EQ(g_fake_hid.queues_enlarged, (Strings{"adapter"}));
}

// hidraw's queue cannot grow: a refusal is no reason not to use the adapter.
TEST_F(DiscoveryTest, RefusedInputQueueRequestStillSetsUpTheAdapter) {
  Add(MakeInterface("adapter", 0x0F48, 0x4201));
  // Growing the queue is still requested, as queues_enlarged shows, but the fake refuses it and
  // setup goes on anyway.
  g_fake_hid.input_queue_grows = false;
  g_fake_hid.reads.push_back({FakeRead::kReport, ReplyReport("DMX Adapter\r\n>")});

  testing::internal::CaptureStdout();
  EXPECT_TRUE(OpenAdapter());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "DMX Adapter\r\n>");
  EXPECT_TRUE(g_adapter.connected);
  EXPECT_EQ(g_fake_hid.queues_enlarged, (Strings{"adapter"}));
  ASSERT_EQ(g_fake_hid.writes.size(), 1u);
  EXPECT_EQ(g_fake_hid.writes[0][3], 'I');
}

// A found adapter whose reports cannot be used: either their lengths cannot be read, or the input
// report is under 4 bytes or the output report under 5; message is the exact expected stderr text.
struct SetupFailure {
  const char* name;
  bool caps_readable;
  HidCaps caps;
  const char* message;
};

class SetupFailureTest : public DiscoveryTest, public testing::WithParamInterface<SetupFailure> {};

TEST_P(SetupFailureTest, NothingIsSentAndTheReasonIsGiven) {
  const SetupFailure& c = GetParam();
  FakeInterface adapter = MakeInterface("adapter", 0x0F48, 0x4201);
  adapter.caps_readable = c.caps_readable;
  adapter.caps = c.caps;
  Add(adapter);
  testing::internal::CaptureStderr();
  // OpenAdapter fails, yet connected stays true: the device is open, but the command capacity is
  // zero, so SendCommand refuses without writing anything.
  EXPECT_FALSE(OpenAdapter());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, c.message);
  EXPECT_TRUE(g_adapter.connected);
  EXPECT_TRUE(g_fake_hid.writes.empty());
  EXPECT_EQ(CommandCapacity(), 0u);
  EXPECT_FALSE(SendCommand("X"));
  EXPECT_TRUE(g_fake_hid.writes.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Setup, SetupFailureTest,
    testing::Values(
        SetupFailure{"CapsUnreadable", false, HidCaps{65, 65},
                     "dmx-terminal: cannot read the adapter's report lengths\n"},
        SetupFailure{"OutputTooSmall", true, HidCaps{65, 4},
                     "dmx-terminal: the adapter's reports are too small for commands and replies "
                     "(input 65 bytes, output 4 bytes; at least 4 and 5 needed)\n"},
        SetupFailure{"InputTooSmall", true, HidCaps{3, 65},
                     "dmx-terminal: the adapter's reports are too small for commands and replies "
                     "(input 3 bytes, output 65 bytes; at least 4 and 5 needed)\n"},
        SetupFailure{"NoReportsAtAll", true, HidCaps{0, 0},
                     "dmx-terminal: the adapter's reports are too small for commands and replies "
                     "(input 0 bytes, output 0 bytes; at least 4 and 5 needed)\n"}),
    CaseName());
// clang-format on

// What a program prints to standard output and standard error together, as
// in "2>&1 | tee log": standard output into one file through a full buffer,
// as when it is no terminal, standard error into the same file.
std::string CombinedOutput(const std::function<void()>& run) {
  // Flushing first keeps anything printed earlier out of the temporary file.
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE* file = std::tmpfile();
  // The original descriptors are saved so they can be restored once run has finished.
  const int saved_out = dup(STDOUT_FILENO);
  const int saved_err = dup(STDERR_FILENO);
  // Both descriptors share one open file, so text lands in the order it reaches the file; stdout's
  // buffered text arrives only when flushed.
  dup2(fileno(file), STDOUT_FILENO);
  dup2(fileno(file), STDERR_FILENO);
  // Static, so the buffer outlives this call for as long as stdout may still use it, until setvbuf
  // replaces it below.
  static char buffer[4096];
  // Full buffering, as when stdout is not a terminal: nothing reaches the file until a flush or
  // until 4096 bytes have gathered.
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  run();
  std::fflush(stdout);
  std::fflush(stderr);
  // stdout goes back to line buffering with a buffer of the library's own.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  std::string all;
  // The file now holds both streams in arrival order; it is read from the start, and it is removed
  // when closed.
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) all.push_back(static_cast<char>(c));
  std::fclose(file);
  return all;
}

struct ChoiceCase {
  const char* name;
  // AdapterChoice holds a serial number and a path; the cases set one and leave the other empty.
  AdapterChoice choice;
  ChoiceResult result;
  std::string opened;  // the one interface opened for reading and writing, if any
};

// Lets gtest show a case by its name instead of its raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class ChosenAdapterTest : public DiscoveryTest, public testing::WithParamInterface<ChoiceCase> {};

// Two adapters and another product of the vendor: only the chosen adapter is
// opened for reading and writing; serial numbers and identifiers are learnt
// without opening.
TEST_P(ChosenAdapterTest, OnlyTheChosenAdapterIsOpened) {
  FakeInterface other = MakeInterface("other", 0x0F48, 0x4202);
  // other has serial B, like adapter-2, but a different product, so choosing serial B must still
  // yield adapter-2.
  other.serial = "B";
  Add(other);
  FakeInterface first = MakeInterface("adapter-1", 0x0F48, 0x4201);
  first.serial = "A";
  Add(first);
  FakeInterface second = MakeInterface("adapter-2", 0x0F48, 0x4201);
  second.serial = "B";
  Add(second);
  HidDevice* handle = nullptr;
  EXPECT_EQ(FindChosenAdapter(&handle, GetParam().choice), GetParam().result);
  EXPECT_EQ(g_fake_hid.opened, GetParam().opened.empty() ? Strings{} : Strings{GetParam().opened});
  // A handle is set exactly when the result is kFound.
  EXPECT_EQ(handle != nullptr, GetParam().result == ChoiceResult::kFound);
  if (handle != nullptr) HidClose(handle);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Choices, ChosenAdapterTest,
    testing::Values(
        ChoiceCase{"SecondBySerial", {"B", ""}, ChoiceResult::kFound, "adapter-2"},
        ChoiceCase{"FirstBySerial", {"A", ""}, ChoiceResult::kFound, "adapter-1"},
        ChoiceCase{"SerialIsAnExactMatch", {"a", ""}, ChoiceResult::kNoneFound, ""},
        ChoiceCase{"UnknownSerial", {"C", ""}, ChoiceResult::kNoneFound, ""},
        ChoiceCase{"SecondByPath", {"", "adapter-2"}, ChoiceResult::kFound, "adapter-2"},
        ChoiceCase{"OtherProductByPath", {"", "other"}, ChoiceResult::kNotTheAdapter, ""},
        ChoiceCase{"NothingAtPath", {"", "adapter-9"}, ChoiceResult::kNoneFound, ""}),
    CaseName());
// clang-format on

TEST_F(DiscoveryTest, ChosenAdapterThatCannotBeOpenedSaysWhy) {
  FakeInterface locked = MakeInterface("adapter", 0x0F48, 0x4201);
  locked.serial = "A";
  locked.openable = false;
  Add(locked);
  HidDevice* handle = nullptr;
  testing::internal::CaptureStderr();
  // kNotOpened is distinct from kNoneFound: the chosen adapter exists but refused, and one line
  // says why.
  EXPECT_EQ(FindChosenAdapter(&handle, {"A", ""}), ChoiceResult::kNotOpened);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(IsOpenFailureLine(err, "adapter")) << err;
  EXPECT_EQ(handle, nullptr);
}

struct MessageOrder {
  const char* name;
  FakeInterface adapter;
  std::string message;
};

class MessageOrderTest : public DiscoveryTest, public testing::WithParamInterface<MessageOrder> {};

// A message on standard error comes after everything printed before it,
// however standard output is buffered.
TEST_P(MessageOrderTest, MessageComesAfterWhatWasPrintedBefore) {
  Add(GetParam().adapter);
  // The banner waits in stdout's full buffer while OpenAdapter writes its message to stderr.
  const std::string all = CombinedOutput([] {
    std::fputs("banner\n", stdout);
    OpenAdapter();
  });
  // The first line of the combined file must be the banner, so the buffered banner has to reach
  // the file before the message does.
  EXPECT_EQ(all.substr(0, all.find('\n') + 1), "banner\n") << all;
  EXPECT_NE(all.find(GetParam().message), std::string::npos) << all;
}

FakeInterface Unopenable() {
  // Known as the adapter before opening, and refused, so OpenAdapter gives the open-failure
  // message.
  FakeInterface adapter = MakeInterface("denied-adapter", 0x0F48, 0x4201, true);
  adapter.openable = false;
  return adapter;
}

FakeInterface WithoutLengths() {
  FakeInterface adapter = MakeInterface("adapter", 0x0F48, 0x4201);
  // Opens fine, but its report lengths cannot be read, so the message comes from setup.
  adapter.caps_readable = false;
  return adapter;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Messages, MessageOrderTest,
    testing::Values(MessageOrder{"OpenFailure", Unopenable(), "cannot open denied-adapter"},
                    MessageOrder{"SetupFailure", WithoutLengths(), "report lengths"}),
    CaseName());
// clang-format on

}  // namespace

// The adapter a session waits for: matched by serial number, by location
// only where it has none, by path; found quietly and opened alone.
struct WantedCase {
  const char* name;
  // AdapterWanted holds a serial number, a location and a path, in that order.
  AdapterWanted wanted;
  ChoiceResult result;
  std::string opened;
};

void PrintTo(const WantedCase& c, std::ostream* out) { *out << c.name; }

class WantedAdapterTest : public DiscoveryTest, public testing::WithParamInterface<WantedCase> {};

// One interface of the vendor with its serial number and location.
void AddWithIdentity(std::string path, std::uint16_t product, std::string serial,
                     std::string location) {
  FakeInterface fake = MakeInterface(std::move(path), 0x0F48, product);
  fake.serial = std::move(serial);
  // The location is stored on the interface record, the serial number on the fake itself.
  fake.iface.location = std::move(location);
  g_fake_hid.interfaces.push_back(std::move(fake));
}

TEST_P(WantedAdapterTest, OnlyTheSameAdapterIsTaken) {
  // other shares serial A with adapter-a but is another product, so a search by serial must also
  // check the product.
  AddWithIdentity("other", 0x4202, "A", "usb-1");
  // Listed first, at the location of the one without a serial number.
  AddWithIdentity("with-serial", 0x4201, "B", "usb-2");
  AddWithIdentity("without-serial", 0x4201, "", "usb-2");
  AddWithIdentity("adapter-a", 0x4201, "A", "usb-3");

  // These are filled in when a matching adapter refuses to open, as the refused-adapter test below
  // checks.
  HidInterface refused;
  int error = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(FindWantedAdapter(GetParam().wanted, &refused, &error), GetParam().result);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "found quietly";
  EXPECT_EQ(g_fake_hid.opened, GetParam().opened.empty() ? Strings{} : Strings{GetParam().opened});
  // FindWantedAdapter stores the handle in g_adapter instead of handing it back; AnyAdapter takes
  // with-serial, the first adapter listed.
  EXPECT_EQ(g_adapter.handle != nullptr, GetParam().result == ChoiceResult::kFound);
  if (g_adapter.handle != nullptr) {
    EXPECT_EQ(g_adapter.iface.path, GetParam().opened);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Wanted, WantedAdapterTest,
    testing::Values(
        WantedCase{"BySerialNumber", {"A", "", ""}, ChoiceResult::kFound, "adapter-a"},
        WantedCase{"SerialNumberNotThere", {"C", "", ""}, ChoiceResult::kNoneFound, ""},
        WantedCase{"ByLocationNeverOneWithASerial", {"", "usb-2", ""}, ChoiceResult::kFound,
                   "without-serial"},
        WantedCase{"LocationOfAnotherProduct", {"", "usb-1", ""}, ChoiceResult::kNoneFound, ""},
        WantedCase{"ByPath", {"", "", "adapter-a"}, ChoiceResult::kFound, "adapter-a"},
        WantedCase{"AnotherProductByPath", {"", "", "other"}, ChoiceResult::kNoneFound, ""},
        WantedCase{"AnyAdapter", {}, ChoiceResult::kFound, "with-serial"}),
    CaseName());
// clang-format on

TEST_F(DiscoveryTest, WantedAdapterThatIsRefusedIsHandedBackWithItsReason) {
  FakeInterface refused_one = MakeInterface("refused", 0x0F48, 0x4201);
  refused_one.serial = "A";
  refused_one.openable = false;
  // The fake hands back this error for the refused open; FindWantedAdapter passes it on through
  // error.
  refused_one.open_error = 13;
  Add(refused_one);
  FakeInterface open_one = MakeInterface("open", 0x0F48, 0x4201);
  open_one.serial = "B";
  Add(open_one);
  HidInterface refused;
  int error = 0;
  // Only refused has serial A, so its interface and error are returned with kNotOpened.
  EXPECT_EQ(FindWantedAdapter({"A", "", ""}, &refused, &error), ChoiceResult::kNotOpened);
  EXPECT_EQ(refused.path, "refused");
  EXPECT_EQ(error, 13);
  // Any adapter: one that opens is taken over one refused.
  EXPECT_EQ(FindWantedAdapter({}, &refused, &error), ChoiceResult::kFound);
  EXPECT_EQ(g_adapter.iface.path, "open");
  // CloseAdapter closes the handle, which the fake records, and clears connected.
  CloseAdapter();
  EXPECT_EQ(g_fake_hid.closed, Strings{"open"});
  EXPECT_FALSE(g_adapter.connected);
}

// What identifies the open adapter for its return: its serial number, else
// its location, else its path.
TEST_F(DiscoveryTest, SameAdapterIsItsSerialNumberThenLocationThenPath) {
  struct Identity {
    std::string serial, location;
    // The AdapterWanted that WantedAgain should give back for this serial number and location.
    AdapterWanted wanted;
  };
  for (const Identity& identity :
       {Identity{"S", "usb-1", {"S", "", ""}}, Identity{"", "usb-1", {"", "usb-1", ""}},
        Identity{"", "", {"", "", "adapter"}}}) {
    // The fixture is not set up again between rounds, so the interface list is cleared by hand.
    g_fake_hid.interfaces.clear();
    FakeInterface adapter = MakeInterface("adapter", 0x0F48, 0x4201);
    adapter.serial = identity.serial;
    adapter.iface.location = identity.location;
    Add(adapter);
    ChoiceResult result = ChoiceResult::kNoneFound;
    // An empty choice takes any adapter; the result comes back through the pointer.
    ASSERT_TRUE(SetUpChosenAdapter({}, &result));
    ASSERT_EQ(result, ChoiceResult::kFound);
    // Exactly one field is set: the serial number if there is one, else the location, else the
    // path, as the three rounds show.
    const AdapterWanted wanted = WantedAgain();
    EXPECT_EQ(wanted.serial, identity.wanted.serial);
    EXPECT_EQ(wanted.location, identity.wanted.location);
    EXPECT_EQ(wanted.path, identity.wanted.path);
    // Closing leaves the next round to start unconnected.
    CloseAdapter();
  }
}
