// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The HID layer of the benchmark: the Linux layer's hidraw framing over a
// descriptor that the benchmark sets (one end of a socket pair) instead of a
// node found in sysfs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench_hid.h"
#include "hid.h"
#include "hidraw_io.h"

int g_bench_fd = -1;

struct HidDevice {
  int fd;
};

std::vector<HidInterface> HidListInterfaces() {
  HidInterface bench;
  bench.path = "bench";
  bench.identified = true;
  bench.vendor_id = 0x0F48;
  bench.product_id = 0x4201;
  return {bench};
}

HidDevice* HidOpen(const HidInterface&, int*) { return new HidDevice{g_bench_fd}; }

void HidClose(HidDevice* device) { delete device; }

bool HidGetAttributes(HidDevice*, std::uint16_t* vendor_id, std::uint16_t* product_id) {
  *vendor_id = 0x0F48;
  *product_id = 0x4201;
  return true;
}

bool HidGetCaps(HidDevice*, HidCaps* caps) {
  *caps = {65, 65};
  return true;
}

bool HidWriteReport(HidDevice* device, std::span<const std::uint8_t> report) {
  return WriteHidrawReport(device->fd, report);
}

bool HidWriteReportWithin(HidDevice* device, std::span<const std::uint8_t> report, int) {
  return HidWriteReport(device, report);
}

bool HidSamePath(const std::string& a, const std::string& b) { return a == b; }

bool HidReadReport(HidDevice* device, std::span<std::uint8_t> report, std::size_t* delivered) {
  return ReadHidrawReport(device->fd, false, report, delivered);
}

bool HidEnlargeInputQueue(HidDevice*) { return true; }
// The Linux layer's hold and drop, on the socket: what they cost is measured.
HidHold HidHoldDevice(HidDevice* device, int wait_ms) {
  return HoldHidrawNode(device->fd, wait_ms) ? HidHold::kHeld : HidHold::kBusy;
}
void HidReleaseDevice(HidDevice* device) { ReleaseHidrawNode(device->fd); }
void HidDropQueuedReports(HidDevice* device) { DropQueuedHidrawReports(device->fd); }
bool HidDescribe(HidInterface*, int*) { return true; }
bool HidNamesOtherDevice(const HidInterface&, std::uint16_t, std::uint16_t) { return false; }
bool HidMayOpen(const HidInterface&, int*) { return true; }
void HidEnableTimedReads() {}
HidWait HidReadReportWithin(HidDevice* device, std::span<std::uint8_t> report,
                            std::size_t* delivered, int) {
  return HidReadReport(device, report, delivered) ? HidWait::kReport : HidWait::kFailed;
}
bool HidDeviceGone(HidDevice*, int) { return false; }
void HidWaitForChange(int timeout_ms) {
  std::this_thread::sleep_for(
      std::chrono::milliseconds(std::clamp(timeout_ms, 0, kHidArrivalPollMs)));
}

int HidDeviceDescriptor(HidDevice*) { return -1; }

int HidChangeDescriptor() { return -1; }

bool HidInterfacesMayHaveChanged() { return true; }
int HidLastError() { return 0; }
std::string HidErrorText(int) { return {}; }
