// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Uses the monotonic clock, so deadlines do not move when the wall clock is set. For example, 2 s
// and 345678901 ns give 2345 ms.
long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// execv does no PATH search, so command[0] must be a path. It returns only on failure; _exit(127)
// then ends the child without running the parent's atexit handlers, and 127 is the status shells
// use for a command that could not be run.
[[noreturn]] void Exec(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  // execv takes non-const char pointers. The strings belong to command, which outlives the call.
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Leaves -1 behind, so closing the same descriptor again does nothing.
void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Appends one chunk from fd; false at end of file or on error (EIO on a pty
// whose child is gone).
bool ReadChunk(int fd, std::string* got) {
  char buffer[4096];
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  // 0 is end of file and a negative value is an error other than EINTR; both tell the caller to
  // stop reading this descriptor.
  if (n <= 0) return false;
  got->append(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

bool StartWithPipes(const std::string& path, ChildProcess* child) {
  return StartCommandWithPipes({path}, child);
}

bool StartCommandWithPipes(const std::vector<std::string>& command, ChildProcess* child,
                           bool nonblocking_input) {
  // With SIGPIPE ignored, writing to a child that closed its input makes write fail with EPIPE
  // instead of ending the test process.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the parent's ends of the pipes out of the child after exec, so the child sees
  // end of file once the parent closes its writer.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe2(err, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setsid();
    // The flag is set on the open file description, which dup2 shares with the new descriptor 0.
    if (nonblocking_input) fcntl(in[0], F_SETFL, O_NONBLOCK);
    // dup2 clears close-on-exec on descriptors 0 to 2, so they survive exec while the original
    // pipe ends close.
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    Exec(command);
  }
  // The parent drops the child's ends; otherwise it would still hold a writer of out and err, and
  // reads there would never see end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  *child = ChildProcess{pid, in[1], out[0], err[0]};
  return true;
}

bool StartOnTerminal(const std::string& path, ChildProcess* child, const std::string& locale) {
  // Not the last command of the script, so the shell does not exec it.
  return StartShellOnTerminal("\"$0\"; exit $?", {path}, child, locale);
}

bool StartShellOnTerminal(const std::string& script, const std::vector<std::string>& args,
                          ChildProcess* child, const std::string& locale,
                          const std::string& shell) {
  int master = -1;
  // forkpty makes the child lead a new session, with the pty's slave as its controlling terminal
  // and its standard streams; the parent gets the master.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return false;
  if (pid == 0) {
    // All three are cleared because LC_ALL and LC_CTYPE would override LANG, leaving LANG alone to
    // decide the locale.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
    if (!locale.empty()) setenv("LANG", locale.c_str(), 1);
    // With sh -c, the first argument after the script becomes $0, the next $1, and so on.
    std::vector<std::string> command{shell, "-c", script};
    command.insert(command.end(), args.begin(), args.end());
    Exec(command);
  }
  // Close-on-exec on the master keeps it out of children started later, which would otherwise hold
  // the terminal open.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  *child = ChildProcess{pid, master, master, -1};
  return true;
}

bool ReadUntil(int fd, std::string_view marker, int timeout_ms, std::string* got,
               std::size_t from) {
  const long long deadline = NowMs() + timeout_ms;
  for (;;) {
    // The marker is checked before any wait, so a marker already in *got returns true at once,
    // even with a timeout of 0. Searching from offset from ignores earlier text.
    if (got->find(marker, from) != std::string::npos) return true;
    const long long left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the loop, which re-checks the marker and the
    // deadline.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    // At end of file, or EIO once the pty's child is gone, the data read so far decides the
    // result.
    if (!ReadChunk(fd, got)) return got->find(marker, from) != std::string::npos;
  }
}

bool WaitForRawInput(int master, int timeout_ms) {
  const long long deadline = NowMs() + timeout_ms;
  for (;;) {
    termios settings{};
    // ICANON cleared means the line discipline no longer gathers whole lines. It is polled every 5
    // ms until the deadline.
    if (tcgetattr(master, &settings) == 0 && (settings.c_lflag & ICANON) == 0) return true;
    if (NowMs() >= deadline) return false;
    usleep(5000);
  }
}

bool ResizeTerminal(int master, unsigned short rows, unsigned short columns) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  return ioctl(master, TIOCSWINSZ, &size) == 0;
}

std::string TerminalName(int master) {
  char name[64];
  // Gives an empty string when ptsname_r fails.
  return ptsname_r(master, name, sizeof name) == 0 ? name : "";
}

void ReadFor(int fd, int timeout_ms, std::string* got) {
  const long long deadline = NowMs() + timeout_ms;
  for (;;) {
    const long long left = deadline - NowMs();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    // Always uses the whole timeout unless the descriptor ends or fails first.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    if (!ReadChunk(fd, got)) return;
  }
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // Continues after partial writes with the rest of the data; a zero-byte write or an error
    // other than EINTR gives false.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void CloseInput(ChildProcess* child) {
  // On a terminal, input and output are the same master, so closing input would also close the
  // output; only a separate pipe is closed.
  if (child->input != child->output) CloseFd(&child->input);
}

int WaitForExit(ChildProcess* child, int timeout_ms) {
  const long long deadline = NowMs() + timeout_ms;
  int status = 0;
  pid_t done;
  // Polls every 10 ms without blocking until the child is reaped or the deadline passes.
  while ((done = waitpid(child->pid, &status, WNOHANG)) == 0 && NowMs() < deadline) {
    usleep(10000);
  }
  if (done == 0) {
    // After SIGKILL, the blocking waitpid reaps the child.
    kill(child->pid, SIGKILL);
    waitpid(child->pid, &status, 0);
  }
  CloseInput(child);
  CloseFd(&child->output);
  CloseFd(&child->error);
  child->input = -1;  // on a terminal it was the output's descriptor
  // A child killed by a signal gives -1, not a shell-style 128 + signal number.
  if (done == 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

ProcessResult RunProcess(const std::string& path, const std::string& input, int timeout_ms) {
  return RunCommand({path}, input, timeout_ms);
}

ProcessResult RunShell(const std::string& command, const std::string& input, int timeout_ms) {
  return RunCommand({"/bin/sh", "-c", command}, input, timeout_ms);
}

ProcessResult RunCommand(const std::vector<std::string>& command, const std::string& input,
                         int timeout_ms) {
  // If the start fails, the default result is returned, with exit_status -1.
  ProcessResult result;
  ChildProcess child;
  if (!StartCommandWithPipes(command, &child)) return result;

  std::size_t written = 0;
  // With no input to send, stdin closes at once, so the child sees end of file immediately.
  if (input.empty()) CloseInput(&child);
  const long long deadline = NowMs() + timeout_ms;
  // Local copies are set to -1 at end of file so poll skips them, while child.output and
  // child.error stay open for WaitForExit to close.
  int out = child.output, err = child.error;
  while (out >= 0 || err >= 0) {
    const long long left = deadline - NowMs();
    if (left <= 0) {
      result.timed_out = true;
      break;
    }
    // poll ignores entries with a negative descriptor, so a closed input or a finished stream
    // drops out without rebuilding the array.
    pollfd fds[3] = {{child.input, POLLOUT, 0}, {out, POLLIN, 0}, {err, POLLIN, 0}};
    if (poll(fds, 3, static_cast<int>(left)) < 0 && errno != EINTR) break;
    // POLLERR and POLLHUP are included so that, once the child closes its stdin, the next write
    // fails (EPIPE) and the input is closed.
    if (child.input >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(child.input, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Closing after the last byte gives the child its end of file.
      if (n < 0 || written == input.size()) CloseInput(&child);
    }
    if (out >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) &&
        !ReadChunk(out, &result.out)) {
      out = -1;
    }
    if (err >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) &&
        !ReadChunk(err, &result.err)) {
      err = -1;
    }
  }
  // After a timeout, a limit of 0 kills the child at once.
  result.exit_status = WaitForExit(&child, result.timed_out ? 0 : timeout_ms);
  return result;
}

pid_t ProgramUnder(pid_t shell) {
  // 500 tries 10 ms apart allow about 5 s for the shell to start the program.
  for (int tries = 0; tries < 500; ++tries) {
    std::FILE* children = std::fopen(
        ("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children").c_str(),
        "r");
    long pid = 0;
    // The children file lists child pids separated by spaces; only the first one is read.
    const bool found = children != nullptr && std::fscanf(children, "%ld", &pid) == 1;
    if (children != nullptr) std::fclose(children);
    if (found) return static_cast<pid_t>(pid);
    usleep(10000);
  }
  return -1;
}

TemporaryFolder::TemporaryFolder() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/dmx-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place; since C++17, data() gives writable storage. path_ stays
  // empty on failure.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // The error_code overload reports a failure to remove through ignored instead of throwing from
  // the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses can itself contain spaces or ')', so the search starts from
  // the last ')'.
  const std::size_t after_name = text.rfind(')');
  if (after_name == std::string::npos) return -1;
  // Skipping ") " makes the first field read here field 3, the process state.
  std::istringstream fields(text.substr(after_name + 2));
  std::string field;
  long user = -1;
  long system = -1;
  // Fields 3 to 13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13 && fields >> field; ++i) {
  }
  // utime and stime are both in clock ticks. If either is missing, it stays -1 and the result is
  // -1.
  fields >> user >> system;
  return user < 0 || system < 0 ? -1 : user + system;
}
