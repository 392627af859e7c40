// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "hidraw_sysfs.h"

#include "fd_above_standard_streams.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>

namespace {

// A larger uevent file counts as unreadable, so its entry stays unidentified.
constexpr std::size_t kMaxUeventSize = 64 * 1024;

// The whole text must be hex digits with no sign or prefix. "1a2b" gives 0x1A2B, while "0x1a"
// fails because parsing stops at the 'x'. An empty text, or one that overflows 32 bits, fails.
bool ParseHexField(std::string_view text, std::uint32_t* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value, 16);
  return ec == std::errc() && ptr == end;
}

// "hidraw12" gives 12; anything else is not a hidraw entry.
bool ParseHidrawName(std::string_view name, unsigned* number) {
  constexpr std::string_view kPrefix = "hidraw";
  // The prefix alone ("hidraw") and trailing characters ("hidraw1a") both fail.
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::string_view digits = name.substr(kPrefix.size());
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, *number, 10);
  return ec == std::errc() && ptr == end;
}

// The directory is closed on every way out of ListHidrawEntries.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

// HID_ID holds bus:vendor:product in hex, so "0003:00000F48:00004201" gives vendor 0x0F48 and
// product 0x4201. The bus is checked and then dropped. A missing key gives an empty value without
// colons, which fails, as does any field wider than 16 bits.
bool ParseHidId(std::string_view uevent, std::uint16_t* vendor_id, std::uint16_t* product_id) {
  const std::string value = UeventField(uevent, "HID_ID");
  const std::string_view fields = value;
  const std::size_t first = fields.find(':');
  const std::size_t second = first == std::string_view::npos ? first : fields.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  std::uint32_t bus = 0, vendor = 0, product = 0;
  if (!ParseHexField(fields.substr(0, first), &bus) ||
      !ParseHexField(fields.substr(first + 1, second - first - 1), &vendor) ||
      !ParseHexField(fields.substr(second + 1), &product) || vendor > 0xFFFF || product > 0xFFFF) {
    return false;
  }
  *vendor_id = static_cast<std::uint16_t>(vendor);
  *product_id = static_cast<std::uint16_t>(product);
  return true;
}

// Only the first line whose key is followed directly by '=' counts, so the key "HID" does not
// match "HID_ID=...". A missing key and an empty value both give an empty string.
std::string UeventField(std::string_view uevent, std::string_view key) {
  while (!uevent.empty()) {
    const std::size_t eol = uevent.find('\n');
    const std::string_view line = uevent.substr(0, eol);
    uevent = eol == std::string_view::npos ? std::string_view{} : uevent.substr(eol + 1);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      return std::string(line.substr(key.size() + 1));
    }
  }
  return {};
}

// The file is read to its end in 4096-byte chunks, and reads interrupted by a signal are retried.
// A read error, or a total above max_size, fails. *content changes only on success.
bool ReadSmallFile(const std::string& path, std::size_t max_size, std::string* content) {
  const int fd = OpenAboveStandardStreams(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char chunk[4096];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (data.size() + static_cast<std::size_t>(got) > max_size) {
      ok = false;
      break;
    }
    data.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  if (ok) *content = std::move(data);
  return ok;
}

// A missing class folder gives an empty list. An entry whose uevent cannot be read is still
// listed, unidentified and with empty strings. Sorting by number puts hidraw2 before hidraw10,
// whatever order readdir returns.
std::vector<HidrawEntry> ListHidrawEntries(const std::string& class_dir,
                                           const std::string& dev_dir) {
  std::vector<HidrawEntry> entries;
  std::unique_ptr<DIR, DirCloser> dir(opendir(class_dir.c_str()));
  if (!dir) return entries;
  while (const dirent* item = readdir(dir.get())) {
    HidrawEntry entry;
    if (!ParseHidrawName(item->d_name, &entry.number)) continue;
    entry.node = dev_dir + "/" + item->d_name;
    entry.sysfs_dir = class_dir + "/" + item->d_name;
    std::string uevent;
    if (ReadSmallFile(entry.sysfs_dir + "/device/uevent", kMaxUeventSize, &uevent)) {
      entry.identified = ParseHidId(uevent, &entry.vendor_id, &entry.product_id);
      entry.serial = UeventField(uevent, "HID_UNIQ");
      entry.product = UeventField(uevent, "HID_NAME");
      entry.location = UeventField(uevent, "HID_PHYS");
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const HidrawEntry& a, const HidrawEntry& b) { return a.number < b.number; });
  return entries;
}
