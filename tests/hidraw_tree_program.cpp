// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// dmx-terminal, unchanged, over a hidraw tree of a test's own: the sysfs
// class folder and the device nodes' folder are DMX_TEST_HIDRAW_TREE/class
// and DMX_TEST_HIDRAW_TREE/dev. The Linux HID layer runs as it is (sysfs
// listing, inotify on the nodes' folder, poll, stat), against nodes that
// are pseudo-terminals a test answers on. Only the one call that needs the
// kernel's hidraw driver is answered here: HIDIOCGRAWINFO on a node of the
// tree gives the identifiers its sysfs entry holds, as the kernel would.
#include <dlfcn.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hidraw_paths.h"
#include "hidraw_sysfs.h"

int RunDmxTerminal(int argc, char** argv);

namespace {

// The sysfs entry of the tree's node that fd has open; empty when fd is no
// node of the tree.
std::string EntryOfNode(int fd) {
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode)) return "";
  std::error_code error;
  for (const auto& node : std::filesystem::directory_iterator(g_hidraw_paths.dev_dir, error)) {
    struct stat named {};
    if (stat(node.path().c_str(), &named) == 0 && S_ISCHR(named.st_mode) &&
        named.st_rdev == opened.st_rdev) {
      return g_hidraw_paths.class_dir + "/" + node.path().filename().string();
    }
  }
  return "";
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (request == HIDIOCGRAWINFO && std::getenv("DMX_TEST_HIDRAW_TREE") != nullptr) {
    const std::string entry = EntryOfNode(fd);
    std::string uevent;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    if (entry.empty() || !ReadSmallFile(entry + "/device/uevent", 4096, &uevent) ||
        !ParseHidId(uevent, &vendor, &product)) {
      errno = ENOTTY;
      return -1;
    }
    auto* info = static_cast<hidraw_devinfo*>(argument);
    info->bustype = 3;  // BUS_USB
    info->vendor = static_cast<__s16>(vendor);
    info->product = static_cast<__s16>(product);
    return 0;
  }
  using Ioctl = int (*)(int, unsigned long, ...);
  static const auto real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, argument);
}

int main(int argc, char** argv) {
  if (const char* tree = std::getenv("DMX_TEST_HIDRAW_TREE")) {
    g_hidraw_paths = {std::string(tree) + "/class", std::string(tree) + "/dev"};
  }
  return RunDmxTerminal(argc, argv);
}
