// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "hidraw_io.h"

#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

bool WriteHidrawReport(int fd, std::span<const std::uint8_t> report) {
  ssize_t written;
  do {
    written = write(fd, report.data(), report.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return false;
  if (static_cast<std::size_t>(written) == report.size()) return true;
  // Sent in part: errno says nothing of it.
  errno = EIO;
  return false;
}

bool ReadHidrawReport(int fd, bool numbered, std::span<std::uint8_t> report,
                      std::size_t* delivered) {
  *delivered = 0;
  if (report.empty()) return false;
  const std::span<std::uint8_t> target = numbered ? report : report.subspan(1);
  ssize_t got;
  do {
    got = read(fd, target.data(), target.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  if (got == 0) return true;
  if (!numbered) report[0] = 0;
  *delivered = static_cast<std::size_t>(got) + (numbered ? 0 : 1);
  return true;
}

// flock cannot wait with a time limit, so a held node is asked again after a
// pause that grows from 1 ms to 20 ms: a short wait stays short, a long one
// costs at most fifty wake-ups a second, and only while another program
// holds the node.
bool HoldHidrawNode(int fd, int wait_ms) {
  const int saved = errno;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  int pause_ms = 1;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    // What cannot be locked at all (no locks on this file system) is used
    // alone, as before there were holds.
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (errno == EINTR) continue;
    const auto now = std::chrono::steady_clock::now();
    if (wait_ms >= 0 && now >= until) {
      errno = saved;
      return false;
    }
    auto pause = std::chrono::milliseconds(pause_ms);
    if (wait_ms >= 0) {
      pause = std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(until - now) +
                                  std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(pause);
    pause_ms = std::min(pause_ms * 2, 20);
  }
  errno = saved;
  return true;
}

void ReleaseHidrawNode(int fd) {
  const int saved = errno;
  flock(fd, LOCK_UN);
  errno = saved;
}

void DropQueuedHidrawReports(int fd) {
  const int saved = errno;
  // A read takes one whole report however small the buffer: what does not
  // fit is discarded with it. A device that never stops sending is left
  // after what hidraw queues at most (64), and more.
  std::uint8_t scrap[64];
  for (int report = 0; report < 256; ++report) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 0) != 1 || (waiting.revents & POLLIN) == 0) break;
    if (read(fd, scrap, sizeof scrap) <= 0) break;
  }
  errno = saved;
}
