// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The HID layer on Linux, through the kernel's hidraw interface.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "fd_above_standard_streams.h"
#include "hid.h"
#include "hidraw_io.h"
#include "hidraw_paths.h"
#include "hidraw_sysfs.h"
#include "report_descriptor.h"

namespace {

// The kernel caps report descriptors at 4096 bytes (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t kMaxDescriptorSize = 4096;

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

HidrawPaths g_hidraw_paths;

struct HidDevice {
  int fd = -1;
  std::string descriptor_path;
  bool numbered = false;  // known once HidGetCaps has parsed the descriptor
};

std::vector<HidInterface> HidListInterfaces() {
  std::vector<HidInterface> interfaces;
  for (const HidrawEntry& entry :
       ListHidrawEntries(g_hidraw_paths.class_dir, g_hidraw_paths.dev_dir)) {
    interfaces.push_back({entry.node, entry.identified, entry.vendor_id, entry.product_id,
                          entry.serial, entry.product, entry.location});
  }
  return interfaces;
}

HidDevice* HidOpen(const HidInterface& iface, int* error) {
  const int fd = OpenAboveStandardStreams(iface.path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  auto* device = new (std::nothrow) HidDevice;
  if (device == nullptr) {
    close(fd);
    *error = ENOMEM;
    return nullptr;
  }
  device->fd = fd;
  device->descriptor_path =
      g_hidraw_paths.class_dir + "/" + BaseName(iface.path) + "/device/report_descriptor";
  return device;
}

void HidClose(HidDevice* device) {
  if (device == nullptr) return;
  close(device->fd);
  delete device;
}

// Listing has read all there is to know from sysfs.
bool HidDescribe(HidInterface* iface, int* error) {
  if (!iface->identified) *error = ENODEV;
  return iface->identified;
}

bool HidNamesOtherDevice(const HidInterface& iface, std::uint16_t vendor_id,
                         std::uint16_t product_id) {
  return iface.identified && (iface.vendor_id != vendor_id || iface.product_id != product_id);
}

bool HidMayOpen(const HidInterface& iface, int* error) {
  if (access(iface.path.c_str(), R_OK | W_OK) == 0) return true;
  *error = errno;
  return false;
}

// poll() waits on any hidraw node.
void HidEnableTimedReads() {}

HidWait HidReadReportWithin(HidDevice* device, std::span<std::uint8_t> report,
                            std::size_t* delivered, int timeout_ms) {
  *delivered = 0;
  pollfd wait{device->fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&wait, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return HidWait::kTimedOut;
  if (ready < 0) return HidWait::kFailed;
  return HidReadReport(device, report, delivered) ? HidWait::kReport : HidWait::kFailed;
}

HidHold HidHoldDevice(HidDevice* device, int wait_ms) {
  return HoldHidrawNode(device->fd, wait_ms) ? HidHold::kHeld : HidHold::kBusy;
}

void HidReleaseDevice(HidDevice* device) { ReleaseHidrawNode(device->fd); }

void HidDropQueuedReports(HidDevice* device) { DropQueuedHidrawReports(device->fd); }

// hidraw fails a write to a device that is gone with ENODEV, a read with
// EIO, like other read failures; but from then on poll() reports the
// device hung up, which it never does while the device is there.
bool HidDeviceGone(HidDevice* device, int error) {
  if (error == ENODEV) return true;
  pollfd state{device->fd, POLLIN, 0};
  return poll(&state, 1, 0) == 1 && (state.revents & (POLLHUP | POLLERR)) != 0;
}

namespace {

// A watch on the nodes' folder: a node made, removed or given other
// permissions (udev does that a moment after the kernel makes it) is an
// event. Made at the first ask, and again for another folder (tests point
// the layer at trees of their own); -1 without inotify.
int g_node_watch = -1;
bool g_node_watch_made = false;
std::string g_node_watch_folder;

// Whether the watch is to be made: at the first ask, or for another folder.
bool NodeWatchWanted() {
  return !g_node_watch_made || g_node_watch_folder != g_hidraw_paths.dev_dir;
}

void WatchNodes() {
  if (g_node_watch >= 0) close(g_node_watch);
  g_node_watch_made = true;
  g_node_watch_folder = g_hidraw_paths.dev_dir;
  // Above the standard streams, as every descriptor the program makes: one
  // closed at start must stay closed.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  g_node_watch = watch < 0 ? -1 : MoveAboveStandardStreams(watch);
  if (g_node_watch >= 0 && inotify_add_watch(g_node_watch, g_hidraw_paths.dev_dir.c_str(),
                                             IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO) < 0) {
    close(g_node_watch);
    g_node_watch = -1;
  }
}

}  // namespace

// Without inotify every call says yes.
bool HidInterfacesMayHaveChanged() {
  if (NodeWatchWanted()) {
    WatchNodes();
    return true;
  }
  const int watch = g_node_watch;
  if (watch < 0) return true;
  bool changed = false;
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t got = read(watch, events, sizeof events);
    if (got <= 0) return changed || (got < 0 && errno != EAGAIN && errno != EINTR);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      // Only hidraw nodes matter; an overflowed queue may have lost one.
      if ((event->mask & IN_Q_OVERFLOW) != 0 ||
          (event->len > 0 && std::strncmp(event->name, "hidraw", 6) == 0)) {
        changed = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void HidWaitForChange(int timeout_ms) {
  if (NodeWatchWanted()) WatchNodes();
  if (g_node_watch < 0) timeout_ms = std::min(timeout_ms, kHidArrivalPollMs);
  pollfd watch{g_node_watch, POLLIN, 0};
  // Without a watch, poll() on a negative descriptor only waits.
  poll(&watch, 1, std::max(timeout_ms, 0));
}

int HidDeviceDescriptor(HidDevice* device) { return device == nullptr ? -1 : device->fd; }

int HidChangeDescriptor() {
  if (NodeWatchWanted()) WatchNodes();
  return g_node_watch;
}

int HidLastError() { return errno; }

std::string HidErrorText(int error) { return std::strerror(error); }

bool HidGetAttributes(HidDevice* device, std::uint16_t* vendor_id, std::uint16_t* product_id) {
  hidraw_devinfo info{};
  if (ioctl(device->fd, HIDIOCGRAWINFO, &info) < 0) return false;
  *vendor_id = static_cast<std::uint16_t>(info.vendor);
  *product_id = static_cast<std::uint16_t>(info.product);
  return true;
}

bool HidGetCaps(HidDevice* device, HidCaps* caps) {
  std::string descriptor;
  if (!ReadSmallFile(device->descriptor_path, kMaxDescriptorSize, &descriptor)) return false;
  ReportLengths lengths;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(descriptor.data());
  if (!ParseReportLengths({bytes, descriptor.size()}, &lengths)) return false;
  device->numbered = lengths.numbered;
  caps->InputReportByteLength = lengths.input;
  caps->OutputReportByteLength = lengths.output;
  return true;
}

bool HidWriteReport(HidDevice* device, std::span<const std::uint8_t> report) {
  return WriteHidrawReport(device->fd, report);
}

// hidraw ends a write itself: the kernel gives up on a device that does not
// take a report.
bool HidWriteReportWithin(HidDevice* device, std::span<const std::uint8_t> report, int) {
  return WriteHidrawReport(device->fd, report);
}

bool HidSamePath(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return a == b;
  if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) return first.st_rdev == second.st_rdev;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool HidReadReport(HidDevice* device, std::span<std::uint8_t> report, std::size_t* delivered) {
  return ReadHidrawReport(device->fd, device->numbered, report, delivered);
}

// hidraw keeps a fixed queue of 64 reports for each reader.
bool HidEnlargeInputQueue(HidDevice*) { return false; }
