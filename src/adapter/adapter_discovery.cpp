// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Finding the adapter among the present HID interfaces and setting it up.
#include <cstdio>
#include <new>

#include "adapter_link.h"

AdapterState g_adapter;
AdapterMessages g_adapter_messages;

namespace {

bool AllocateReportBuffers(const HidCaps& caps) {
  try {
    g_adapter.output_report.assign(std::size_t{caps.OutputReportByteLength} + 1, 0);
    g_adapter.input_report.assign(std::size_t{caps.InputReportByteLength} + 1, 0);
  } catch (const std::bad_alloc&) {
    g_adapter.output_report = {};
    g_adapter.input_report = {};
    return false;
  }
  return true;
}

// Whether an open interface says it is the device with these identifiers.
bool IsDevice(HidDevice* device, std::uint16_t vendor_id, std::uint16_t product_id) {
  // Reset, so that attributes that cannot be read never match by chance.
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  return HidGetAttributes(device, &vendor, &product) && vendor == vendor_id &&
         product == product_id;
}

// Whether describing the interface shows these identifiers.
bool DescribedAs(const HidInterface& iface, std::uint16_t vendor_id, std::uint16_t product_id) {
  HidInterface described = iface;
  int error = 0;
  return HidDescribe(&described, &error) && described.vendor_id == vendor_id &&
         described.product_id == product_id;
}

// Why an interface that looks like the adapter could not be opened, after
// the output that came before it.
void ShowOpenFailure(const HidInterface& iface, int error) {
  std::fflush(stdout);
  if (g_adapter_messages.show_open_failure != nullptr) {
    g_adapter_messages.show_open_failure(iface, error);
  }
}

bool FailSetUp(SetupFailure why) {
  if (g_adapter_messages.show_setup_failure != nullptr) g_adapter_messages.show_setup_failure(why);
  return false;
}

}  // namespace

bool FindAdapter(HidDevice** handle, std::uint16_t vendor_id, std::uint16_t product_id,
                 int* refused, HidInterface* opened) {
  *handle = nullptr;
  if (refused != nullptr) *refused = 0;
  for (const HidInterface& iface : HidListInterfaces()) {
    // Where the platform tells the identifiers without opening, an interface
    // of another device is not opened at all.
    const bool known_match =
        iface.identified && iface.vendor_id == vendor_id && iface.product_id == product_id;
    if (iface.identified && !known_match) continue;

    int error = 0;
    HidDevice* device = HidOpen(iface, &error);
    if (device == nullptr) {
      // Passed over; but an adapter that is there and cannot be opened is
      // worth one line saying why. Where the caller counts them (options),
      // an interface whose identifiers are not known yet (Windows) is
      // described, without opening it for reading and writing, to tell.
      if (known_match ||
          (refused != nullptr && !iface.identified && DescribedAs(iface, vendor_id, product_id))) {
        ShowOpenFailure(iface, error);
        if (refused != nullptr) ++*refused;
      }
      continue;
    }
    if (IsDevice(device, vendor_id, product_id)) {
      *handle = device;
      if (opened != nullptr) *opened = iface;
      return true;
    }
    HidClose(device);
  }
  return false;
}

ChoiceResult FindChosenAdapter(HidDevice** handle, const AdapterChoice& choice,
                               HidInterface* opened) {
  *handle = nullptr;
  for (HidInterface iface : HidListInterfaces()) {
    if (!choice.path.empty() && !HidSamePath(iface.path, choice.path)) continue;
    int error = 0;
    if (!HidDescribe(&iface, &error)) {
      if (choice.path.empty()) continue;
      ShowOpenFailure(iface, error);
      return ChoiceResult::kNotOpened;
    }
    if (iface.vendor_id != kAdapterVendorId || iface.product_id != kAdapterProductId) {
      if (!choice.path.empty()) return ChoiceResult::kNotTheAdapter;
      continue;
    }
    if (!choice.serial.empty() && iface.serial != choice.serial) continue;

    HidDevice* device = HidOpen(iface, &error);
    if (device == nullptr) {
      ShowOpenFailure(iface, error);
      return ChoiceResult::kNotOpened;
    }
    if (!IsDevice(device, kAdapterVendorId, kAdapterProductId)) {
      HidClose(device);
      return choice.path.empty() ? ChoiceResult::kNoneFound : ChoiceResult::kNotTheAdapter;
    }
    *handle = device;
    if (opened != nullptr) *opened = iface;
    return ChoiceResult::kFound;
  }
  return ChoiceResult::kNoneFound;
}

AdapterWanted WantedAgain() {
  HidInterface iface = g_adapter.iface;
  int error = 0;
  if (!iface.identified) HidDescribe(&iface, &error);
  if (!iface.serial.empty()) return {iface.serial, "", ""};
  if (!iface.location.empty()) return {"", iface.location, ""};
  return {"", "", iface.path};
}

ChoiceResult FindWantedAdapter(const AdapterWanted& wanted, HidInterface* refused, int* error) {
  g_adapter.handle = nullptr;
  bool any_refused = false;
  for (HidInterface iface : HidListInterfaces()) {
    if (!wanted.path.empty() && !HidSamePath(iface.path, wanted.path)) continue;
    // Looked for again and again while waiting: what listing already tells
    // of another device is enough (Windows describes by opening).
    if (HidNamesOtherDevice(iface, kAdapterVendorId, kAdapterProductId)) continue;
    int ignored = 0;
    if (!HidDescribe(&iface, &ignored)) continue;
    if (iface.vendor_id != kAdapterVendorId || iface.product_id != kAdapterProductId) continue;
    // An adapter without a serial number is matched by its location; one
    // with a serial number is never taken for it.
    if (!wanted.serial.empty() && iface.serial != wanted.serial) continue;
    if (!wanted.location.empty() && (iface.location != wanted.location || !iface.serial.empty())) {
      continue;
    }
    int open_error = 0;
    HidDevice* device = HidOpen(iface, &open_error);
    if (device == nullptr) {
      if (!any_refused) {
        *refused = iface;
        *error = open_error;
      }
      any_refused = true;
      continue;
    }
    if (!IsDevice(device, kAdapterVendorId, kAdapterProductId)) {
      HidClose(device);
      continue;
    }
    g_adapter.handle = device;
    g_adapter.iface = iface;
    return ChoiceResult::kFound;
  }
  return any_refused ? ChoiceResult::kNotOpened : ChoiceResult::kNoneFound;
}

void CloseAdapter() {
  HidClose(g_adapter.handle);
  g_adapter.handle = nullptr;
  g_adapter.connected = false;
  g_adapter.answer_overdue = false;
}

bool SetUpOpenedAdapter() {
  g_adapter.connected = true;
  // A console that prints slowly must not cost reports of a long reply; where
  // the queue cannot grow, the default one serves.
  HidEnlargeInputQueue(g_adapter.handle);

  // A message on a failure below comes after the banner, whatever standard
  // output is.
  std::fflush(stdout);
  HidCaps caps;
  if (!HidGetCaps(g_adapter.handle, &caps)) return FailSetUp(SetupFailure::kNoReportLengths);
  g_adapter.caps = caps;
  g_adapter.output_report_length = caps.OutputReportByteLength;
  if (caps.OutputReportByteLength < kMinOutputReportLength ||
      caps.InputReportByteLength < kMinInputReportLength) {
    return FailSetUp(SetupFailure::kReportsTooSmall);
  }
  if (!AllocateReportBuffers(caps)) return FailSetUp(SetupFailure::kNoBufferMemory);
  return true;
}

bool OpenAdapter() {
  ChoiceResult result = ChoiceResult::kNoneFound;
  if (!SetUpChosenAdapter({}, &result)) return false;
  if (result == ChoiceResult::kFound) SendCommand("I");
  return true;
}

bool SetUpChosenAdapter(const AdapterChoice& choice, ChoiceResult* result) {
  if (choice.serial.empty() && choice.path.empty()) {
    int refused = 0;
    const bool found = FindAdapter(&g_adapter.handle, kAdapterVendorId, kAdapterProductId, &refused,
                                   &g_adapter.iface);
    *result = found         ? ChoiceResult::kFound
              : refused > 0 ? ChoiceResult::kNotOpened
                            : ChoiceResult::kNoneFound;
  } else {
    *result = FindChosenAdapter(&g_adapter.handle, choice, &g_adapter.iface);
  }
  if (*result != ChoiceResult::kFound) return true;
  return SetUpOpenedAdapter();
}
