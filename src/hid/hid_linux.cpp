// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The HID layer on Linux, through the kernel's hidraw interface.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "descriptor_above_standard.h"
#include "hid.h"
#include "hidraw_io.h"
#include "hidraw_paths.h"
#include "hidraw_sysfs.h"
#include "report_descriptor.h"
#include "tty_notice.h"

namespace {

// The kernel caps report descriptors at 4096 bytes (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t kMaxDescriptorSize = 4096;

// The part after the last slash, or the whole path when it has none: "/dev/hidraw3" gives
// "hidraw3", the name that open uses to find the node's sysfs folder.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

HidrawPaths g_hidraw_paths;

// One open node. It owns fd until HidClose. Until HidGetCaps succeeds, numbered stays false, so
// reads treat every report as unnumbered.
struct HidDevice {
  int fd = -1;
  std::string descriptor_path;
  bool numbered = false;  // known once HidGetCaps has parsed the descriptor
};

// The list follows ListHidrawEntries, sorted by hidraw number. Identifiers come from sysfs without
// opening anything, so an entry whose uevent could not be read is listed with identified false.
std::vector<HidInterface> HidListInterfaces() {
  std::vector<HidInterface> interfaces;
  for (const HidrawEntry& entry : ListHidrawEntries(g_hidraw_paths.class_dir, g_hidraw_paths.dev_dir)) {
    interfaces.push_back({entry.node, entry.identified, entry.vendor_id, entry.product_id});
  }
  return interfaces;
}

// The node must have the same name as its sysfs entry. With the default paths, "/dev/hidraw3"
// gives "/sys/class/hidraw/hidraw3/device/report_descriptor". If the allocation fails, the
// descriptor is closed again and *error is ENOMEM. Otherwise *error is the errno of the open.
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

// A null device is ignored. After this call the pointer must not be used.
void HidClose(HidDevice* device) {
  if (device == nullptr) return;
  close(device->fd);
  delete device;
}

// The kernel stores vendor and product in signed 16-bit fields. The cast gives back the unsigned
// identifier, so -32634 becomes 0x8086.
bool HidGetAttributes(HidDevice* device, std::uint16_t* vendor_id, std::uint16_t* product_id) {
  hidraw_devinfo info{};
  if (ioctl(device->fd, HIDIOCGRAWINFO, &info) < 0) return false;
  *vendor_id = static_cast<std::uint16_t>(info.vendor);
  *product_id = static_cast<std::uint16_t>(info.product);
  return true;
}

// The report lengths come from parsing the sysfs report descriptor, which is read whole up to the
// kernel's cap. Whether the device numbers its reports is stored here, and HidReadReport then
// relies on it. On any failure, neither caps nor numbered is changed.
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

// Correct only after HidGetCaps has set numbered; before that, a numbered device's ID byte would
// be shifted to offset 1.
bool HidReadReport(HidDevice* device, std::span<std::uint8_t> report, std::size_t* delivered) {
  return ReadHidrawReport(device->fd, device->numbered, report, delivered);
}

void HidShowErrorNotice(const char* text, const char* caption) { ShowTtyNotice(text, caption); }

std::string HidTakeTypedAhead() { return TakeTtyTypedAhead(); }

// hidraw keeps a fixed queue of 64 reports for each reader.
bool HidEnlargeInputQueue(HidDevice*) { return false; }

// error is the errno that HidOpen left in *error.
void HidShowOpenFailure(const HidInterface& iface, int error) {
  // Only a refused permission is the udev rule's to mend; a node missing
  // from /dev (a container) or an adapter unplugged meanwhile is not.
  if (error == EACCES || error == EPERM) {
    std::fprintf(stderr,
                 "dmx-terminal: cannot open %s: %s; to grant access install the udev rule "
                 "70-dmx-terminal.rules (the Debian package or cmake --install does), then replug "
                 "the adapter\n",
                 iface.path.c_str(), std::strerror(error));
  } else {
    std::fprintf(stderr, "dmx-terminal: cannot open %s: %s\n", iface.path.c_str(),
                 std::strerror(error));
  }
}
