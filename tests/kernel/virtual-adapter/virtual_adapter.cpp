// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// virtual-adapter: a DMX adapter made by the kernel. The host sees a hidraw
// node and a sysfs entry like any USB adapter's, and the device answers
// command reports with the simulated adapter's dialogue.
//
//   virtual-adapter [--transport uhid|gadget] [--other-first] [--other-only]
//                   [--second-adapter] [--ready-file PATH] [--plug-in-after MS]
//                   [--times] [--replug-after MS]
//
// --transport       uhid (default): the kernel's uhid driver; gadget: a USB
//                   HID gadget on dummy_hcd, enumerated by usbhid, one device
//                   controller per device
// --other-first     first create a device of the same vendor, another product
// --other-only      create only that other device
// --second-adapter  create a second adapter after the first
// --ready-file      write PATH once the host has every device
// --plug-in-after   create the devices only MS milliseconds after the start
// --times           time each line of the log (see Note)
// --replug-after    MS milliseconds after the adapter answered its second
//                   command (a program's opening I is the first), unplug it
//                   unasked, whatever the host is doing (a program idle
//                   between commands), and plug it back in two seconds later,
//                   as ~replug does
//
// Each device's serial number is its label (adapter, second-adapter,
// other-product): uhid's uniq, the gadget's iSerialNumber. Each device logs
// the commands it receives on standard error. ~replug destroys the adapter
// and creates it again, with the same serial number, two seconds later (the
// host gives it another hidraw node); ~spare does the same and meanwhile
// creates another adapter, serial number spare-adapter. It ends when
// interrupted, or when every adapter has been unplugged with ~unplug.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "virtual_device.h"

volatile int g_stop = 0;
bool g_spare_wanted = false;
// --replug-after: how long after the second answer, and when that is.
int g_replug_after_ms = -1;
bool g_replug_due = false;
std::chrono::steady_clock::time_point g_replug_at;

namespace {

// --times: each line of the log starts with the seconds of the monotonic
// clock, and a device plugged back in also logs when its node became open
// to its group (udev's rule applied): for measuring how soon a program
// waiting for it uses it.
bool g_log_times = false;

__attribute__((format(printf, 1, 2))) void Note(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (g_log_times) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "[%ld.%06ld] %s", static_cast<long>(now.tv_sec), now.tv_nsec / 1000, line);
  } else {
    std::fputs(line, stderr);
  }
}

// The hidraw node of the device whose serial number (HID_UNIQ) is label.
std::string NodeOf(const std::string& label) {
  std::string node;
  if (DIR* dir = opendir("/sys/class/hidraw")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string uevent =
          std::string("/sys/class/hidraw/") + entry->d_name + "/device/uevent";
      if (std::FILE* file = std::fopen(uevent.c_str(), "r")) {
        char text[256];
        while (std::fgets(text, sizeof text, file) != nullptr) {
          if (std::string_view(text) == "HID_UNIQ=" + label + "\n") node = entry->d_name;
        }
        std::fclose(file);
      }
    }
    closedir(dir);
  }
  return node.empty() ? node : "/dev/" + node;
}

// Logs, from a thread of its own, when the device's node is first open to
// its group, looking every millisecond for up to ten seconds.
void WatchAccess(const std::string& label) {
  std::thread([label] {
    for (int i = 0; i < 10000 && !g_stop; ++i) {
      const std::string node = NodeOf(label);
      struct stat status {};
      if (!node.empty() && stat(node.c_str(), &status) == 0 && (status.st_mode & 060) == 060) {
        Note("%s: node %s open to its group\n", label.c_str(), node.c_str());
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }).detach();
}

}  // namespace

namespace {

bool CreateDevice(VirtualDevice& device) {
  return device.transport == Transport::kUhid ? CreateUhidDevice(device)
                                              : CreateGadgetDevice(device);
}

void DestroyDevice(VirtualDevice& device) {
  if (device.transport == Transport::kUhid) {
    DestroyUhidDevice(device);
  } else {
    DestroyGadgetDevice(device);
  }
}

void SendInput(VirtualDevice& device, std::span<const std::uint8_t> report) {
  if (device.transport == Transport::kUhid) {
    SendUhidInput(device, report);
  } else {
    SendGadgetInput(device, report);
  }
}

void ServeDevice(VirtualDevice& device) {
  if (device.transport == Transport::kUhid) {
    ServeUhidDevice(device);
  } else {
    ServeGadgetDevice(device);
  }
}

// The USB device controllers present, in name order (dummy_udc.0, ...).
std::vector<std::string> DeviceControllers() {
  std::vector<std::string> names;
  if (DIR* dir = opendir("/sys/class/udc")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void OnSignal(int) { g_stop = 1; }

// A gadget needs a device controller of its own: the first that no device
// present holds.
std::string FreeController(const std::vector<VirtualDevice>& devices) {
  for (const std::string& controller : DeviceControllers()) {
    const bool held = std::any_of(devices.begin(), devices.end(), [&](const VirtualDevice& d) {
      return d.udc == controller && d.started && !d.unplugged;
    });
    if (!held) return controller;
  }
  return {};
}

// Creates a device again, or for the first time, as a replug does.
bool PlugIn(VirtualDevice& device, const std::vector<VirtualDevice>& devices) {
  device.started = false;
  device.bound = false;
  device.unplugged = false;
  device.returns = false;
  if (device.transport == Transport::kGadget) device.udc = FreeController(devices);
  return CreateDevice(device);
}

// How long until the next device comes back; -1 when none is away.
int MsUntilAReturn(const std::vector<VirtualDevice>& devices) {
  int wait = -1;
  for (const VirtualDevice& device : devices) {
    if (!device.returns) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          device.back_at - std::chrono::steady_clock::now())
                          .count();
    const int ms = left < 0 ? 0 : static_cast<int>(left);
    if (wait < 0 || ms < wait) wait = ms;
  }
  return wait;
}

// Devices whose time away is over come back; a spare asked for arrives.
bool PlugInWhatIsDue(std::vector<VirtualDevice>& devices) {
  if (g_spare_wanted) {
    g_spare_wanted = false;
    VirtualDevice spare;
    spare.label = "spare-adapter";
    spare.product = kAdapterProduct;
    spare.transport = devices.front().transport;
    devices.push_back(std::move(spare));
    if (!PlugIn(devices.back(), devices)) return false;
    Note("spare-adapter: plugged in\n");
  }
  for (VirtualDevice& device : devices) {
    if (!device.returns || std::chrono::steady_clock::now() < device.back_at) continue;
    ModelPlugBackIn(device.model);
    if (!PlugIn(device, devices)) return false;
    Note("%s: plugged back in\n", device.label.c_str());
    if (g_log_times) WatchAccess(device.label);
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: virtual-adapter [--transport uhid|gadget] [--other-first] [--other-only] "
               "[--second-adapter] [--ready-file PATH] [--plug-in-after MS] [--times] "
               "[--replug-after MS]\n");
  return 2;
}

}  // namespace

void AnswerCommand(VirtualDevice& device, std::span<const std::uint8_t> command,
                   std::size_t wire_bytes) {
  std::string_view text;
  if (ModelCommandText(command, &text)) {
    Note("%s: command \"%.*s\" (%zu bytes)\n", device.label.c_str(), static_cast<int>(text.size()),
         text.data(), wire_bytes);
  } else {
    Note("%s: malformed command report (%zu bytes)\n", device.label.c_str(), wire_bytes);
  }
  ModelTakeCommand(device.model, command);
  if (++device.commands_taken == 2 && g_replug_after_ms >= 0 && device.label == "adapter") {
    g_replug_due = true;
    g_replug_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_replug_after_ms);
  }
  if (device.model.unplugged) {
    if (device.model.away_ms > 0) {
      Note("%s: unplugged, back in %d ms\n", device.label.c_str(), device.model.away_ms);
      device.returns = true;
      device.back_at =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(device.model.away_ms);
      if (device.model.spare_arrives) g_spare_wanted = true;
    } else {
      Note("%s: unplugged\n", device.label.c_str());
    }
    DestroyDevice(device);
    device.unplugged = true;
    return;
  }
  // An answer held back (~late) is sent at its time: the next command waits
  // meanwhile, as behind a slow adapter.
  const auto taken = std::chrono::steady_clock::now();
  while (!device.model.pending.empty() && !g_stop) {
    std::this_thread::sleep_until(taken +
                                  std::chrono::milliseconds(ModelNextDelayMs(device.model)));
    const ModelEvent next = ModelNextEvent(device.model);
    if (next.kind == ModelEvent::kReport) {
      SendInput(device, next.report);
    } else {
      // A device cannot make the host's read fail or come back empty; say so
      // instead of leaving the reader waiting.
      SendInput(device, ModelReplyReport("(not possible through the kernel)\r\n>"));
    }
  }
}

int main(int argc, char** argv) {
  Transport transport = Transport::kUhid;
  bool other_first = false, other_only = false, second_adapter = false;
  std::string ready_file;
  int plug_in_after_ms = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--other-first") {
      other_first = true;
    } else if (arg == "--other-only") {
      other_only = true;
    } else if (arg == "--second-adapter") {
      second_adapter = true;
    } else if (arg == "--times") {
      g_log_times = true;
    } else if (arg == "--replug-after" && i + 1 < argc) {
      g_replug_after_ms = std::atoi(argv[++i]);
    } else if (arg == "--plug-in-after" && i + 1 < argc) {
      plug_in_after_ms = std::atoi(argv[++i]);
    } else if (arg == "--ready-file" && i + 1 < argc) {
      ready_file = argv[++i];
    } else if (arg == "--transport" && i + 1 < argc) {
      const std::string_view name = argv[++i];
      if (name != "uhid" && name != "gadget") return Usage();
      transport = name == "uhid" ? Transport::kUhid : Transport::kGadget;
    } else {
      return Usage();
    }
  }

  std::vector<VirtualDevice> devices;
  const auto add = [&devices, transport](const char* label, std::uint16_t product) {
    VirtualDevice device;
    device.label = label;
    device.product = product;
    device.transport = transport;
    devices.push_back(std::move(device));
  };
  if (other_first || other_only) add("other-product", kOtherProduct);
  if (!other_only) add("adapter", kAdapterProduct);
  if (second_adapter && !other_only) add("second-adapter", kAdapterProduct);

  if (transport == Transport::kGadget) {
    const std::vector<std::string> controllers = DeviceControllers();
    if (controllers.size() < devices.size()) {
      std::fprintf(stderr,
                   "virtual-adapter: %zu USB device controllers for %zu devices "
                   "(modprobe dummy_hcd num=2)\n",
                   controllers.size(), devices.size());
      return 1;
    }
    for (std::size_t i = 0; i < devices.size(); ++i) devices[i].udc = controllers[i];
  }

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::this_thread::sleep_for(std::chrono::milliseconds(plug_in_after_ms));
  // One at a time, so the host numbers the hidraw nodes in this order.
  int status = 0;
  for (VirtualDevice& device : devices) {
    if (!CreateDevice(device)) {
      status = 1;
      g_stop = 1;
      break;
    }
  }
  if (!g_stop && !ready_file.empty()) {
    if (std::FILE* ready = std::fopen(ready_file.c_str(), "w")) std::fclose(ready);
  }

  while (!g_stop) {
    if (g_replug_due && std::chrono::steady_clock::now() >= g_replug_at) {
      g_replug_due = false;
      for (VirtualDevice& device : devices) {
        if (device.label != "adapter" || device.unplugged) continue;
        Note("%s: unplugged unasked, back in %d ms\n", device.label.c_str(), kModelAwayMs);
        device.returns = true;
        device.back_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(kModelAwayMs);
        DestroyDevice(device);
        device.unplugged = true;
      }
    }
    int wait_ms = MsUntilAReturn(devices);
    if (g_replug_due) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            g_replug_at - std::chrono::steady_clock::now())
                            .count();
      const int ms = left < 0 ? 0 : static_cast<int>(left);
      wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms);
    }
    std::vector<pollfd> fds;
    for (const VirtualDevice& device : devices) fds.push_back({device.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & POLLIN)) ServeDevice(devices[i]);
    }
    if (!PlugInWhatIsDue(devices)) {
      status = 1;
      break;
    }
    const bool any_adapter_left = std::any_of(devices.begin(), devices.end(), [](const auto& d) {
      return d.product == kAdapterProduct && (!d.unplugged || d.returns);
    });
    if (!any_adapter_left && !other_only) break;
  }
  // One at a time, last first, each gone from the host before the next goes:
  // whoever watches the host's devices (udev, Wine) hears of each removal on
  // its own, as when adapters are unplugged one after the other.
  for (auto device = devices.rbegin(); device != devices.rend(); ++device) {
    const std::size_t nodes_before = CountHidrawNodes();
    const bool present = device->started && !device->unplugged;
    DestroyDevice(*device);
    for (int i = 0; present && i < 500 && CountHidrawNodes() >= nodes_before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (present) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return status;
}
