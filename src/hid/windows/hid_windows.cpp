// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The HID layer on Windows: device-setup services to enumerate, the HID client
// library for identifiers, strings and report lengths, and file I/O on the
// device handle (overlapped, so that a read can time out, once timed reads
// are enabled).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "hid.h"
#include "windows_hid_api.h"

WindowsHidApi RealWindowsHidApi() {
  return {&::HidD_GetHidGuid,
          &::SetupDiGetClassDevsA,
          &::SetupDiEnumDeviceInterfaces,
          &::SetupDiGetDeviceInterfaceDetailA,
          &::SetupDiDestroyDeviceInfoList,
          &::CreateFileA,
          &::CloseHandle,
          &::HidD_GetAttributes,
          &::HidD_GetPreparsedData,
          &::HidP_GetCaps,
          &::HidD_FreePreparsedData,
          &::HidD_SetNumInputBuffers,
          &::WriteFile,
          &::ReadFile,
          &::HidD_GetSerialNumberString,
          &::HidD_GetProductString,
          &::CreateEventA,
          &::WaitForSingleObject,
          &::GetOverlappedResult,
          &::CancelIo,
          &::CreateMutexA,
          &::ReleaseMutex,
          &::HidD_FlushQueue};
}

WindowsHidApi g_windows_hid_api = RealWindowsHidApi();

struct HidDevice {
  HANDLE handle;
  bool overlapped;  // opened for overlapped I/O, so that reads can time out
  std::string path;
  // The named mutex of the adapter's exchanges, made at the first hold
  // (nullptr before, or where it cannot be made), and whether it is held.
  HANDLE hold = nullptr;
  bool held = false;
};

bool g_windows_timed_reads = false;

namespace {

// Releases the device set on every way out of the enumeration.
struct DeviceSet {
  HDEVINFO set;
  ~DeviceSet() {
    if (set != INVALID_HANDLE_VALUE) g_windows_hid_api.SetupDiDestroyDeviceInfoList(set);
  }
};

// The device path of one interface, its detail record sized by its own size
// query. False when the interface has no usable detail.
bool GetDevicePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* iface, std::string* path) {
  const WindowsHidApi& api = g_windows_hid_api;
  DWORD required = 0;
  api.SetupDiGetDeviceInterfaceDetailA(set, iface, nullptr, 0, &required, nullptr);
  constexpr DWORD kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  if (required <= kPathOffset) return false;

  // DWORD storage keeps the record's alignment.
  std::unique_ptr<DWORD[]> storage(new (std::nothrow) DWORD[(required + 3) / 4]);
  if (!storage) return false;
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.get());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  DWORD second_size = 0;
  if (!api.SetupDiGetDeviceInterfaceDetailA(set, iface, detail, required, &second_size, nullptr)) {
    return false;
  }
  path->assign(detail->DevicePath, strnlen(detail->DevicePath, required - kPathOffset));
  return !path->empty();
}

}  // namespace

std::vector<HidInterface> HidListInterfaces() {
  const WindowsHidApi& api = g_windows_hid_api;
  std::vector<HidInterface> interfaces;
  GUID hid_guid;
  api.HidD_GetHidGuid(&hid_guid);
  const DeviceSet devices{
      api.SetupDiGetClassDevsA(&hid_guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)};
  if (devices.set == INVALID_HANDLE_VALUE) return interfaces;

  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!api.SetupDiEnumDeviceInterfaces(devices.set, nullptr, &hid_guid, index, &iface)) break;
    std::string path;
    // An interface whose path cannot be had is passed over like one that
    // cannot be opened. Identifiers are known only once it is open.
    if (GetDevicePath(devices.set, &iface, &path)) {
      HidInterface found;
      found.path = path;
      interfaces.push_back(found);
    }
  }
  return interfaces;
}

HidDevice* HidOpen(const HidInterface& iface, int* error) {
  const HANDLE handle = g_windows_hid_api.CreateFileA(
      iface.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, g_windows_timed_reads ? FILE_FLAG_OVERLAPPED : 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return nullptr;
  }
  auto* device = new (std::nothrow) HidDevice{handle, g_windows_timed_reads, iface.path};
  if (device == nullptr) {
    g_windows_hid_api.CloseHandle(handle);
    *error = ERROR_NOT_ENOUGH_MEMORY;
  }
  return device;
}

void HidClose(HidDevice* device) {
  if (device == nullptr) return;
  if (device->held) g_windows_hid_api.ReleaseMutex(device->hold);
  if (device->hold != nullptr) g_windows_hid_api.CloseHandle(device->hold);
  g_windows_hid_api.CloseHandle(device->handle);
  delete device;
}

namespace {

std::string HoldName(const std::string& path) {
  // Every program lists the same interface path for one adapter as long as
  // it stays plugged in; a backslash would name a folder of the object
  // namespace.
  std::string tail;
  tail.reserve(path.size());
  for (const char c : path) {
    tail.push_back(c == '\\' ? '/'
                             : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // Kernel object names end at MAX_PATH: a longer path keeps its end, where
  // the interface's instance stands, after a hash of the whole (FNV-1a).
  constexpr std::size_t kMostKept = MAX_PATH - 64;
  if (tail.size() > kMostKept) {
    std::uint32_t hash = 2166136261u;
    for (const char c : tail) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lx-", static_cast<unsigned long>(hash));
    tail = hex + tail.substr(tail.size() - kMostKept);
  }
  // Global: a program in another session (a service, a scheduled task)
  // shares the adapter too.
  return "Global\\dmx-terminal-adapter-" + tail;
}

}  // namespace

// The wait on the mutex: one abandoned by a program that died while it held
// it is taken over. Where the mutex cannot be made or waited on (a program
// of another user made it, denying this one), the program goes on alone, as
// before there were holds.
HidHold HidHoldDevice(HidDevice* device, int wait_ms) {
  const WindowsHidApi& api = g_windows_hid_api;
  const DWORD error = GetLastError();
  if (device->hold == nullptr)
    device->hold = api.CreateMutexA(nullptr, FALSE, HoldName(device->path).c_str());
  HidHold result = HidHold::kHeld;
  if (device->hold != nullptr && !device->held) {
    switch (api.WaitForSingleObject(device->hold,
                                    wait_ms < 0 ? INFINITE : static_cast<DWORD>(wait_ms))) {
      case WAIT_OBJECT_0:
      case WAIT_ABANDONED:
        device->held = true;
        break;
      case WAIT_TIMEOUT:
        result = HidHold::kBusy;
        break;
      default:
        break;
    }
  }
  SetLastError(error);
  return result;
}

void HidReleaseDevice(HidDevice* device) {
  if (!device->held) return;
  const DWORD error = GetLastError();
  g_windows_hid_api.ReleaseMutex(device->hold);
  device->held = false;
  SetLastError(error);
}

bool HidGetAttributes(HidDevice* device, std::uint16_t* vendor_id, std::uint16_t* product_id) {
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  if (!g_windows_hid_api.HidD_GetAttributes(device->handle, &attributes)) return false;
  *vendor_id = attributes.VendorID;
  *product_id = attributes.ProductID;
  return true;
}

bool HidGetCaps(HidDevice* device, HidCaps* caps) {
  const WindowsHidApi& api = g_windows_hid_api;
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (!api.HidD_GetPreparsedData(device->handle, &preparsed)) return false;
  HIDP_CAPS platform_caps{};
  const NTSTATUS status = api.HidP_GetCaps(preparsed, &platform_caps);
  api.HidD_FreePreparsedData(preparsed);
  if (status != HIDP_STATUS_SUCCESS) return false;
  caps->InputReportByteLength = platform_caps.InputReportByteLength;
  caps->OutputReportByteLength = platform_caps.OutputReportByteLength;
  return true;
}

// The HID class driver keeps a ring of input reports for each handle, 32 by
// default, and drops the oldest when the program reads more slowly than the
// device sends. 512 is the largest ring it allows.
bool HidEnlargeInputQueue(HidDevice* device) {
  constexpr ULONG kMostInputBuffers = 512;
  return g_windows_hid_api.HidD_SetNumInputBuffers(device->handle, kMostInputBuffers) != 0;
}

namespace {

// The UTF-8 form of a string the HID client library gives (UTF-16).
std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  bytes.resize(static_cast<std::size_t>(size - 1));
  return bytes;
}

// One string of the device (serial number, product), or empty.
template <class Getter>
std::string DeviceString(Getter getter, HANDLE handle) {
  // The longest string descriptor USB allows, and its NUL.
  wchar_t text[128] = {};
  if (!getter(handle, text, sizeof text - sizeof text[0])) return {};
  return Utf8(text);
}

// One overlapped transfer on the device, waited for at most timeout_ms
// (INFINITE: as long as it takes). A transfer not complete when the wait
// ends (at the limit, or because the wait itself failed) is cancelled
// before its end is awaited, so that the OVERLAPPED record outlives it.
// Only a transfer that the cancel ended counts as timed out: what completed
// as it was cancelled is kept, and a device gone meanwhile is a failure.
HidWait Overlapped(HidDevice* device, bool write, void* data, DWORD size, DWORD* done,
                   DWORD timeout_ms) {
  const WindowsHidApi& api = g_windows_hid_api;
  OVERLAPPED overlapped{};
  overlapped.hEvent = api.CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return HidWait::kFailed;
  const BOOL started = write ? api.WriteFile(device->handle, data, size, done, &overlapped)
                             : api.ReadFile(device->handle, data, size, done, &overlapped);
  HidWait result = HidWait::kReport;
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    result = HidWait::kFailed;
  } else if (!started) {
    const DWORD waited = api.WaitForSingleObject(overlapped.hEvent, timeout_ms);
    if (waited != WAIT_OBJECT_0) api.CancelIo(device->handle);
    if (!api.GetOverlappedResult(device->handle, &overlapped, done, TRUE)) {
      const bool cancelled = waited == WAIT_TIMEOUT && GetLastError() == ERROR_OPERATION_ABORTED;
      result = cancelled ? HidWait::kTimedOut : HidWait::kFailed;
    }
  }
  const DWORD error = GetLastError();
  api.CloseHandle(overlapped.hEvent);
  SetLastError(error);
  return result;
}

HidWait Read(HidDevice* device, std::span<std::uint8_t> report, std::size_t* delivered,
             DWORD timeout_ms) {
  DWORD read = 0;
  *delivered = 0;
  HidWait result = HidWait::kReport;
  if (device->overlapped) {
    result = Overlapped(device, false, report.data(), static_cast<DWORD>(report.size()), &read,
                        timeout_ms);
  } else if (!g_windows_hid_api.ReadFile(device->handle, report.data(),
                                         static_cast<DWORD>(report.size()), &read, nullptr)) {
    result = HidWait::kFailed;
  }
  if (result == HidWait::kReport) *delivered = read < report.size() ? read : report.size();
  return result;
}

}  // namespace

bool HidDescribe(HidInterface* iface, int* error) {
  const WindowsHidApi& api = g_windows_hid_api;
  // No access asked for: enough for the attributes and strings, and granted
  // while another program holds the device.
  const HANDLE handle = api.CreateFileA(iface->path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  const bool identified = api.HidD_GetAttributes(handle, &attributes) != 0;
  if (identified) {
    iface->identified = true;
    iface->vendor_id = attributes.VendorID;
    iface->product_id = attributes.ProductID;
    iface->serial = DeviceString(api.HidD_GetSerialNumberString, handle);
    iface->product = DeviceString(api.HidD_GetProductString, handle);
  } else {
    *error = static_cast<int>(GetLastError());
  }
  api.CloseHandle(handle);
  return identified;
}

// Windows tells only by opening it.
namespace {

// The four hex digits after key ("vid_", "pid_") in a device path, in any
// case; false when the path has none.
bool PathNumber(const std::string& path, std::string_view key, std::uint16_t* number) {
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find(key);
  if (at == std::string::npos || at + key.size() + 4 > lower.size()) return false;
  unsigned value = 0;
  for (std::size_t i = at + key.size(); i < at + key.size() + 4; ++i) {
    const char c = lower[i];
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  *number = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

// A HID interface's path names its device's identifiers
// (\\?\hid#vid_0f48&pid_4201#...): another device is told apart without
// opening it.
bool HidNamesOtherDevice(const HidInterface& iface, std::uint16_t vendor_id,
                         std::uint16_t product_id) {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  return PathNumber(iface.path, "vid_", &vendor) && PathNumber(iface.path, "pid_", &product) &&
         (vendor != vendor_id || product != product_id);
}

bool HidMayOpen(const HidInterface&, int*) { return true; }

void HidEnableTimedReads() { g_windows_timed_reads = true; }

namespace {

bool Write(HidDevice* device, std::span<const std::uint8_t> report, DWORD timeout_ms) {
  DWORD written = 0;
  if (device->overlapped) {
    const HidWait result = Overlapped(device, true, const_cast<std::uint8_t*>(report.data()),
                                      static_cast<DWORD>(report.size()), &written, timeout_ms);
    if (result == HidWait::kTimedOut) SetLastError(ERROR_TIMEOUT);
    return result == HidWait::kReport;
  }
  return g_windows_hid_api.WriteFile(device->handle, report.data(),
                                     static_cast<DWORD>(report.size()), &written, nullptr) != 0;
}

}  // namespace

bool HidWriteReport(HidDevice* device, std::span<const std::uint8_t> report) {
  return Write(device, report, INFINITE);
}

bool HidWriteReportWithin(HidDevice* device, std::span<const std::uint8_t> report, int timeout_ms) {
  return Write(device, report, timeout_ms < 0 ? 0 : static_cast<DWORD>(timeout_ms));
}

bool HidSamePath(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

bool HidReadReport(HidDevice* device, std::span<std::uint8_t> report, std::size_t* delivered) {
  return Read(device, report, delivered, INFINITE) == HidWait::kReport;
}

HidWait HidReadReportWithin(HidDevice* device, std::span<std::uint8_t> report,
                            std::size_t* delivered, int timeout_ms) {
  return Read(device, report, delivered, timeout_ms < 0 ? 0 : static_cast<DWORD>(timeout_ms));
}

// ERROR_NO_SUCH_DEVICE, which MinGW's headers lack.
constexpr int kErrorNoSuchDevice = 433;

// The HID class driver fails I/O on a removed device with one of these
// codes; whatever the code, a device whose interface is no longer listed
// is gone.
bool HidDeviceGone(HidDevice* device, int error) {
  switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case kErrorNoSuchDevice:
    case ERROR_DEV_NOT_EXIST:
      return true;
    default:
      break;
  }
  for (const HidInterface& iface : HidListInterfaces()) {
    if (HidSamePath(iface.path, device->path)) return false;
  }
  return true;
}

// Windows is asked by listing.
int HidDeviceDescriptor(HidDevice*) { return -1; }

int HidChangeDescriptor() { return -1; }

bool HidInterfacesMayHaveChanged() { return true; }

void HidWaitForChange(int timeout_ms) {
  Sleep(static_cast<DWORD>(std::clamp(timeout_ms, 0, kHidArrivalPollMs)));
}

int HidLastError() { return static_cast<int>(GetLastError()); }

std::string HidErrorText(int error) {
  char text[256] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "Windows error " + std::to_string(error);
  return message;
}

// The HID class driver empties the handle's ring of input reports. Wine's
// (8.0) leaves the ring as it was: on a handle opened for overlapped I/O
// (any run with options) what is left is read without waiting as well.
void HidDropQueuedReports(HidDevice* device) {
  const DWORD error = GetLastError();
  g_windows_hid_api.HidD_FlushQueue(device->handle);
  if (device->overlapped) {
    // Larger than any report of the adapter; a ring holds at most 512.
    std::uint8_t scrap[4096];
    std::size_t delivered = 0;
    for (int report = 0; report < 512; ++report) {
      if (Read(device, scrap, &delivered, 0) != HidWait::kReport || delivered == 0) break;
    }
  }
  SetLastError(error);
}
