// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The small HID layer: the few platform services the adapter link needs.
// One implementation file per platform is linked in at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// An open HID interface. Each platform defines it in its own file.
struct HidDevice;

// One present HID interface, as enumeration finds it.
struct HidInterface {
  std::string path;  // what HidOpen opens: /dev/hidrawN, a Windows device path
  // Some platforms can tell the identifiers without opening the interface
  // (Linux reads them from sysfs); identified says whether these two are set.
  bool identified = false;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  // The serial number, the product string and where the device is plugged
  // in, as far as known: set by HidDescribe, or already by listing where the
  // platform tells them without opening (Linux). Empty when unknown.
  std::string serial;
  std::string product;
  std::string location;
};

// The two report lengths of the platform's capability record. Each counts
// the report ID byte at offset 0, whether or not the device numbers its
// reports; a direction without reports has length 0.
struct HidCaps {
  std::uint16_t InputReportByteLength = 0;
  std::uint16_t OutputReportByteLength = 0;
};

// The present HID interfaces, in a stable order.
std::vector<HidInterface> HidListInterfaces();

// Whether two paths name the same interface, however each is written:
// Linux compares the device the nodes stand for (so /dev//hidraw0, a
// symbolic link to it and a relative path are the same), Windows compares
// without regard to case. Paths that name nothing compare as text.
bool HidSamePath(const std::string& a, const std::string& b);

// Opens an interface for reading and writing. On failure returns nullptr and
// stores the platform's error code (errno, GetLastError) in *error.
HidDevice* HidOpen(const HidInterface& iface, int* error);

void HidClose(HidDevice* device);

// Completes what is known of an interface (identifiers, serial number,
// product string, location) without opening it for reading or writing:
// Linux reads sysfs, Windows opens it for query only, so that a device held
// by another program is still described. False, with the platform's error
// code in *error, when its identifiers cannot be learnt.
bool HidDescribe(HidInterface* iface, int* error);

// Whether what listing found tells, without opening anything, that the
// interface belongs to a device with other identifiers (Linux: sysfs;
// Windows: a device path naming VID_xxxx&PID_xxxx). False when it cannot
// tell: then only describing or opening the interface does.
bool HidNamesOtherDevice(const HidInterface& iface, std::uint16_t vendor_id,
                         std::uint16_t product_id);

// Whether the interface may be opened for reading and writing, as far as
// can be told without opening it (Linux: the node's permissions). False,
// with the platform's error code in *error, when it may not.
bool HidMayOpen(const HidInterface& iface, int* error);

// Makes reads with a time limit possible on devices opened from now on
// (Windows opens them for overlapped I/O then). Without it the calls on the
// device are the plain blocking ones.
void HidEnableTimedReads();

// The vendor and product identifiers of an open interface.
bool HidGetAttributes(HidDevice* device, std::uint16_t* vendor_id, std::uint16_t* product_id);

// The input and output report lengths of an open interface.
bool HidGetCaps(HidDevice* device, HidCaps* caps);

// Asks the platform to queue as many input reports for this interface as it
// allows, so that a reader that falls behind a long reply loses none. False
// when it cannot; the platform's default queue stays then.
bool HidEnlargeInputQueue(HidDevice* device);

// Writes one whole report; byte 0 is the report ID.
bool HidWriteReport(HidDevice* device, std::span<const std::uint8_t> report);

// HidWriteReport, giving up after timeout_ms where a write can wait on the
// device (Windows, with timed reads enabled: the last error is then
// ERROR_TIMEOUT). Where the platform finishes a write by itself (hidraw) it
// is the plain write.
bool HidWriteReportWithin(HidDevice* device, std::span<const std::uint8_t> report, int timeout_ms);

// Blocks until one input report arrives and stores it with its report ID at
// offset 0 (0 for a device that does not number its reports). *delivered is
// the number of bytes stored, at most report.size(); 0 means the read
// succeeded but delivered nothing.
bool HidReadReport(HidDevice* device, std::span<std::uint8_t> report, std::size_t* delivered);

enum class HidWait {
  kReport,    // a report was read (or a read delivered nothing)
  kFailed,    // the read failed
  kTimedOut,  // no report within the time
};

// HidReadReport, waiting at most timeout_ms for the report to arrive.
HidWait HidReadReportWithin(HidDevice* device, std::span<std::uint8_t> report,
                            std::size_t* delivered, int timeout_ms);

// Holding the device for one exchange, among this project's programs that
// have it open (any number, on the same adapter): while one holds it, the
// others wait to. Programs of other makers take no part. A hold goes with
// the handle when it is closed, and with a program that dies.
enum class HidHold {
  kHeld,  // held now (or the platform cannot share it out: alone as before)
  kBusy,  // another program held it for all of wait_ms
};

// Takes the hold, waiting at most wait_ms for another program to let go
// (-1: as long as it takes; 0: not at all).
HidHold HidHoldDevice(HidDevice* device, int wait_ms);

// Lets go of the hold taken by HidHoldDevice.
void HidReleaseDevice(HidDevice* device);

// Drops, without waiting, every input report queued for this handle: the
// platform gives each open handle its own copy of every report, so what
// waits here may answer another program's command. On Windows the class
// driver's flush, and on a handle opened for timed reads also reads that do
// not wait (Wine's flush leaves the queue).
void HidDropQueuedReports(HidDevice* device);

// Whether a call on the device failed because the device has gone away
// (unplugged, or its driver unbound), as opposed to any other failure;
// error is the platform's code for that failure (HidLastError).
bool HidDeviceGone(HidDevice* device, int error);

// How often a program that waits for a device asks whether it may be
// there (HidInterfacesMayHaveChanged): often enough that it is in use well
// within a second of becoming accessible.
inline constexpr int kHidArrivalPollMs = 200;

// Whether interfaces may have come, gone or changed their access since the
// last call, so that listing them again may find something new; the first
// call says yes. Where the platform can watch for this cheaply (Linux: the
// device nodes' folder, through inotify) it says no until something there
// changed; elsewhere it always says yes.
bool HidInterfacesMayHaveChanged();

// Waits at most timeout_ms, less when interfaces may have changed (Linux:
// the watch tripped; elsewhere the wait is at most kHidArrivalPollMs), so
// that a program with nothing else to wait for sleeps until then.
void HidWaitForChange(int timeout_ms);

// A descriptor that becomes readable when an input report has arrived on
// the device, and shows a hang-up or an error once the device has gone
// (Linux: the hidraw node), for a program that waits for other things at
// the same time; -1 where the platform has none.
int HidDeviceDescriptor(HidDevice* device);

// A descriptor that becomes readable when interfaces may have changed (what
// HidInterfacesMayHaveChanged then says yes to), for a program that waits
// for other things at the same time; -1 where the platform tells of no
// change, and then interfaces are to be listed again now and then.
int HidChangeDescriptor();

// The platform's code for the last failure of a call on a device (errno,
// GetLastError), and its text.
int HidLastError();
std::string HidErrorText(int error);
