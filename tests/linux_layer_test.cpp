// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The Linux HID layer over a tree of its own: a fake sysfs class folder and a
// FIFO as the device node. What only a real hidraw node can show (the
// attributes ioctl, the kernel's framing) the kernel rig covers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "hid.h"
#include "hidraw_paths.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Vendor page, 64 bytes each way, no report IDs.
const Bytes kUnnumbered = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95,
                           0x40, 0x09, 0x02, 0x81, 0x02, 0x09, 0x03, 0x91, 0x02, 0xC0};
// Report 5: 8 bytes each way.
const Bytes kNumbered = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x05, 0x75, 0x08,
                         0x95, 0x08, 0x09, 0x02, 0x81, 0x02, 0x09, 0x03, 0x91, 0x02, 0xC0};

class LinuxLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a slash: one folder, not two.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    root_ = fs::temp_directory_path() / ("dmx-layer-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(root_);
    fs::create_directories(root_ / "class" / "hidraw3" / "device");
    fs::create_directories(root_ / "dev");
    std::ofstream(root_ / "class" / "hidraw3" / "device" / "uevent")
        << "HID_ID=0003:00000F48:00004201\n";
    ASSERT_EQ(mkfifo((root_ / "dev" / "hidraw3").c_str(), 0600), 0);
    saved_ = g_hidraw_paths;
    g_hidraw_paths = {(root_ / "class").string(), (root_ / "dev").string()};
  }
  void TearDown() override {
    HidClose(device_);
    if (peer_ >= 0) close(peer_);
    g_hidraw_paths = saved_;
    fs::remove_all(root_);
  }
  void SetDescriptor(const Bytes& descriptor) {
    std::ofstream(root_ / "class" / "hidraw3" / "device" / "report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptor.data()),
               static_cast<std::streamsize>(descriptor.size()));
  }
  // Lists the one interface and opens it, after the device's end of the FIFO
  // (so that a node opened for one direction only fails instead of blocking).
  void Open() {
    peer_ = open((root_ / "dev" / "hidraw3").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(peer_, 0);
    const std::vector<HidInterface> list = HidListInterfaces();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, (root_ / "dev" / "hidraw3").string());
    EXPECT_TRUE(list[0].identified);
    EXPECT_EQ(list[0].vendor_id, 0x0F48);
    EXPECT_EQ(list[0].product_id, 0x4201);
    int error = 0;
    device_ = HidOpen(list[0], &error);
    ASSERT_NE(device_, nullptr) << error;
  }

  fs::path root_;
  HidrawPaths saved_;
  HidDevice* device_ = nullptr;
  int peer_ = -1;
};

struct FramingCase {
  const char* name;
  Bytes descriptor;
  HidCaps caps;
  Bytes from_device;  // what the node hands over for one input report
  Bytes stored;       // the report as the layer stores it, report ID first
};

class LinuxLayerFraming : public LinuxLayer, public testing::WithParamInterface<FramingCase> {};

// Opened for reading and writing; the lengths come from the descriptor; an
// unnumbered report gets ID 0 put in front, a numbered one is kept as it came.
TEST_P(LinuxLayerFraming, ReportsAreFramedAsTheDescriptorSays) {
  const FramingCase& c = GetParam();
  SetDescriptor(c.descriptor);
  Open();
  HidCaps caps;
  ASSERT_TRUE(HidGetCaps(device_, &caps));
  EXPECT_EQ(caps.InputReportByteLength, c.caps.InputReportByteLength);
  EXPECT_EQ(caps.OutputReportByteLength, c.caps.OutputReportByteLength);

  Bytes command(caps.OutputReportByteLength, 0x11);
  ASSERT_TRUE(HidWriteReport(device_, command));
  Bytes received(command.size());
  ASSERT_EQ(read(peer_, received.data(), received.size()), static_cast<ssize_t>(command.size()));
  EXPECT_EQ(received, command);

  ASSERT_EQ(write(peer_, c.from_device.data(), c.from_device.size()),
            static_cast<ssize_t>(c.from_device.size()));
  Bytes report(caps.InputReportByteLength, 0xEE);
  std::size_t delivered = 0;
  ASSERT_TRUE(HidReadReport(device_, report, &delivered));
  ASSERT_EQ(delivered, c.stored.size());
  EXPECT_EQ(Bytes(report.begin(), report.begin() + static_cast<long>(delivered)), c.stored);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Framing, LinuxLayerFraming,
    testing::Values(
        FramingCase{"Unnumbered", kUnnumbered, {65, 65}, Bytes(64, 0x42),
                    [] { Bytes b(65, 0x42); b[0] = 0; return b; }()},
        FramingCase{"Numbered", kNumbered, {9, 9}, {5, 1, 2, 3, 4, 5, 6, 7, 8},
                    {5, 1, 2, 3, 4, 5, 6, 7, 8}}),
    CaseName());
// clang-format on

struct SizeCase {
  const char* name;
  std::size_t size;
  bool readable;
};

class DescriptorSizeLimit : public LinuxLayer, public testing::WithParamInterface<SizeCase> {};

// The kernel allows report descriptors of up to 4096 bytes: one of exactly
// that size is read, a larger one refused.
TEST_P(DescriptorSizeLimit, DescriptorsUpToTheKernelsMaximumAreRead) {
  Bytes descriptor = kUnnumbered;
  descriptor.pop_back();  // End Collection goes last
  // Usage items without data (one byte each) fill it to the size wanted.
  descriptor.resize(GetParam().size - 1, 0x08);
  descriptor.push_back(0xC0);
  SetDescriptor(descriptor);
  Open();
  HidCaps caps;
  EXPECT_EQ(HidGetCaps(device_, &caps), GetParam().readable);
  if (GetParam().readable) {
    EXPECT_EQ(caps.InputReportByteLength, 65);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorSizeLimit,
                         testing::Values(SizeCase{"Exactly4096", 4096, true},
                                         SizeCase{"Over4096", 4097, false}),
                         CaseName());
// clang-format on

class StandardDescriptorClosed : public LinuxLayer, public testing::WithParamInterface<int> {};

// Started with a standard descriptor closed, the program must not get its
// number for the adapter: the banner or a message would go to the adapter as
// an output report, or its reports be read as typed lines. The closed one
// stays closed, and reports still go to the adapter.
TEST_P(StandardDescriptorClosed, StaysClosedWhenTheAdapterIsOpened) {
  const int standard = GetParam();
  SetDescriptor(kUnnumbered);
  peer_ = open((root_ / "dev" / "hidraw3").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(peer_, 0);
  const std::vector<HidInterface> list = HidListInterfaces();
  ASSERT_EQ(list.size(), 1u);

  const int saved = fcntl(standard, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(saved, 0);
  close(standard);
  int error = 0;
  device_ = HidOpen(list[0], &error);
  HidCaps caps;
  const bool caps_read = device_ != nullptr && HidGetCaps(device_, &caps);
  const bool still_closed = fcntl(standard, F_GETFD) == -1;
  dup2(saved, standard);
  close(saved);

  ASSERT_NE(device_, nullptr) << error;
  EXPECT_TRUE(caps_read);
  ASSERT_TRUE(still_closed) << "the adapter or its descriptor file took descriptor " << standard;
  ASSERT_TRUE(HidWriteReport(device_, Bytes(65, 0x30)));
  std::uint8_t received[64];
  EXPECT_EQ(read(peer_, received, sizeof received), 64);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Descriptors, StandardDescriptorClosed, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& fd) {
                           return std::string(fd.param == 0   ? "Input"
                                              : fd.param == 1 ? "Output"
                                                              : "Error");
                         });
// clang-format on

// An open that fails hands back the system's reason, for the message.
TEST_F(LinuxLayer, FailedOpenGivesTheSystemsReason) {
  const std::vector<HidInterface> list = HidListInterfaces();
  ASSERT_EQ(list.size(), 1u);
  fs::remove(root_ / "dev" / "hidraw3");
  int error = 0;
  EXPECT_EQ(HidOpen(list[0], &error), nullptr);
  EXPECT_EQ(error, ENOENT) << std::strerror(error);
}

// What listing tells of each node without opening it: the identifiers,
// and the serial number, product and location, each in its own field.
TEST_F(LinuxLayer, ListingTellsWhatTheUeventSays) {
  std::ofstream(root_ / "class" / "hidraw3" / "device" / "uevent")
      << "DRIVER=hid-generic\nHID_ID=0003:00000F48:00004201\nHID_NAME=Lorund DMX adapter\n"
         "HID_PHYS=usb-0000:00:14.0-2/input0\nHID_UNIQ=LD-0042\nMODALIAS=hid:b0003\n";
  const std::vector<HidInterface> list = HidListInterfaces();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].identified);
  EXPECT_EQ(list[0].vendor_id, 0x0F48);
  EXPECT_EQ(list[0].product_id, 0x4201);
  EXPECT_EQ(list[0].serial, "LD-0042");
  EXPECT_EQ(list[0].product, "Lorund DMX adapter");
  EXPECT_EQ(list[0].location, "usb-0000:00:14.0-2/input0");
}

// A node whose device tells no identifiers is no device that can be
// described: the reason is that, not that it is another product.
TEST_F(LinuxLayer, NodeWithoutIdentifiersCannotBeDescribed) {
  std::ofstream(root_ / "class" / "hidraw3" / "device" / "uevent") << "HID_NAME=Something\n";
  std::vector<HidInterface> list = HidListInterfaces();
  ASSERT_EQ(list.size(), 1u);
  int error = 0;
  EXPECT_FALSE(HidDescribe(&list[0], &error));
  EXPECT_EQ(error, ENODEV) << std::strerror(error);
}

constexpr int kCannotAsk = -2;

// What HidMayOpen says of the node with these permissions, asked by its
// owner. Root may open anything, so as root the node is given to nobody
// and a child that has become nobody asks. Returns 0 (yes), or the error.
int MayOpenWithPermissions(const fs::path& node, mode_t mode) {
  if (chmod(node.c_str(), mode) != 0) return -1;
  const std::vector<HidInterface> list = HidListInterfaces();
  if (list.size() != 1) return -1;
  if (geteuid() != 0) {
    int error = 0;
    return HidMayOpen(list[0], &error) ? 0 : error;
  }
  constexpr uid_t kNobody = 65534;
  if (chown(node.c_str(), kNobody, kNobody) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(255);
    // A folder above that nobody may pass (a chroot whose root is private)
    // leaves nothing to ask.
    if (access(list[0].path.c_str(), F_OK) != 0) _exit(254);
    int error = 0;
    _exit(HidMayOpen(list[0], &error) ? 0 : error);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  if (WEXITSTATUS(status) == 254) return kCannotAsk;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// The program both reads and writes the adapter: a node that may only be
// read (or only written) may not be opened, and --list says so.
TEST_F(LinuxLayer, MayOpenOnlyWhatMayBeReadAndWritten) {
  const fs::path node = root_ / "dev" / "hidraw3";
  const int owner_may = MayOpenWithPermissions(node, 0600);
  if (owner_may == kCannotAsk) GTEST_SKIP() << "an unprivileged user cannot reach " << root_;
  EXPECT_EQ(owner_may, 0);
  EXPECT_EQ(MayOpenWithPermissions(node, 0400), EACCES);
  EXPECT_EQ(MayOpenWithPermissions(node, 0200), EACCES);
}

// --path names the node, however it is written: doubled slashes, a
// symbolic link, a path relative to the working folder. Another node, or a
// path to nothing, is not it.
TEST_F(LinuxLayer, SamePathIsTheSameNodeHoweverWritten) {
  const fs::path node = root_ / "dev" / "hidraw3";
  ASSERT_EQ(mkfifo((root_ / "dev" / "hidraw4").c_str(), 0600), 0);
  fs::create_symlink(node, root_ / "dmx-adapter");
  const fs::path saved = fs::current_path();
  fs::current_path(root_);
  EXPECT_TRUE(HidSamePath(node.string(), node.string()));
  EXPECT_TRUE(HidSamePath(node.string(), root_.string() + "/dev//hidraw3"));
  EXPECT_TRUE(HidSamePath(node.string(), (root_ / "dmx-adapter").string()));
  EXPECT_TRUE(HidSamePath(node.string(), "dev/hidraw3"));
  EXPECT_TRUE(HidSamePath(node.string(), "./dev/../dev/hidraw3"));
  EXPECT_FALSE(HidSamePath(node.string(), (root_ / "dev" / "hidraw4").string()));
  EXPECT_FALSE(HidSamePath(node.string(), (root_ / "dev" / "hidraw5").string()));
  EXPECT_FALSE(HidSamePath("/nonexistent/a", "/nonexistent/b"));
  EXPECT_TRUE(HidSamePath("/nonexistent/a", "/nonexistent/a"));
  fs::current_path(saved);
}

// Two nodes of one device (the same device number) are the same interface.
TEST_F(LinuxLayer, SamePathComparesTheDeviceOfACharacterNode) {
  const fs::path a = root_ / "dev" / "null-a";
  const fs::path b = root_ / "dev" / "null-b";
  if (mknod(a.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device nodes can be made here: " << std::strerror(errno);
  }
  ASSERT_EQ(mknod(b.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  EXPECT_TRUE(HidSamePath(a.string(), b.string()));
  EXPECT_FALSE(HidSamePath(a.string(), "/dev/zero"));
}

// A read with a time limit waits for a report that comes within it, and
// gives up at the limit when none comes, in milliseconds.
TEST_F(LinuxLayer, TimedReadWaitsForItsLimitInMilliseconds) {
  SetDescriptor(kUnnumbered);
  Open();
  Bytes report(65, 0);
  std::size_t delivered = 0;
  using Clock = std::chrono::steady_clock;
  const auto ms_since = [](Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };

  auto start = Clock::now();
  EXPECT_EQ(HidReadReportWithin(device_, report, &delivered, 200), HidWait::kTimedOut);
  EXPECT_GE(ms_since(start), 190);
  EXPECT_LT(ms_since(start), 1500);
  EXPECT_EQ(delivered, 0u);

  start = Clock::now();
  std::thread device([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Bytes data(64, 0x42);
    (void)!write(peer_, data.data(), data.size());
  });
  const HidWait got = HidReadReportWithin(device_, report, &delivered, 2000);
  const auto took = ms_since(start);
  device.join();
  EXPECT_EQ(got, HidWait::kReport);
  EXPECT_EQ(delivered, 65u);
  EXPECT_GE(took, 250);
  EXPECT_LT(took, 2000);
}

// A waiting program asks whether the nodes may have changed before it lists
// them: a hidraw node made, given other permissions (as udev does once the
// kernel made it) or removed says yes, once; other files say nothing.
TEST_F(LinuxLayer, ChangesOfHidrawNodesAreNoticed) {
  const fs::path dev = root_ / "dev";
  EXPECT_TRUE(HidInterfacesMayHaveChanged()) << "the first call";
  EXPECT_FALSE(HidInterfacesMayHaveChanged()) << "nothing changed";
  std::ofstream(dev / "tty9") << "";
  EXPECT_FALSE(HidInterfacesMayHaveChanged()) << "not a hidraw node";
  ASSERT_EQ(mkfifo((dev / "hidraw4").c_str(), 0600), 0);
  EXPECT_TRUE(HidInterfacesMayHaveChanged()) << "a node made";
  EXPECT_FALSE(HidInterfacesMayHaveChanged()) << "said once";
  ASSERT_EQ(chmod((dev / "hidraw4").c_str(), 0660), 0);
  EXPECT_TRUE(HidInterfacesMayHaveChanged()) << "its permissions changed";
  fs::remove(dev / "hidraw4");
  EXPECT_TRUE(HidInterfacesMayHaveChanged()) << "a node removed";
  EXPECT_FALSE(HidInterfacesMayHaveChanged());
}

// A device that went away: a write's ENODEV says so; after a read's EIO,
// the node hung up says so (a pseudo-terminal whose other side closed
// stands in for a hidraw node whose device was removed), and a node still
// there does not.
TEST_F(LinuxLayer, GoneIsAFailedWriteOrAHungUpNode) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string terminal = ttyname(slave);
  close(slave);
  fs::remove(root_ / "dev" / "hidraw3");
  fs::create_symlink(terminal, root_ / "dev" / "hidraw3");
  HidInterface node;
  node.path = (root_ / "dev" / "hidraw3").string();
  int error = 0;
  device_ = HidOpen(node, &error);
  ASSERT_NE(device_, nullptr) << error;
  EXPECT_TRUE(HidDeviceGone(device_, ENODEV));
  EXPECT_FALSE(HidDeviceGone(device_, EIO)) << "still there";
  close(master);
  EXPECT_TRUE(HidDeviceGone(device_, EIO)) << "hung up";
}

// A program with nothing else to wait for sleeps in HidWaitForChange: to its
// limit while nothing changes, and no longer than it takes a hidraw node to
// appear.
TEST_F(LinuxLayer, WaitForChangeWakesWhenANodeAppears) {
  EXPECT_TRUE(HidInterfacesMayHaveChanged()) << "the first call";
  auto start = std::chrono::steady_clock::now();
  HidWaitForChange(300);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  std::thread plug([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    mkfifo((root_ / "dev" / "hidraw4").c_str(), 0600);
  });
  start = std::chrono::steady_clock::now();
  HidWaitForChange(10000);
  const auto waited = std::chrono::steady_clock::now() - start;
  plug.join();
  EXPECT_LT(waited, std::chrono::milliseconds(5000)) << "slept through the node's arrival";
  EXPECT_TRUE(HidInterfacesMayHaveChanged());
}

}  // namespace
