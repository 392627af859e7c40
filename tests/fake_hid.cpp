// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "fake_hid.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "adapter_link.h"
#include "adapter_messages.h"
#include "fake_notice.h"

// The single fake layer that every function below reads its script from and records into.
// ResetFakeHidAndAdapter replaces it whole between tests.
FakeHid g_fake_hid;

// A fake handle holds only its interface's index in g_fake_hid.interfaces, so interfaces must not
// be removed or reordered while a handle lives.
struct HidDevice {
  std::size_t index;
};

void ResetFakeHidAndAdapter() {
  // Deleted before g_adapter is replaced, because that would drop the only pointer to it. It
  // bypasses HidClose, so closed and live_devices record nothing. Deleting a null handle does
  // nothing.
  delete g_adapter.handle;
  g_fake_hid = FakeHid{};
  g_adapter = AdapterState{};
  g_fake_notice = FakeNotice{};
  // Forgets a line an answer of an earlier test left unfinished, printing
  // nothing: each test starts at the start of a line, whatever ran before.
  g_adapter_messages.errors_in_a_file_of_their_own = [] { return true; };
  EndUnfinishedLine();
  ConnectAdapterMessages();
}

FakeInterface MakeInterface(std::string path, std::uint16_t vendor_id, std::uint16_t product_id,
                            bool identified_before_open) {
  FakeInterface fake;
  fake.iface.path = std::move(path);
  fake.iface.identified = identified_before_open;
  // The listed interface carries identifiers only when identified before open. fake.vendor_id and
  // fake.product_id are always set, and HidGetAttributes and HidDescribe give those.
  if (identified_before_open) {
    fake.iface.vendor_id = vendor_id;
    fake.iface.product_id = product_id;
  }
  fake.vendor_id = vendor_id;
  fake.product_id = product_id;
  return fake;
}

std::vector<std::uint8_t> ReplyReport(std::string_view text, std::size_t length, int count) {
  // The buffer is sized to fit the text before the resize to length, so memcpy stays in bounds
  // while a short length still cuts the text. For example, "OK" with length 4 builds 00 00 02 'O'
  // 'K' and keeps 00 00 02 'O'.
  std::vector<std::uint8_t> report(std::max(length, text.size() + 3), 0);
  // A count of 0 or more replaces the text length. The cast keeps it modulo 256, so 300 gives 44.
  report[2] = static_cast<std::uint8_t>(count >= 0 ? count : static_cast<int>(text.size()));
  std::memcpy(report.data() + 3, text.data(), text.size());
  report.resize(length);
  return report;
}

void ConnectByHand(std::uint16_t input_length, std::uint16_t output_length) {
  g_fake_hid.interfaces.push_back(MakeInterface("fake-adapter", 0x0F48, 0x4201));
  int error = 0;
  // Opening through HidOpen records the open in opened and live_devices like any other. The error
  // goes unchecked because a fresh MakeInterface is openable with no refused opens.
  g_adapter.handle = HidOpen(g_fake_hid.interfaces.back().iface, &error);
  g_adapter.connected = true;
  g_adapter.caps = HidCaps{input_length, output_length};
  g_adapter.output_report_length = output_length;
  g_adapter.input_report.assign(input_length + 1u, 0);
  g_adapter.output_report.assign(output_length + 1u, 0);
}

namespace {

// Set only when a write or read fails. Neither a later success nor ResetFakeHidAndAdapter clears
// it, so HidLastError gives the code of the latest failure.
int g_last_error = 0;

// The fake interface at this path; nullptr when there is none.
const FakeInterface* FindFake(const std::string& path) {
  // If two interfaces share a path, the first in the vector is found.
  for (const FakeInterface& fake : g_fake_hid.interfaces) {
    if (fake.iface.path == path) return &fake;
  }
  return nullptr;
}

}  // namespace

std::vector<HidInterface> HidListInterfaces() {
  ++g_fake_hid.list_calls;
  std::vector<HidInterface> list;
  // The list holds copies, so HidDescribe on a listed interface leaves the fake's own iface
  // unchanged.
  for (const FakeInterface& fake : g_fake_hid.interfaces) list.push_back(fake.iface);
  return list;
}

HidDevice* HidOpen(const HidInterface& iface, int* error) {
  const FakeInterface* fake = FindFake(iface.path);
  if (fake == nullptr) {
    *error = 2;  // ENOENT
    return nullptr;
  }
  // An unopenable interface refuses every open. Otherwise each refused open uses up one of
  // refused_opens: with 2, the first two opens fail with open_error and the third succeeds.
  if (!fake->openable || fake->refused_opens > 0) {
    if (fake->refused_opens > 0)
      --g_fake_hid.interfaces[fake - g_fake_hid.interfaces.data()].refused_opens;
    *error = fake->open_error;
    return nullptr;
  }
  g_fake_hid.opened.push_back(iface.path);
  ++g_fake_hid.live_devices;
  // The caller owns the new handle and must pass it to HidClose, which deletes it.
  return new HidDevice{static_cast<std::size_t>(fake - g_fake_hid.interfaces.data())};
}

void HidClose(HidDevice* device) {
  g_fake_hid.closed.push_back(g_fake_hid.interfaces[device->index].iface.path);
  --g_fake_hid.live_devices;
  delete device;
}

bool HidGetAttributes(HidDevice* device, std::uint16_t* vendor_id, std::uint16_t* product_id) {
  const FakeInterface& fake = g_fake_hid.interfaces[device->index];
  if (!fake.attributes_readable) {
    // A failing platform call may still have written identifiers, even
    // matching ones: only the result may be trusted.
    *vendor_id = fake.vendor_id;
    *product_id = fake.product_id;
    return false;
  }
  *vendor_id = fake.vendor_id;
  *product_id = fake.product_id;
  return true;
}

bool HidGetCaps(HidDevice* device, HidCaps* caps) {
  const FakeInterface& fake = g_fake_hid.interfaces[device->index];
  if (!fake.caps_readable) return false;
  *caps = fake.caps;
  return true;
}

bool HidEnlargeInputQueue(HidDevice* device) {
  // Recorded on every call, whatever input_queue_grows answers.
  g_fake_hid.queues_enlarged.push_back(g_fake_hid.interfaces[device->index].iface.path);
  return g_fake_hid.input_queue_grows;
}

bool HidWriteReport(HidDevice*, std::span<const std::uint8_t> report) {
  g_fake_hid.events.push_back("write");
  // failing_write is compared with the size of writes before this write is appended, so it names
  // this write's index: 1 fails the second write. Failing writes are recorded too.
  const bool succeeds = g_fake_hid.write_succeeds &&
                        g_fake_hid.failing_write != static_cast<int>(g_fake_hid.writes.size());
  g_fake_hid.writes.emplace_back(report.begin(), report.end());
  if (!succeeds) g_last_error = g_fake_hid.write_error;
  return succeeds;
}

bool HidWriteReportWithin(HidDevice* device, std::span<const std::uint8_t> report, int timeout_ms) {
  // The delay is never compared with timeout_ms. The write always happens after the full
  // write_delay_ms.
  g_fake_hid.write_limits.push_back(timeout_ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(g_fake_hid.write_delay_ms));
  return HidWriteReport(device, report);
}

bool HidSamePath(const std::string& a, const std::string& b) { return a == b; }

namespace {

HidWait FakeReadReport(std::span<std::uint8_t> report, std::size_t* delivered, int limit) {
  ++g_fake_hid.read_calls;
  g_fake_hid.read_limits.push_back(limit);
  g_fake_hid.events.push_back("read");
  *delivered = 0;
  // Answers queued from the other program are read before any scripted read, and each takes one
  // call. An answer longer than the report is cut to fit.
  if (!g_fake_hid.queued.empty()) {
    const std::vector<std::uint8_t> copy = std::move(g_fake_hid.queued.front());
    g_fake_hid.queued.pop_front();
    *delivered = std::min(copy.size(), report.size());
    std::copy_n(copy.begin(), *delivered, report.begin());
    return HidWait::kReport;
  }
  // An empty script fails on every call, and a kFail entry fails once and is consumed. Both set
  // read_error as the last error.
  if (g_fake_hid.reads.empty() || g_fake_hid.reads.front().kind == FakeRead::kFail) {
    g_last_error = g_fake_hid.read_error;
    if (!g_fake_hid.reads.empty()) g_fake_hid.reads.pop_front();
    return HidWait::kFailed;
  }
  FakeRead next = std::move(g_fake_hid.reads.front());
  g_fake_hid.reads.pop_front();
  // A kNothing read succeeds with delivered left at 0.
  if (next.kind == FakeRead::kNothing) return HidWait::kReport;
  // Nothing arrives: a read with a time limit ends at it; one without
  // would wait for ever, which a test must not ask for.
  if (next.kind == FakeRead::kSilent) return limit >= 0 ? HidWait::kTimedOut : HidWait::kFailed;
  // With delay_ms 50 and limit 20, the read sleeps 20 ms and times out, and the scripted report is
  // consumed unseen. With limit -1 it sleeps 50 ms and delivers.
  if (next.delay_ms > 0) {
    const bool in_time = limit < 0 || next.delay_ms <= limit;
    std::this_thread::sleep_for(std::chrono::milliseconds(in_time ? next.delay_ms : limit));
    if (!in_time) return HidWait::kTimedOut;
  }
  // Like a real device, never more than the report length.
  const std::size_t count = std::min(next.bytes.size(), report.size());
  std::copy_n(next.bytes.begin(), count, report.begin());
  *delivered = count;
  return HidWait::kReport;
}

}  // namespace

bool HidReadReport(HidDevice*, std::span<std::uint8_t> report, std::size_t* delivered) {
  // -1 means no limit, so a kSilent entry fails here instead of timing out.
  return FakeReadReport(report, delivered, -1) == HidWait::kReport;
}

HidWait HidReadReportWithin(HidDevice*, std::span<std::uint8_t> report, std::size_t* delivered,
                            int timeout_ms) {
  return FakeReadReport(report, delivered, timeout_ms);
}

bool HidDescribe(HidInterface* iface, int* error) {
  // Recorded before lookup, so attempts on unknown paths appear too. On success only the caller's
  // interface is filled in.
  g_fake_hid.described.push_back(iface->path);
  const FakeInterface* fake = FindFake(iface->path);
  if (fake == nullptr || !fake->describable) {
    *error = fake == nullptr ? 2 : fake->describe_error;  // ENOENT
    return false;
  }
  iface->identified = true;
  iface->vendor_id = fake->vendor_id;
  iface->product_id = fake->product_id;
  iface->serial = fake->serial;
  return true;
}

bool HidNamesOtherDevice(const HidInterface& iface, std::uint16_t vendor_id,
                         std::uint16_t product_id) {
  // An unidentified interface is never taken for another device.
  return iface.identified && (iface.vendor_id != vendor_id || iface.product_id != product_id);
}

bool HidMayOpen(const HidInterface& iface, int* error) {
  const FakeInterface* fake = FindFake(iface.path);
  // An unknown path is refused with EACCES as well.
  if (fake != nullptr && fake->may_open) return true;
  *error = 13;  // EACCES
  return false;
}

void HidEnableTimedReads() {}

bool HidDeviceGone(HidDevice*, int) { return g_fake_hid.device_gone; }

void HidWaitForChange(int timeout_ms) {
  // This only sleeps: a negative timeout does not sleep, and anything above kHidArrivalPollMs is
  // cut to it.
  std::this_thread::sleep_for(
      std::chrono::milliseconds(std::clamp(timeout_ms, 0, kHidArrivalPollMs)));
}

int HidDeviceDescriptor(HidDevice*) { return -1; }

HidHold HidHoldDevice(HidDevice*, int wait_ms) {
  g_fake_hid.hold_waits.push_back(wait_ms);
  const auto now = std::chrono::steady_clock::now();
  // The first call fixes the moment the other program lets go, held_by_other_ms after it.
  // hold_waits only grows, so later calls, even after a release, measure against that same moment.
  if (g_fake_hid.hold_waits.size() == 1) {
    g_fake_hid.other_lets_go = now + std::chrono::milliseconds(g_fake_hid.held_by_other_ms);
  }
  const auto left =
      std::max(g_fake_hid.other_lets_go - now, std::chrono::steady_clock::duration::zero());
  // With held_by_other_ms 100, a first call with wait 30 sleeps 30 ms and is busy. A call with
  // wait -1 at that point sleeps the remaining 70 ms and holds. When the time left equals the
  // wait, the device is held.
  if (wait_ms >= 0 && left > std::chrono::milliseconds(wait_ms)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    g_fake_hid.events.push_back("busy");
    return HidHold::kBusy;
  }
  std::this_thread::sleep_for(left);
  g_fake_hid.held = true;
  g_fake_hid.events.push_back("hold");
  return HidHold::kHeld;
}

void HidReleaseDevice(HidDevice*) {
  // held is cleared whether or not it was set.
  g_fake_hid.held = false;
  g_fake_hid.events.push_back("release");
}

void HidDropQueuedReports(HidDevice*) {
  // Drops only the other program's queued answers, not scripted reads.
  g_fake_hid.queued.clear();
  g_fake_hid.events.push_back("drop");
}

int HidChangeDescriptor() { return g_fake_hid.change_descriptor; }

bool HidInterfacesMayHaveChanged() { return g_fake_hid.interfaces_changed; }

int HidLastError() { return g_last_error; }

std::string HidErrorText(int error) { return std::strerror(error); }
