// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The Windows HID layer and the message-box notice, with stand-ins for the
// Win32 calls they make: the arguments passed, and a defined path for each
// platform failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter_link.h"
#include "adapter_messages.h"
#include "case_name.h"
#include "message_box.h"
#include "options.h"
#include "run_with_options.h"
#include "windows_console_api.h"
#include "windows_hid_api.h"

namespace {

struct FakeDevice {
  std::string path;
  bool detail_fails = false;
  bool openable = true;
  bool read_write_refused = false;  // opened for query only, as a held device
  bool attributes_readable = true;
  USHORT vendor_id = 0;
  USHORT product_id = 0;
  bool preparsed_available = true;
  NTSTATUS caps_status = HIDP_STATUS_SUCCESS;
  USHORT input_length = 65;
  USHORT output_length = 65;
  std::wstring serial;
  std::wstring product;
};

struct CreateCall {
  std::string path;
  DWORD access, share;
  LPSECURITY_ATTRIBUTES security;
  DWORD disposition, flags;
  HANDLE template_file;
};

struct FakeWindows {
  bool set_fails = false;
  std::vector<FakeDevice> devices;
  std::deque<std::vector<std::uint8_t>> reads;  // empty: ReadFile fails
  bool write_succeeds = true;

  int destroy_calls = 0;
  int enum_calls = 0;
  std::vector<DWORD> interface_cb_sizes;
  std::vector<DWORD> detail_cb_sizes;
  std::vector<DWORD> detail_sizes_passed;
  std::vector<CreateCall> creates;
  std::vector<std::size_t> closed;
  std::vector<DWORD> attribute_sizes;
  int preparsed_frees = 0;
  bool input_buffers_settable = true;
  std::vector<std::pair<std::size_t, ULONG>> input_buffer_calls;  // handle index, count
  std::vector<std::vector<std::uint8_t>> writes;
  std::vector<std::string> message_boxes;
  // Overlapped reads: what WaitForSingleObject was given, and whether a read
  // that has nothing waits past it.
  std::vector<DWORD> waits;
  int cancels = 0;
  // An overlapped write completes once waited on; an overlapped read that
  // has nothing gets this report just as it is cancelled, when there is one.
  DWORD write_pending = 0;
  std::vector<std::uint8_t> report_at_cancel;
  void* read_buffer = nullptr;
  DWORD read_arrived = 0;    // what a waited-on read got
  bool read_failed = false;  // a read waited on without limit had nothing
  DWORD read_size = 0;
  // A write that never completes by itself; what the wait says (WAIT_TIMEOUT
  // by default), and the error of a transfer that ended other than by a
  // cancel (the device gone).
  bool write_hangs = false;
  DWORD wait_result = WAIT_TIMEOUT;
  DWORD transfer_error = ERROR_OPERATION_ABORTED;
  // The order of the overlapped calls, to tell a cancel from a wait.
  std::vector<std::string> calls;
  // The ReadFile call (counted from 0) that fails with read_error, and for
  // how many listings after it the devices are gone (unplugged, then back).
  int read_calls = 0;
  int failing_read = -1;
  DWORD read_error = ERROR_GEN_FAILURE;
  int listings_away_after_it = 0;
  int listings_away_left = 0;
  bool listing_empty = false;
  // The adapter's named mutex: whether it can be made, what waits on it
  // give in turn (then WAIT_OBJECT_0), and in order the calls that hold the
  // adapter for an exchange and the write between them: "create NAME",
  // "wait MS", "flush", "write", "release", "close".
  bool mutex_made = true;
  std::deque<DWORD> mutex_waits;
  std::vector<std::string> hold_calls;
  // Reports queued for the handle before the command (another program's
  // answers): read before reads, until the queue is flushed.
  std::deque<std::vector<std::uint8_t>> queued;
  // Whether the flush empties that queue (Wine's leaves it); reports that
  // arrive only once a command is written, one write's answer each.
  bool flush_works = true;
  std::deque<std::vector<std::uint8_t>> answers_on_write;
};

FakeWindows fake;
const HDEVINFO kDeviceSet = reinterpret_cast<HDEVINFO>(0x5E7);

HANDLE HandleOf(std::size_t index) { return reinterpret_cast<HANDLE>(0x1000 + index); }
std::size_t IndexOf(HANDLE handle) { return reinterpret_cast<std::size_t>(handle) - 0x1000; }

void WINAPI FakeGetHidGuid(LPGUID guid) { std::memset(guid, 0x11, sizeof *guid); }

HDEVINFO WINAPI FakeGetClassDevs(const GUID*, PCSTR enumerator, HWND window, DWORD flags) {
  if (fake.set_fails || enumerator != nullptr || window != nullptr ||
      flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
    return INVALID_HANDLE_VALUE;
  }
  fake.listing_empty = fake.listings_away_left > 0;
  if (fake.listings_away_left > 0) --fake.listings_away_left;
  return kDeviceSet;
}

BOOL WINAPI FakeEnumInterfaces(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD index,
                               PSP_DEVICE_INTERFACE_DATA data) {
  ++fake.enum_calls;
  fake.interface_cb_sizes.push_back(data->cbSize);
  if (fake.listing_empty || index >= fake.devices.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->Reserved = index;
  return TRUE;
}

BOOL WINAPI FakeGetDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA data,
                          PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size, PDWORD required,
                          PSP_DEVINFO_DATA) {
  const FakeDevice& device = fake.devices[data->Reserved];
  const DWORD needed =
      offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + device.path.size() + 1;
  if (detail == nullptr) {
    if (required != nullptr) *required = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  fake.detail_sizes_passed.push_back(size);
  fake.detail_cb_sizes.push_back(detail->cbSize);
  if (device.detail_fails || size < needed || detail->cbSize != sizeof *detail) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(detail->DevicePath, device.path.c_str(), device.path.size() + 1);
  return TRUE;
}

BOOL WINAPI FakeDestroy(HDEVINFO set) {
  if (set == kDeviceSet) ++fake.destroy_calls;
  return TRUE;
}

HANDLE WINAPI FakeCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE template_file) {
  fake.creates.push_back({path, access, share, security, disposition, flags, template_file});
  for (std::size_t i = 0; i < fake.devices.size(); ++i) {
    if (fake.devices[i].path != path) continue;
    if (!fake.devices[i].openable || (access != 0 && fake.devices[i].read_write_refused)) break;
    return HandleOf(i);
  }
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

const HANDLE kMutex = reinterpret_cast<HANDLE>(0x7000);

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
  if (handle == kMutex) {
    fake.hold_calls.push_back("close");
    return TRUE;
  }
  fake.closed.push_back(IndexOf(handle));
  return TRUE;
}

HANDLE WINAPI FakeCreateMutex(LPSECURITY_ATTRIBUTES, BOOL owned, LPCSTR name) {
  fake.hold_calls.push_back(std::string("create ") + (owned ? "owned " : "") + name);
  return fake.mutex_made ? kMutex : nullptr;
}

BOOL WINAPI FakeReleaseMutex(HANDLE mutex) {
  fake.hold_calls.push_back(mutex == kMutex ? "release" : "release of another handle");
  return TRUE;
}

BOOLEAN WINAPI FakeFlushQueue(HANDLE) {
  fake.hold_calls.push_back("flush");
  if (fake.flush_works) fake.queued.clear();
  return TRUE;
}

BOOLEAN WINAPI FakeGetAttributes(HANDLE handle, PHIDD_ATTRIBUTES attributes) {
  const FakeDevice& device = fake.devices[IndexOf(handle)];
  fake.attribute_sizes.push_back(attributes->Size);
  if (!device.attributes_readable) {
    // A failing call may leave the record as garbage.
    attributes->VendorID = 0x0F48;
    attributes->ProductID = 0x4201;
    return FALSE;
  }
  attributes->VendorID = device.vendor_id;
  attributes->ProductID = device.product_id;
  return TRUE;
}

BOOLEAN WINAPI FakeGetPreparsed(HANDLE handle, PHIDP_PREPARSED_DATA* preparsed) {
  if (!fake.devices[IndexOf(handle)].preparsed_available) return FALSE;
  *preparsed = reinterpret_cast<PHIDP_PREPARSED_DATA>(handle);
  return TRUE;
}

NTSTATUS WINAPI FakeGetCaps(PHIDP_PREPARSED_DATA preparsed, PHIDP_CAPS caps) {
  const FakeDevice& device = fake.devices[IndexOf(reinterpret_cast<HANDLE>(preparsed))];
  if (device.caps_status != HIDP_STATUS_SUCCESS) return device.caps_status;
  caps->InputReportByteLength = device.input_length;
  caps->OutputReportByteLength = device.output_length;
  return HIDP_STATUS_SUCCESS;
}

BOOLEAN WINAPI FakeFreePreparsed(PHIDP_PREPARSED_DATA) {
  ++fake.preparsed_frees;
  return TRUE;
}

BOOLEAN WINAPI FakeSetNumInputBuffers(HANDLE handle, ULONG count) {
  fake.input_buffer_calls.emplace_back(IndexOf(handle), count);
  return fake.input_buffers_settable;
}

BOOL WINAPI FakeWriteFile(HANDLE, LPCVOID data, DWORD size, LPDWORD written,
                          LPOVERLAPPED overlapped) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  fake.writes.emplace_back(bytes, bytes + size);
  fake.hold_calls.push_back("write");
  if (!fake.answers_on_write.empty()) {
    fake.reads.push_back(std::move(fake.answers_on_write.front()));
    fake.answers_on_write.pop_front();
  }
  if (overlapped != nullptr) {
    if (!fake.write_succeeds) return FALSE;
    if (!fake.write_hangs) fake.write_pending = size;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  *written = size;
  return fake.write_succeeds;
}

BOOL WINAPI FakeReadFile(HANDLE, LPVOID data, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  if (fake.read_calls++ == fake.failing_read) {
    fake.listings_away_left = fake.listings_away_after_it;
    SetLastError(fake.read_error);
    return FALSE;
  }
  // An overlapped read completes at once only with what is already queued;
  // the scripted reads arrive while it is waited on (FakeWait).
  std::deque<std::vector<std::uint8_t>>& source = fake.queued.empty() ? fake.reads : fake.queued;
  if (overlapped != nullptr && fake.queued.empty()) {
    fake.read_buffer = data;
    fake.read_size = size;
    fake.read_arrived = 0;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  if (source.empty()) return FALSE;
  std::vector<std::uint8_t> next = std::move(source.front());
  source.pop_front();
  const DWORD count = next.size() < size ? static_cast<DWORD>(next.size()) : size;
  std::memcpy(data, next.data(), count);
  *read = count;
  return TRUE;
}

const HANDLE kEvent = reinterpret_cast<HANDLE>(0x9000);

BOOLEAN WINAPI FakeGetSerial(HANDLE handle, PVOID buffer, ULONG size) {
  const std::wstring& text = fake.devices[IndexOf(handle)].serial;
  if (text.empty() || (text.size() + 1) * sizeof(wchar_t) > size) return FALSE;
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return TRUE;
}

BOOLEAN WINAPI FakeGetProduct(HANDLE handle, PVOID buffer, ULONG size) {
  const std::wstring& text = fake.devices[IndexOf(handle)].product;
  if (text.empty() || (text.size() + 1) * sizeof(wchar_t) > size) return FALSE;
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return TRUE;
}

HANDLE WINAPI FakeCreateEvent(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR) { return kEvent; }

// Nothing ever arrives while an overlapped read waits; a write completes.
DWORD WINAPI FakeWait(HANDLE handle, DWORD timeout) {
  if (handle == kMutex) {
    // To the next 100 ms: what is left of a time limit has lost a
    // millisecond or two by then.
    const long shown = timeout == INFINITE ? -1 : (static_cast<long>(timeout) + 99) / 100 * 100;
    fake.hold_calls.push_back("wait " + std::to_string(shown));
    if (fake.mutex_waits.empty()) return WAIT_OBJECT_0;
    const DWORD result = fake.mutex_waits.front();
    fake.mutex_waits.pop_front();
    // A wait that times out has waited its time.
    if (result == WAIT_TIMEOUT) Sleep(timeout);
    return result;
  }
  fake.calls.push_back("wait");
  fake.waits.push_back(timeout);
  if (fake.write_pending != 0) return WAIT_OBJECT_0;
  // A pending read waited on for any time gets the next scripted report;
  // with none, a read waited on without limit fails, as a plain ReadFile
  // would.
  if (fake.read_buffer != nullptr && timeout != 0 && !fake.reads.empty()) {
    const std::vector<std::uint8_t> next = std::move(fake.reads.front());
    fake.reads.pop_front();
    fake.read_arrived =
        next.size() < fake.read_size ? static_cast<DWORD>(next.size()) : fake.read_size;
    std::memcpy(fake.read_buffer, next.data(), fake.read_arrived);
    return WAIT_OBJECT_0;
  }
  if (fake.read_buffer != nullptr && timeout == INFINITE) {
    fake.read_arrived = 0;
    fake.read_failed = true;
    return WAIT_OBJECT_0;
  }
  return fake.wait_result;
}

BOOL WINAPI FakeOverlappedResult(HANDLE, LPOVERLAPPED, LPDWORD done, BOOL) {
  fake.calls.push_back("result");
  if (fake.read_failed) {
    fake.read_failed = false;
    fake.read_buffer = nullptr;
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  if (fake.read_arrived != 0) {
    *done = fake.read_arrived;
    fake.read_arrived = 0;
    fake.read_buffer = nullptr;
    return TRUE;
  }
  if (fake.write_pending != 0) {
    *done = fake.write_pending;
    fake.write_pending = 0;
    return TRUE;
  }
  if (!fake.report_at_cancel.empty() && fake.read_buffer != nullptr) {
    const std::vector<std::uint8_t>& report = fake.report_at_cancel;
    *done = report.size() < fake.read_size ? static_cast<DWORD>(report.size()) : fake.read_size;
    std::memcpy(fake.read_buffer, report.data(), *done);
    return TRUE;
  }
  SetLastError(fake.transfer_error);
  return FALSE;
}

BOOL WINAPI FakeCancelIo(HANDLE) {
  fake.calls.push_back("cancel");
  ++fake.cancels;
  return TRUE;
}

int WINAPI FakeMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  fake.message_boxes.push_back(std::string(owner == nullptr ? "" : "owned ") + caption + "|" +
                               text + "|" + std::to_string(type));
  return IDOK;
}

// Standard input as a console (or not), and the keys it holds while the
// program waits for the adapter: peeked at, never taken.
bool g_console_present = true;
std::vector<INPUT_RECORD> g_console_keys;
const HANDLE kConsoleInput = reinterpret_cast<HANDLE>(0x4711);

HANDLE WINAPI FakeGetStdHandle(DWORD which) {
  return which == STD_INPUT_HANDLE ? kConsoleInput : ::GetStdHandle(which);
}
BOOL WINAPI FakeGetConsoleMode(HANDLE console, LPDWORD mode) {
  *mode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  return g_console_present && console == kConsoleInput;
}
BOOL WINAPI FakeGetNumberOfConsoleInputEvents(HANDLE console, LPDWORD count) {
  *count = static_cast<DWORD>(g_console_keys.size());
  return console == kConsoleInput;
}
BOOL WINAPI FakePeekConsoleInputW(HANDLE console, PINPUT_RECORD records, DWORD length,
                                  LPDWORD read) {
  *read = std::min(length, static_cast<DWORD>(g_console_keys.size()));
  std::copy_n(g_console_keys.begin(), *read, records);
  return console == kConsoleInput;
}

void FakeConsole(bool present) {
  g_console_present = present;
  g_console_keys.clear();
  g_windows_console_api = {&FakeGetStdHandle, &FakeGetConsoleMode,
                           &FakeGetNumberOfConsoleInputEvents, &FakePeekConsoleInputW};
}

class WindowsHidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = FakeWindows{};
    g_adapter = AdapterState{};
    g_message_box = &FakeMessageBox;
    FakeConsole(true);
    ConnectAdapterMessages();
    g_windows_hid_api = {
        &FakeGetHidGuid,   &FakeGetClassDevs, &FakeEnumInterfaces,   &FakeGetDetail,
        &FakeDestroy,      &FakeCreateFile,   &FakeCloseHandle,      &FakeGetAttributes,
        &FakeGetPreparsed, &FakeGetCaps,      &FakeFreePreparsed,    &FakeSetNumInputBuffers,
        &FakeWriteFile,    &FakeReadFile,     &FakeGetSerial,        &FakeGetProduct,
        &FakeCreateEvent,  &FakeWait,         &FakeOverlappedResult, &FakeCancelIo,
        &FakeCreateMutex,  &FakeReleaseMutex, &FakeFlushQueue};
  }
  void TearDown() override {
    if (g_adapter.handle != nullptr) HidClose(g_adapter.handle);
    g_adapter = AdapterState{};
    g_windows_hid_api = RealWindowsHidApi();
    g_message_box = &::MessageBoxA;
    g_windows_console_api = RealWindowsConsoleApi();
    g_adapter_messages = {};
    g_windows_timed_reads = false;
  }
  static FakeDevice Device(std::string path, USHORT vendor = 0x0F48, USHORT product = 0x4201) {
    FakeDevice d;
    d.path = std::move(path);
    d.vendor_id = vendor;
    d.product_id = product;
    return d;
  }
  // One reply report of the adapter's 65 bytes, holding text.
  static void QueueReply(std::string_view text) {
    std::vector<std::uint8_t> reply(65, 0);
    reply[2] = static_cast<std::uint8_t>(text.size());
    std::memcpy(reply.data() + 3, text.data(), text.size());
    fake.reads.push_back(reply);
  }
  static HidDevice* Open(std::size_t index) {
    int error = 0;
    HidInterface iface;
    iface.path = fake.devices[index].path;
    return HidOpen(iface, &error);
  }
};

TEST_F(WindowsHidTest, EachInterfaceDetailIsSizedByItsOwnQuery) {
  // A short first path: one record of its size would not hold the second.
  fake.devices = {
      Device(R"(\\?\hid#a)"),
      Device(
          R"(\\?\hid#vid_0f48&pid_4201#7&2f1c3a1b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})"),
      Device(R"(\\?\hid#c#1)")};
  const std::vector<HidInterface> list = HidListInterfaces();
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].path, fake.devices[i].path);
    EXPECT_FALSE(list[i].identified);
    EXPECT_EQ(fake.detail_sizes_passed[i], offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) +
                                               fake.devices[i].path.size() + 1);
    EXPECT_EQ(fake.detail_cb_sizes[i], sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
  }
  for (DWORD size : fake.interface_cb_sizes) EXPECT_EQ(size, sizeof(SP_DEVICE_INTERFACE_DATA));
#ifndef _WIN64
  EXPECT_EQ(sizeof(SP_DEVICE_INTERFACE_DATA), 28u);
  EXPECT_EQ(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), 5u);
#endif
  EXPECT_EQ(fake.enum_calls, 4);
  EXPECT_EQ(fake.destroy_calls, 1);
}

TEST_F(WindowsHidTest, DeviceSetThatCannotBeMadeGivesNoInterfaces) {
  fake.devices = {Device("a")};
  fake.set_fails = true;
  EXPECT_TRUE(HidListInterfaces().empty());
  EXPECT_EQ(fake.enum_calls, 0);
  EXPECT_EQ(fake.destroy_calls, 0);
}

TEST_F(WindowsHidTest, InterfaceWithoutDetailIsPassedOver) {
  fake.devices = {Device("a"), Device("b"), Device("c")};
  fake.devices[1].detail_fails = true;
  const std::vector<HidInterface> list = HidListInterfaces();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, "a");
  EXPECT_EQ(list[1].path, "c");
  EXPECT_EQ(fake.destroy_calls, 1);
}

TEST_F(WindowsHidTest, OpensForSynchronousReadAndWriteSharedWithOthers) {
  fake.devices = {Device("a"), Device("locked")};
  fake.devices[1].openable = false;
  HidDevice* device = Open(0);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(fake.creates.size(), 1u);
  const CreateCall& call = fake.creates[0];
  EXPECT_EQ(call.path, "a");
  EXPECT_EQ(call.access, 0xC0000000u);
  EXPECT_EQ(call.share, 3u);
  EXPECT_EQ(call.security, nullptr);
  EXPECT_EQ(call.disposition, 3u);
  EXPECT_EQ(call.flags, 0u);
  EXPECT_EQ(call.template_file, nullptr);
  HidClose(device);
  EXPECT_EQ(fake.closed, (std::vector<std::size_t>{0}));

  int error = 0;
  HidInterface locked;
  locked.path = "locked";
  EXPECT_EQ(HidOpen(locked, &error), nullptr);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST_F(WindowsHidTest, UnreadableAttributesAreAFailureNotAMatch) {
  fake.devices = {Device("a", 0x1234, 0x5678), Device("b")};
  fake.devices[1].attributes_readable = false;
  HidDevice* a = Open(0);
  std::uint16_t vendor = 0, product = 0;
  EXPECT_TRUE(HidGetAttributes(a, &vendor, &product));
  EXPECT_EQ(vendor, 0x1234);
  EXPECT_EQ(product, 0x5678);
  EXPECT_EQ(fake.attribute_sizes[0], sizeof(HIDD_ATTRIBUTES));
#ifndef _WIN64
  EXPECT_EQ(sizeof(HIDD_ATTRIBUTES), 12u);
#endif
  HidDevice* b = Open(1);
  EXPECT_FALSE(HidGetAttributes(b, &vendor, &product));
  HidClose(a);
  HidClose(b);

  // Discovery therefore passes it over and closes it.
  HidDevice* handle = nullptr;
  fake.devices[0].vendor_id = 0x0F48;
  fake.devices[0].product_id = 0x4202;
  EXPECT_FALSE(FindAdapter(&handle, 0x0F48, 0x4201));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(fake.closed, (std::vector<std::size_t>{0, 1, 0, 1}));
}

struct CapsCase {
  const char* name;
  bool preparsed_available;
  NTSTATUS status;
  bool ok;
  int frees;
};

class WindowsCapsTest : public WindowsHidTest, public testing::WithParamInterface<CapsCase> {};

TEST_P(WindowsCapsTest, CapabilityQueryHasADefinedPath) {
  const CapsCase& c = GetParam();
  fake.devices = {Device("a")};
  fake.devices[0].preparsed_available = c.preparsed_available;
  fake.devices[0].caps_status = c.status;
  fake.devices[0].input_length = 33;
  fake.devices[0].output_length = 65;
  HidDevice* device = Open(0);
  HidCaps caps{1, 2};
  EXPECT_EQ(HidGetCaps(device, &caps), c.ok);
  EXPECT_EQ(caps.InputReportByteLength, c.ok ? 33 : 1);
  EXPECT_EQ(caps.OutputReportByteLength, c.ok ? 65 : 2);
  EXPECT_EQ(fake.preparsed_frees, c.frees);
  HidClose(device);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Caps, WindowsCapsTest,
    testing::Values(CapsCase{"Success", true, HIDP_STATUS_SUCCESS, true, 1},
                    CapsCase{"NoPreparsedData", false, HIDP_STATUS_SUCCESS, false, 0},
                    CapsCase{"CapsQueryFails", true, HIDP_STATUS_INVALID_PREPARSED_DATA, false, 1}),
    CaseName());
// clang-format on

// The driver's default ring of 32 input reports loses reports of a long reply
// that the console prints slowly: the adapter's handle asks for the largest.
class WindowsInputQueueTest : public WindowsHidTest, public testing::WithParamInterface<bool> {};

TEST_P(WindowsInputQueueTest, AdapterHandleAsksFor512InputBuffersAndGoesOnIfRefused) {
  fake.input_buffers_settable = GetParam();
  fake.devices = {Device("other", 0x0F48, 0x4202), Device("adapter")};
  QueueReply("DMX\r\n>");

  testing::internal::CaptureStdout();
  EXPECT_TRUE(OpenAdapter());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "DMX\r\n>");
  EXPECT_EQ(fake.input_buffer_calls, (std::vector<std::pair<std::size_t, ULONG>>{{1, 512}}));
  EXPECT_EQ(fake.writes.size(), 1u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(InputQueue, WindowsInputQueueTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Granted" : "Refused");
                         });
// clang-format on

TEST_F(WindowsHidTest, WholeLinkOverTheWindowsLayer) {
  fake.devices = {Device("keyboard", 0x046D, 0xC31C), Device("adapter"), Device("second")};
  QueueReply("DMX\r\n>");

  testing::internal::CaptureStdout();
  EXPECT_TRUE(OpenAdapter());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "DMX\r\n>");
  EXPECT_TRUE(g_adapter.connected);
  EXPECT_EQ(fake.closed, (std::vector<std::size_t>{0}));  // the keyboard; "second" never opened
  EXPECT_EQ(fake.creates.size(), 2u);
  ASSERT_EQ(fake.writes.size(), 1u);
  ASSERT_EQ(fake.writes[0].size(), 65u);
  EXPECT_EQ(std::vector<std::uint8_t>(fake.writes[0].begin(), fake.writes[0].begin() + 5),
            (std::vector<std::uint8_t>{0x00, 0x30, 0x02, 0x49, 0x0D}));

  // A failed read: for a person at the console the message box, with no
  // owner; for commands from a pipe or a file its line on standard error,
  // with nobody to hold up. The loop goes on either way.
  EXPECT_TRUE(SendCommand("X"));
  EXPECT_EQ(fake.message_boxes, (std::vector<std::string>{"Error|USB Comm error|0"}));
  FakeConsole(false);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(SendCommand("X"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: USB Comm error\n");
  EXPECT_EQ(fake.message_boxes.size(), 1u) << "a box nobody answers";
  fake.write_succeeds = false;
  EXPECT_FALSE(SendCommand("Y"));
}

// An exchange holds the adapter's named mutex (made once, from its interface
// path) from before the flush of the handle's queue and the write to its
// end, however it ends; a reply queued before the command (another
// program's answer) is flushed, not printed.
TEST_F(WindowsHidTest, ExchangeHoldsTheAdapterAndFlushesItsQueueFirst) {
  fake.devices = {Device("\\\\?\\HID#VID_0F48&PID_4201#7&Ab&0&0000#{4d1e55b2}")};
  QueueReply("DMX\r\n>");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(OpenAdapter());
  testing::internal::GetCapturedStdout();
  const std::vector<std::string> exchange = {"wait 1000", "flush", "write", "release"};
  std::vector<std::string> expected = {
      "create Global\\dmx-terminal-adapter-//?/hid#vid_0f48&pid_4201#7&ab&0&0000#{4d1e55b2}"};
  expected.insert(expected.end(), exchange.begin(), exchange.end());
  EXPECT_EQ(fake.hold_calls, expected);

  // Answered, with another program's answer queued before it.
  fake.hold_calls.clear();
  std::vector<std::uint8_t> other(65, 0);
  other[2] = 11;
  std::memcpy(other.data() + 3, "OK other\r\n>", 11);
  fake.queued.push_back(other);
  QueueReply("OK X\r\n>");
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExchangeCommand("X", ExchangeStyle{}).end, ExchangeEnd::kAnswered);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OK X\r\n>");
  EXPECT_EQ(fake.hold_calls, exchange);

  // A read that fails, and a write that fails: let go all the same.
  fake.hold_calls.clear();
  ExchangeStyle quiet;
  quiet.notice_on_read_failure = false;
  EXPECT_EQ(ExchangeCommand("X", quiet).end, ExchangeEnd::kReadFailed);
  EXPECT_EQ(fake.hold_calls, exchange);
  fake.hold_calls.clear();
  fake.write_succeeds = false;
  EXPECT_EQ(ExchangeCommand("X", quiet).end, ExchangeEnd::kWriteFailed);
  EXPECT_EQ(fake.hold_calls, exchange);

  // Closed: let go of the mutex's handle too.
  fake.hold_calls.clear();
  CloseAdapter();
  EXPECT_EQ(fake.hold_calls, std::vector<std::string>{"close"});
}

// Where the flush leaves the queue (Wine), a handle opened for timed reads
// drops what waits there by reads that do not wait: another program's
// answer is not printed, the command's own is.
TEST_F(WindowsHidTest, QueueLeftByTheFlushIsReadAway) {
  fake.devices = {Device("adapter")};
  fake.flush_works = false;
  HidEnableTimedReads();
  QueueReply("DMX\r\n>");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(OpenAdapter());
  testing::internal::GetCapturedStdout();
  for (const char* text : {"OK other\r\n", ">"}) {
    std::vector<std::uint8_t> other(65, 0);
    other[2] = static_cast<std::uint8_t>(std::strlen(text));
    std::memcpy(other.data() + 3, text, std::strlen(text));
    fake.queued.push_back(other);
  }
  std::vector<std::uint8_t> answer(65, 0);
  answer[2] = 7;
  std::memcpy(answer.data() + 3, "OK X\r\n>", 7);
  fake.answers_on_write.push_back(answer);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExchangeCommand("X", ExchangeStyle{}).end, ExchangeEnd::kAnswered);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OK X\r\n>");
  EXPECT_TRUE(fake.queued.empty());
}

// How the wait on the mutex ends: taken, taken over from a program that
// died holding it, taken after a second's quiet wait and a line, not taken
// within the time limit (nothing written), or without a mutex at all (made
// by another user, say), alone as before.
struct MutexCase {
  const char* name;
  std::deque<DWORD> waits;
  int timeout_ms;
  bool mutex_made;
  ExchangeEnd end;
  std::vector<std::string> calls;  // after the mutex is made
  std::string err;
};

void PrintTo(const MutexCase& c, std::ostream* out) { *out << c.name; }

class WindowsMutexTest : public WindowsHidTest, public testing::WithParamInterface<MutexCase> {};

TEST_P(WindowsMutexTest, WaitEndsAsThePlatformSays) {
  const MutexCase& c = GetParam();
  fake.devices = {Device("adapter")};
  if (c.timeout_ms >= 0) HidEnableTimedReads();
  int error = 0;
  HidInterface iface;
  iface.path = "adapter";
  g_adapter.handle = HidOpen(iface, &error);
  ASSERT_NE(g_adapter.handle, nullptr);
  g_adapter.connected = true;
  g_adapter.caps = HidCaps{65, 65};
  g_adapter.output_report_length = 65;
  g_adapter.input_report.assign(66, 0);
  g_adapter.output_report.assign(66, 0);
  fake.mutex_made = c.mutex_made;
  fake.mutex_waits = c.waits;
  QueueReply("OK X\r\n>");
  ExchangeStyle style;
  style.timeout_ms = c.timeout_ms;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const ExchangeResult result = ExchangeCommand("X", style);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  EXPECT_EQ(result.end, c.end);
  EXPECT_EQ(result.adapter_busy, c.end == ExchangeEnd::kTimedOut);
  ASSERT_FALSE(fake.hold_calls.empty());
  EXPECT_EQ(std::vector<std::string>(fake.hold_calls.begin() + 1, fake.hold_calls.end()), c.calls);
}

const std::string kBusy =
    "dmx-terminal: another program is using the adapter; waiting until it is done\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Mutex, WindowsMutexTest,
    testing::Values(
        MutexCase{"Taken", {WAIT_OBJECT_0}, -1, true, ExchangeEnd::kAnswered,
                  {"wait 1000", "flush", "write", "release"}, ""},
        MutexCase{"Abandoned", {WAIT_ABANDONED}, -1, true, ExchangeEnd::kAnswered,
                  {"wait 1000", "flush", "write", "release"}, ""},
        MutexCase{"BusyThenTaken", {WAIT_TIMEOUT, WAIT_OBJECT_0}, -1, true,
                  ExchangeEnd::kAnswered,
                  {"wait 1000", "wait -1", "flush", "write", "release"}, kBusy},
        MutexCase{"BusyForTheWholeLimit", {WAIT_TIMEOUT}, 400, true, ExchangeEnd::kTimedOut,
                  {"wait 400"}, ""},
        MutexCase{"NoMutex", {}, -1, false, ExchangeEnd::kAnswered, {"flush", "write"}, ""}),
    CaseName());
// clang-format on

// Describing asks for no access, so that an adapter another program holds
// is still listed; the strings come as UTF-8.
TEST_F(WindowsHidTest, DescribingOpensForQueryOnly) {
  FakeDevice adapter = Device("adapter");
  adapter.serial = L"SN-\u00e42";
  adapter.product = L"DMX adapter";
  fake.devices = {adapter};
  HidInterface iface;
  iface.path = "adapter";
  int error = 0;
  ASSERT_TRUE(HidDescribe(&iface, &error));
  ASSERT_EQ(fake.creates.size(), 1u);
  EXPECT_EQ(fake.creates[0].access, 0u);
  EXPECT_EQ(fake.creates[0].share, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
  EXPECT_TRUE(iface.identified);
  EXPECT_EQ(iface.vendor_id, 0x0F48);
  EXPECT_EQ(iface.product_id, 0x4201);
  EXPECT_EQ(iface.serial,
            "SN-\xC3\xA4"
            "2");
  EXPECT_EQ(iface.product, "DMX adapter");
  EXPECT_EQ(fake.closed, std::vector<std::size_t>{0});
}

// With a time limit the device is opened for overlapped I/O, a read waits
// for the time given, and one that gets nothing is cancelled.
TEST_F(WindowsHidTest, TimedReadsWaitAndCancel) {
  fake.devices = {Device("adapter")};
  HidEnableTimedReads();
  HidDevice* device = Open(0);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(fake.creates.back().flags, static_cast<DWORD>(FILE_FLAG_OVERLAPPED));
  std::vector<std::uint8_t> report(65);
  std::size_t delivered = 7;
  EXPECT_EQ(HidReadReportWithin(device, report, &delivered, 250), HidWait::kTimedOut);
  EXPECT_EQ(fake.waits, std::vector<DWORD>{250});
  EXPECT_EQ(fake.cancels, 1);
  EXPECT_EQ(delivered, 0u);
  QueueReply("OK");
  EXPECT_EQ(HidReadReportWithin(device, report, &delivered, 250), HidWait::kReport);
  EXPECT_EQ(delivered, 65u);
  HidClose(device);
}

// A report that completes just as a timed-out read is cancelled is a
// report, not a time-out: dropped, it would cut a piece out of the answer.
TEST_F(WindowsHidTest, ReportCompletingAsTheReadIsCancelledIsKept) {
  fake.devices = {Device("adapter")};
  HidEnableTimedReads();
  HidDevice* device = Open(0);
  ASSERT_NE(device, nullptr);
  fake.report_at_cancel = std::vector<std::uint8_t>(65, 0);
  fake.report_at_cancel[2] = 2;
  fake.report_at_cancel[3] = 'O';
  fake.report_at_cancel[4] = 'K';
  std::vector<std::uint8_t> report(65, 0xEE);
  std::size_t delivered = 0;
  EXPECT_EQ(HidReadReportWithin(device, report, &delivered, 250), HidWait::kReport);
  EXPECT_EQ(fake.cancels, 1);
  EXPECT_EQ(delivered, 65u);
  EXPECT_EQ(report, fake.report_at_cancel);
  HidClose(device);
}

// On a device opened for overlapped I/O a write is waited on until it
// completes: a wait that gave up at once would take a command that is
// still going out for one that failed.
TEST_F(WindowsHidTest, OverlappedWriteIsWaitedOnUntilItCompletes) {
  fake.devices = {Device("adapter")};
  HidEnableTimedReads();
  HidDevice* device = Open(0);
  ASSERT_NE(device, nullptr);
  const std::vector<std::uint8_t> command(65, 0x30);
  EXPECT_TRUE(HidWriteReport(device, command));
  EXPECT_EQ(fake.writes, std::vector<std::vector<std::uint8_t>>{command});
  EXPECT_EQ(fake.waits, std::vector<DWORD>{INFINITE});
  EXPECT_EQ(fake.cancels, 0);
  HidClose(device);
}

// A read whose wait ends other than at its limit, or which the cancel did
// not end, is a failed read: a device gone during the wait is not a slow
// answer. Every transfer not complete is cancelled before its end is
// awaited.
struct TransferCase {
  const char* name;
  DWORD wait_result;
  DWORD transfer_error;
  HidWait read;
};

void PrintTo(const TransferCase& c, std::ostream* out) { *out << c.name; }

class WindowsTimedTransfer : public WindowsHidTest,
                             public testing::WithParamInterface<TransferCase> {};

TEST_P(WindowsTimedTransfer, OnlyACancelledReadIsTimedOut) {
  fake.devices = {Device("adapter")};
  fake.wait_result = GetParam().wait_result;
  fake.transfer_error = GetParam().transfer_error;
  HidEnableTimedReads();
  HidDevice* device = Open(0);
  ASSERT_NE(device, nullptr);
  std::vector<std::uint8_t> report(65);
  std::size_t delivered = 0;
  EXPECT_EQ(HidReadReportWithin(device, report, &delivered, 250), GetParam().read);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"wait", "cancel", "result"}));
  HidClose(device);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transfers, WindowsTimedTransfer,
    testing::Values(
        TransferCase{"Cancelled", WAIT_TIMEOUT, ERROR_OPERATION_ABORTED, HidWait::kTimedOut},
        TransferCase{"DeviceGoneDuringTheWait", WAIT_TIMEOUT, ERROR_DEVICE_NOT_CONNECTED,
                     HidWait::kFailed},
        TransferCase{"WaitFailed", WAIT_FAILED, ERROR_OPERATION_ABORTED, HidWait::kFailed}),
    CaseName());
// clang-format on

// Under --timeout a write that does not complete is given up at the limit.
TEST_F(WindowsHidTest, WriteWithALimitIsGivenUpThere) {
  fake.devices = {Device("adapter")};
  fake.write_hangs = true;
  HidEnableTimedReads();
  HidDevice* device = Open(0);
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(HidWriteReportWithin(device, std::vector<std::uint8_t>(65, 0x30), 700));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(fake.waits, std::vector<DWORD>{700});
  EXPECT_EQ(fake.cancels, 1);
  HidClose(device);
}

// Windows paths name a device without regard to case.
TEST_F(WindowsHidTest, SamePathIgnoresCase) {
  EXPECT_TRUE(HidSamePath(R"(\\?\hid#vid_0f48&pid_4201#7&1)", R"(\\?\HID#VID_0F48&PID_4201#7&1)"));
  EXPECT_FALSE(HidSamePath(R"(\\?\hid#vid_0f48&pid_4201#7&1)", R"(\\?\hid#vid_0f48&pid_4201#7&2)"));
  EXPECT_FALSE(HidSamePath("abc", "abcd"));
}

// Runs the program with options over the fake platform, its standard input
// holding typed; returns its status (-1 when the input cannot be made).
// *read_to: how far the input was read.
int RunOptions(const Options& options, std::string* out, std::string* err,
               const std::string& typed = "", long* read_to = nullptr) {
  std::FILE* input = std::tmpfile();
  if (input == nullptr) return -1;
  std::fputs(typed.c_str(), input);
  std::rewind(input);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = RunWithOptions(options, input, "dmx-terminal", "9.9.9");
  *out = testing::internal::GetCapturedStdout();
  *err = testing::internal::GetCapturedStderr();
  if (read_to != nullptr) *read_to = std::ftell(input);
  std::fclose(input);
  return status;
}

// A script has nobody to click a message box: with --command a failed read
// is one line and status 5, and the next command is not sent.
TEST_F(WindowsHidTest, OneShotReadFailureOpensNoMessageBox) {
  fake.devices = {Device("adapter")};
  QueueReply("DMX\r\n>");
  Options options;
  options.commands = {"X", "Y"};
  std::string out;
  std::string err;
  EXPECT_EQ(RunOptions(options, &out, &err), 5);
  EXPECT_TRUE(fake.message_boxes.empty()) << fake.message_boxes[0];
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.rfind("dmx-terminal: cannot read the answer to 'X'", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_EQ(fake.writes.size(), 2u) << "I and X; Y not sent";
}

// A session given options, its standard input no console (a pipe, a file):
// the notice is a line on standard error, not a message box nobody sees.
TEST_F(WindowsHidTest, SessionWithoutAConsoleSaysTheNoticeInALine) {
  fake.devices = {Device("adapter")};
  QueueReply("DMX\r\n>");
  std::FILE* commands = std::tmpfile();
  ASSERT_NE(commands, nullptr);
  std::fputs("X\n", commands);
  std::rewind(commands);
  Options options;
  options.quiet = true;
  FakeConsole(false);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = RunWithOptions(options, commands, "dmx-terminal", "9.9.9");
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  std::fclose(commands);
  EXPECT_EQ(status, 5) << "an answer could not be read";
  EXPECT_TRUE(fake.message_boxes.empty());
  EXPECT_EQ(err, "Error: USB Comm error\n");
}

// An adapter that may not be opened for reading and writing is no missing
// adapter, chosen or not: described to tell it from other devices that
// refuse (a keyboard), one line for it, status 1.
TEST_F(WindowsHidTest, AdapterRefusedWithoutAChoiceEndsWithOne) {
  fake.devices = {Device("keyboard", 0x046D, 0xC31C), Device("adapter")};
  fake.devices[0].read_write_refused = true;
  fake.devices[1].read_write_refused = true;
  Options options;
  options.commands = {"I"};
  std::string out;
  std::string err;
  EXPECT_EQ(RunOptions(options, &out, &err), 1);
  EXPECT_EQ(err, "dmx-terminal: cannot open adapter: Windows error 5\n");
  EXPECT_TRUE(fake.writes.empty());
}

// Any run with options opens the adapter for overlapped I/O: for reads with
// a time limit, and for dropping another program's answers without waiting.
TEST_F(WindowsHidTest, OptionsOpenTheAdapterForTimedReads) {
  for (const int timeout_ms : {-1, 500}) {
    SetUp();
    fake.devices = {Device("adapter")};
    QueueReply("DMX\r\n>");
    QueueReply("OK X\r\n>");
    Options options;
    options.commands = {"X"};
    options.timeout_ms = timeout_ms;
    std::FILE* input = std::tmpfile();
    ASSERT_NE(input, nullptr);
    testing::internal::CaptureStdout();
    const int status = RunWithOptions(options, input, "dmx-terminal", "9.9.9");
    const std::string out = testing::internal::GetCapturedStdout();
    std::fclose(input);
    EXPECT_EQ(status, 0) << timeout_ms;
    EXPECT_NE(out.find("OK X"), std::string::npos) << timeout_ms;
    ASSERT_FALSE(fake.creates.empty());
    EXPECT_EQ(fake.creates.back().flags, static_cast<DWORD>(FILE_FLAG_OVERLAPPED)) << timeout_ms;
    TearDown();
  }
}

// A device is gone when the class driver says so by its error code, or when
// its interface is no longer listed, whatever the code.
TEST_F(WindowsHidTest, GoneDeviceIsToldByItsErrorOrItsAbsence) {
  fake.devices = {Device("adapter")};
  HidDevice* device = Open(0);
  ASSERT_NE(device, nullptr);
  for (const long error :
       {ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_REMOVED, 433L, ERROR_DEV_NOT_EXIST}) {
    EXPECT_TRUE(HidDeviceGone(device, static_cast<int>(error))) << error;
  }
  EXPECT_FALSE(HidDeviceGone(device, ERROR_GEN_FAILURE)) << "still listed";
  fake.listings_away_left = 1;
  EXPECT_TRUE(HidDeviceGone(device, ERROR_GEN_FAILURE)) << "no longer listed";
  HidClose(device);
}

// --reconnect over the Windows layer: a read fails and the adapter is no
// longer listed; it is waited for by its serial number, opened again once
// listed, greeted, and the next command goes to it.
TEST_F(WindowsHidTest, SessionStaysWithTheAdapterThroughAReplug) {
  fake.devices = {Device("adapter")};
  fake.devices[0].serial = L"S";
  QueueReply("Adapter\r\n>");  // the opening I
  // The answer to X: each command's drop of the queue reads once first,
  // without waiting (ReadFile 0 and 2).
  fake.failing_read = 3;
  fake.listings_away_after_it = 3;
  QueueReply("Adapter\r\n>");  // I, once back
  QueueReply("OK B\r\n>");
  Options options;
  options.quiet = true;
  options.reconnect = true;
  std::string out;
  std::string err;
  const int status = RunOptions(options, &out, &err, "X\nB\n");
  EXPECT_EQ(status, 5) << "the answer to X was lost";
  EXPECT_EQ(out, "OK B\r\n>");
  EXPECT_EQ(err,
            "dmx-terminal: the adapter went away during the answer to 'X'; waiting for the "
            "adapter with serial number S\n"
            "dmx-terminal: the adapter is back at adapter\n");
  EXPECT_TRUE(fake.message_boxes.empty());
  ASSERT_EQ(fake.writes.size(), 4u);  // I, X, then I and B once back
  EXPECT_EQ(fake.writes[2][3], 'I');
  EXPECT_EQ(fake.writes[3][3], 'B');
  EXPECT_FALSE(fake.closed.empty()) << "the handle of the adapter that went away was kept";
}

INPUT_RECORD EnterKey(bool pressed) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = pressed;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
  record.Event.KeyEvent.uChar.UnicodeChar = L'\r';
  return record;
}

// Waiting on a console for an adapter: a line is read only once Enter has
// been pressed (an Enter released, left over from starting the program, is
// none), and a line read meanwhile is refused with its text.
TEST_F(WindowsHidTest, WaitOnAConsoleReadsALineOnlyOnceEnterIsPressed) {
  const std::string waiting = "dmx-terminal: waiting for an adapter (USB HID 0F48:4201)\n";
  for (const bool pressed : {false, true}) {
    SetUp();
    g_console_keys = {EnterKey(pressed)};
    std::FILE* typed = std::tmpfile();
    ASSERT_NE(typed, nullptr);
    std::fputs("DMX 1 2\n", typed);
    std::rewind(typed);
    Options options;
    options.quiet = true;
    options.reconnect = true;
    options.timeout_ms = 600;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = RunWithOptions(options, typed, "dmx-terminal", "9.9.9");
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    std::fclose(typed);
    if (pressed) {
      // Refused, then the console's input ends: the end of the session.
      EXPECT_EQ(err, waiting +
                         "dmx-terminal: 'DMX 1 2' not sent: still waiting for an adapter (USB HID "
                         "0F48:4201)\n");
      EXPECT_EQ(status, 0);
    } else {
      EXPECT_EQ(err, waiting +
                         "dmx-terminal: gave up waiting for an adapter (USB HID 0F48:4201) after "
                         "0.6 s\n");
      EXPECT_EQ(status, 3);
    }
    TearDown();
  }
}

// A one-shot run waiting for its adapter at start reads nothing typed, even
// at a console where Enter has been pressed: its commands are its options.
TEST_F(WindowsHidTest, OneShotWaitAtStartReadsNoConsoleLine) {
  g_console_keys = {EnterKey(true)};
  Options options;
  options.commands = {"A"};
  options.reconnect = true;
  options.timeout_ms = 400;
  std::string out;
  std::string err;
  long read_to = -1;
  const int status = RunOptions(options, &out, &err, "typed\n", &read_to);
  EXPECT_EQ(read_to, 0L) << "a line was read";
  EXPECT_EQ(status, 3);
  EXPECT_EQ(err,
            "dmx-terminal: waiting for an adapter (USB HID 0F48:4201)\n"
            "dmx-terminal: gave up waiting for an adapter (USB HID 0F48:4201) after 0.4 s\n");
}

// Waiting for the adapter, the interfaces are looked through again and
// again: a device whose path names other identifiers (any case) is not
// opened, not even to be described; the adapter's is.
TEST_F(WindowsHidTest, WaitOpensNoInterfaceWhosePathNamesAnotherDevice) {
  const std::string keyboard = "\\\\?\\hid#vid_046d&pid_c31c#7&1a2b&0&0000#{4d1e55b2}";
  const std::string adapter = "\\\\?\\HID#VID_0F48&PID_4201#7&3c4d&0&0000#{4d1e55b2}";
  fake.devices = {Device(keyboard, 0x046D, 0xC31C), Device(adapter)};
  fake.devices[1].serial = L"S";
  HidInterface refused;
  int error = 0;
  EXPECT_EQ(FindWantedAdapter({"S", "", ""}, &refused, &error), ChoiceResult::kFound);
  for (const CreateCall& call : fake.creates) EXPECT_NE(call.path, keyboard);
  const auto at = [](const std::string& path) {
    HidInterface iface;
    iface.path = path;
    return iface;
  };
  EXPECT_FALSE(HidNamesOtherDevice(at(adapter), 0x0F48, 0x4201));
  EXPECT_TRUE(HidNamesOtherDevice(at(keyboard), 0x0F48, 0x4201));
  EXPECT_FALSE(HidNamesOtherDevice(at("adapter"), 0x0F48, 0x4201)) << "a path without identifiers";
}

}  // namespace
