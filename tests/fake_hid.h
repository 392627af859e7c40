// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// A scripted HID layer for tests: interfaces to enumerate, reads to deliver,
// and a record of every call the adapter link made.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "hid.h"

struct FakeInterface {
  HidInterface iface;
  bool openable = true;
  int open_error = 13;    // EACCES
  int refused_opens = 0;  // the first this many opens fail with open_error
  bool attributes_readable = true;
  std::uint16_t vendor_id = 0;  // what the attributes say once opened
  std::uint16_t product_id = 0;
  bool caps_readable = true;
  HidCaps caps{65, 65};
  // What HidDescribe adds, and whether it can; whether HidMayOpen says yes.
  bool describable = true;
  int describe_error = 13;  // EACCES, what a failed HidDescribe gives
  std::string serial;
  bool may_open = true;
};

struct FakeRead {
  enum Kind { kReport, kFail, kNothing, kSilent } kind = kReport;
  std::vector<std::uint8_t> bytes;
  // A report arrives this long after the read starts: a read with a shorter
  // time limit waits out its limit and times out.
  int delay_ms = 0;
};

struct FakeHid {
  std::vector<FakeInterface> interfaces;
  std::deque<FakeRead> reads;  // an empty queue makes a read fail
  bool write_succeeds = true;
  int failing_write = -1;         // the index in writes of one write that fails, whatever the above
  int write_error = 19;           // ENODEV, what HidLastError gives after a failed write
  int write_delay_ms = 0;         // how long a write with a time limit takes
  int read_error = 5;             // EIO, what HidLastError gives after a failed read
  bool input_queue_grows = true;  // what HidEnlargeInputQueue answers
  bool device_gone = false;       // what HidDeviceGone answers
  bool interfaces_changed = true;  // what HidInterfacesMayHaveChanged answers
  int change_descriptor = -1;      // what HidChangeDescriptor gives (-1: tells of no change)
  int list_calls = 0;              // HidListInterfaces calls
  // Another program on the same adapter: the copies of its answers waiting
  // in this handle's queue (read before reads, until dropped), and how long
  // it keeps holding the adapter from the first time this program asks.
  std::deque<std::vector<std::uint8_t>> queued;
  int held_by_other_ms = 0;
  bool held = false;
  // In order: "hold" (taken), "busy" (not taken in time), "release", "drop",
  // "write", "read".
  std::vector<std::string> events;
  std::vector<int> hold_waits;                          // what each HidHoldDevice was given
  std::chrono::steady_clock::time_point other_lets_go;  // set at the first ask

  std::vector<std::string> opened;
  std::vector<std::string> closed;
  std::vector<std::vector<std::uint8_t>> writes;
  std::vector<std::string> queues_enlarged;
  int read_calls = 0;
  std::vector<int> read_limits;   // the time limit of each read, -1 for none
  std::vector<int> write_limits;  // the time limit of each write that has one
  std::vector<std::string> described;
  int live_devices = 0;
};

extern FakeHid g_fake_hid;

// Empties the fake layer, the fake notice and the adapter state, and gives
// the adapter link the console's messages, as the program does.
void ResetFakeHidAndAdapter();

// A present interface; opened, it reports the given identifiers.
FakeInterface MakeInterface(std::string path, std::uint16_t vendor_id, std::uint16_t product_id,
                            bool identified_before_open = false);

// A reply report of the given length: 00 00 n text, zero-padded. count
// overrides n when given.
std::vector<std::uint8_t> ReplyReport(std::string_view text, std::size_t length = 65,
                                      int count = -1);

// Connects the adapter state by hand to a fake device with these lengths.
void ConnectByHand(std::uint16_t input_length, std::uint16_t output_length);
