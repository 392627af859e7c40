// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "editor_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "fd_above_standard_streams.h"

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

int g_pipe[2] = {-1, -1};
struct sigaction g_before[std::size(kCaught)];
bool g_caught[std::size(kCaught)] = {};

void Note(int signal_number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  (void)!write(g_pipe[1], &byte, 1);
  errno = saved;
}

bool MakePipe() {
  if (g_pipe[0] >= 0) return true;
  int ends[2];
  // Non-blocking both ways; the flag stays with the ends when they move. Above
  // the standard descriptors, so that a closed standard error never becomes
  // the pipe.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  const int read_end = MoveAboveStandardStreams(ends[0]);
  const int write_end = MoveAboveStandardStreams(ends[1]);
  if (read_end < 0 || write_end < 0) {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
    return false;
  }
  g_pipe[0] = read_end;
  g_pipe[1] = write_end;
  return true;
}

// The signal's own action, for this process alone: its handler set back to
// the default, unblocked, and raised.
void RaiseWithDefaultAction(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
}

// The handler that notes a signal; no SA_RESTART: a wait is interrupted.
struct sigaction Noting() {
  struct sigaction action {};
  action.sa_handler = &Note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  return action;
}

}  // namespace

bool CatchEditorSignals() {
  if (!MakePipe()) return false;
  const struct sigaction action = Noting();
  for (std::size_t i = 0; i < std::size(kCaught); ++i) {
    g_caught[i] = false;
    if (sigaction(kCaught[i], nullptr, &g_before[i]) != 0) continue;
    if (g_before[i].sa_handler == SIG_IGN) continue;
    g_caught[i] = sigaction(kCaught[i], &action, nullptr) == 0;
  }
  return true;
}

void ReleaseEditorSignals() {
  for (std::size_t i = 0; i < std::size(kCaught); ++i) {
    if (g_caught[i]) sigaction(kCaught[i], &g_before[i], nullptr);
    g_caught[i] = false;
  }
}

int EditorSignalDescriptor() { return g_pipe[0]; }

int TakeEditorSignal() {
  if (g_pipe[0] < 0) return 0;
  unsigned char byte = 0;
  for (;;) {
    const ssize_t got = read(g_pipe[0], &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return 0;
  }
}

void EndBySignal(int signal_number) { RaiseWithDefaultAction(signal_number); }

void StopBySignal() {
  RaiseWithDefaultAction(SIGTSTP);
  const struct sigaction action = Noting();
  for (std::size_t i = 0; i < std::size(kCaught); ++i) {
    if (kCaught[i] == SIGTSTP && g_caught[i]) sigaction(SIGTSTP, &action, nullptr);
  }
}
