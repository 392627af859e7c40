// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The HID layer of the demo build: simulated adapters instead of a platform.
// Its enumeration shows an interface that cannot be opened, a device of the
// adapter's vendor with another product, then the adapter, so discovery has
// something to pass over on every run, and last a second adapter with
// another serial number, which only --serial or --path reaches. An adapter
// unplugged by ~replug or ~spare comes back at another path (as a hidraw
// node gets another number); the spare that ~spare plugs in is listed
// before it.
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "adapter_model.h"
#include "hid.h"

namespace {

enum class SimKind { kLocked, kOtherProduct, kAdapter };

struct SimInterface {
  const char* path;
  SimKind kind;
  std::uint16_t vendor_id;
  std::uint16_t product_id;
  const char* serial;
  const char* product;
  const char* location;
  int model;  // which of g_models answers it (adapters only)
};

constexpr int kSpareModel = 2;

constexpr SimInterface kInterfaces[] = {
    {"sim:locked-keyboard", SimKind::kLocked, 0x046D, 0xC31C, "", "Keyboard (simulated)",
     "sim-usb-1", 0},
    {"sim:other-product", SimKind::kOtherProduct, 0x0F48, 0x4202, "SIM-0100",
     "Other product (simulated)", "sim-usb-2", 0},
    {"sim:dmx-spare", SimKind::kAdapter, 0x0F48, 0x4201, "SIM-0003", "DMX USB adapter (simulated)",
     "sim-usb-5", kSpareModel},
    {"sim:dmx-adapter", SimKind::kAdapter, 0x0F48, 0x4201, "SIM-0001",
     "DMX USB adapter (simulated)", "sim-usb-3", 0},
    {"sim:dmx-adapter-2", SimKind::kAdapter, 0x0F48, 0x4201, "SIM-0002",
     "DMX USB adapter (simulated)", "sim-usb-4", 1},
};

// One model for each simulated adapter, and when each took its last command.
AdapterModel g_models[3] = {
    {}, {{}, false, kSecondModelIdentification}, {{}, false, kSpareModelIdentification}};
std::chrono::steady_clock::time_point g_command_taken[3];
// How often each adapter has been plugged back in, and when an unplugged one
// comes back.
int g_generation[3] = {};
std::chrono::steady_clock::time_point g_back_at[3];
bool g_spare_plugged_in = false;

// For trying a script's failure paths without hardware, the environment
// variable DMX_TERMINAL_SIM_FAULT makes the demo find no adapter
// ("no-adapter"), find the adapters only a while after it started
// ("adapter-later", to try --reconnect), or fail every read ("read-fails").
bool FaultAsked(const char* fault) {
  const char* asked = std::getenv("DMX_TERMINAL_SIM_FAULT");
  return asked != nullptr && std::strcmp(asked, fault) == 0;
}

// A fault the demo does not know is a mistake in how it was started, said
// before anything else, as a usage error: not silently a normal run.
const bool g_fault_known = [] {
  const char* asked = std::getenv("DMX_TERMINAL_SIM_FAULT");
  if (asked == nullptr || *asked == '\0' || FaultAsked("no-adapter") ||
      FaultAsked("adapter-later") || FaultAsked("read-fails")) {
    return true;
  }
  std::fprintf(stderr,
               "dmx-terminal: DMX_TERMINAL_SIM_FAULT=%s is no fault of the demo's: it takes "
               "no-adapter, adapter-later or read-fails\n",
               asked);
  std::exit(64);
}();

// Whether an adapter is plugged in now; one away for long enough is
// plugged back in here.
bool Present(const SimInterface& sim) {
  if (sim.kind != SimKind::kAdapter) return true;
  if (FaultAsked("no-adapter")) return false;
  const auto now = std::chrono::steady_clock::now();
  static const auto started = now;
  if (FaultAsked("adapter-later") && now - started < std::chrono::milliseconds(kModelAwayMs)) {
    return false;
  }
  if (sim.model == kSpareModel) return g_spare_plugged_in;
  AdapterModel& model = g_models[sim.model];
  if (!model.unplugged) return true;
  if (model.away_ms == 0 || now < g_back_at[sim.model]) return false;
  ModelPlugBackIn(model);
  ++g_generation[sim.model];
  return true;
}

// Where an interface is now: an adapter plugged back in is at another path.
std::string PathOf(const SimInterface& sim) {
  const int generation = sim.kind == SimKind::kAdapter ? g_generation[sim.model] : 0;
  if (generation == 0) return sim.path;
  char path[64];
  std::snprintf(path, sizeof path, "%s@%d", sim.path, generation);
  return path;
}

const SimInterface* Find(const std::string& path) {
  for (const SimInterface& sim : kInterfaces) {
    if (path == PathOf(sim) && Present(sim)) return &sim;
  }
  return nullptr;
}

void SleepMs(int ms) {
#ifdef _WIN32
  Sleep(static_cast<DWORD>(ms));
#else
  timespec wait{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
#endif
}

// An adapter that stopped answering keeps a reader without a time limit
// waiting, until the user ends the program.
[[noreturn]] void WaitForever() {
  for (;;) {
#ifdef _WIN32
    Sleep(INFINITE);
#else
    pause();
#endif
  }
}

}  // namespace

struct HidDevice {
  const SimInterface* sim;
  AdapterModel* model;
  int generation;  // of the adapter when it was opened
};

namespace {

// An adapter unplugged since it was opened: gone, even once it is back.
bool Unplugged(const HidDevice* device) {
  return device->sim->kind == SimKind::kAdapter &&
         (device->model->unplugged || device->generation != g_generation[device->sim->model]);
}

}  // namespace

std::vector<HidInterface> HidListInterfaces() {
  std::vector<HidInterface> list;
  // Identifiers are known only once opened or described, as on Windows.
  for (const SimInterface& sim : kInterfaces) {
    if (Present(sim)) list.push_back({PathOf(sim), false, 0, 0, "", "", ""});
  }
  return list;
}

HidDevice* HidOpen(const HidInterface& iface, int* error) {
  const SimInterface* sim = Find(iface.path);
  if (sim == nullptr) {
    *error = ENOENT;
    return nullptr;
  }
  if (sim->kind == SimKind::kLocked) {
    *error = EACCES;
    return nullptr;
  }
  auto* device = new (std::nothrow) HidDevice{sim, &g_models[sim->model], g_generation[sim->model]};
  if (device == nullptr) *error = ENOMEM;
  return device;
}

void HidClose(HidDevice* device) { delete device; }

bool HidDescribe(HidInterface* iface, int* error) {
  const SimInterface* sim = Find(iface->path);
  if (sim == nullptr) {
    *error = ENOENT;
    return false;
  }
  iface->identified = true;
  iface->vendor_id = sim->vendor_id;
  iface->product_id = sim->product_id;
  iface->serial = sim->serial;
  iface->product = sim->product;
  iface->location = sim->location;
  return true;
}

// The demo's paths name no identifiers.
bool HidNamesOtherDevice(const HidInterface&, std::uint16_t, std::uint16_t) { return false; }

bool HidMayOpen(const HidInterface& iface, int* error) {
  const SimInterface* sim = Find(iface.path);
  if (sim != nullptr && sim->kind != SimKind::kLocked) return true;
  *error = sim == nullptr ? ENOENT : EACCES;
  return false;
}

void HidEnableTimedReads() {}

bool HidGetAttributes(HidDevice* device, std::uint16_t* vendor_id, std::uint16_t* product_id) {
  *vendor_id = device->sim->vendor_id;
  *product_id = device->sim->product_id;
  return true;
}

bool HidGetCaps(HidDevice* device, HidCaps* caps) {
  if (device->sim->kind != SimKind::kAdapter) return false;
  caps->InputReportByteLength = kModelReportLength;
  caps->OutputReportByteLength = kModelReportLength;
  return true;
}

bool HidWriteReport(HidDevice* device, std::span<const std::uint8_t> report) {
  if (device->sim->kind != SimKind::kAdapter || Unplugged(device) ||
      !ModelTakeCommand(*device->model, report)) {
    errno = ENODEV;
    return false;
  }
  const int index = device->sim->model;
  g_command_taken[index] = std::chrono::steady_clock::now();
  if (device->model->unplugged) {
    g_back_at[index] = g_command_taken[index] + std::chrono::milliseconds(device->model->away_ms);
    if (device->model->spare_arrives) g_spare_plugged_in = true;
  }
  return true;
}

bool HidDeviceGone(HidDevice* device, int) { return Unplugged(device); }

bool HidWriteReportWithin(HidDevice* device, std::span<const std::uint8_t> report, int) {
  return HidWriteReport(device, report);
}

bool HidSamePath(const std::string& a, const std::string& b) { return a == b; }

namespace {

HidWait ReadFromModel(HidDevice* device, std::span<std::uint8_t> report, std::size_t* delivered,
                      int timeout_ms) {
  *delivered = 0;
  if (device->sim->kind != SimKind::kAdapter || FaultAsked("read-fails") || Unplugged(device)) {
    errno = EIO;
    return HidWait::kFailed;
  }
  // A report held back arrives at its time: waited for, or not within the
  // time limit, when it stays for a later read.
  const int delay_ms = ModelNextDelayMs(*device->model);
  if (delay_ms > 0) {
    const auto arrives = g_command_taken[device->sim->model] + std::chrono::milliseconds(delay_ms);
    const long long wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                               arrives - std::chrono::steady_clock::now())
                               .count();
    if (wait > 0 && timeout_ms >= 0 && wait > timeout_ms) {
      SleepMs(timeout_ms);
      return HidWait::kTimedOut;
    }
    if (wait > 0) SleepMs(static_cast<int>(wait));
  }
  const ModelEvent event = ModelNextEvent(*device->model);
  if (event.kind == ModelEvent::kSilent) {
    // An adapter that stopped answering: nothing arrives.
    if (timeout_ms < 0) WaitForever();
    SleepMs(timeout_ms);
    return HidWait::kTimedOut;
  }
  if (event.kind == ModelEvent::kReadFails) {
    errno = EIO;
    return HidWait::kFailed;
  }
  if (event.kind == ModelEvent::kReadsNothing) return HidWait::kReport;
  const std::size_t count = std::min(event.report.size(), report.size());
  std::memcpy(report.data(), event.report.data(), count);
  *delivered = count;
  return HidWait::kReport;
}

}  // namespace

bool HidReadReport(HidDevice* device, std::span<std::uint8_t> report, std::size_t* delivered) {
  return ReadFromModel(device, report, delivered, -1) == HidWait::kReport;
}

HidWait HidReadReportWithin(HidDevice* device, std::span<std::uint8_t> report,
                            std::size_t* delivered, int timeout_ms) {
  return ReadFromModel(device, report, delivered, timeout_ms < 0 ? 0 : timeout_ms);
}

// The demo's adapters come and go by the clock.
int HidDeviceDescriptor(HidDevice*) { return -1; }

int HidChangeDescriptor() { return -1; }

bool HidInterfacesMayHaveChanged() { return true; }

void HidWaitForChange(int timeout_ms) { SleepMs(std::clamp(timeout_ms, 0, kHidArrivalPollMs)); }

int HidLastError() { return errno; }

std::string HidErrorText(int error) { return std::strerror(error); }

// The model queues a whole reply.
bool HidEnlargeInputQueue(HidDevice*) { return true; }

// The demo's adapters live in their program: no other program shares them.
HidHold HidHoldDevice(HidDevice*, int) { return HidHold::kHeld; }

void HidReleaseDevice(HidDevice*) {}

// The model itself replaces what it still had to send with the answer to
// each command.
void HidDropQueuedReports(HidDevice*) {}
