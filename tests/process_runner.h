// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// Runs a program as a separate process, as a user's shell would: with pipes,
// or on a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

struct ProcessResult {
  int exit_status = -1;  // -1 when it did not exit normally
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Feeds input to the program, closes its standard input and collects what it
// writes until it ends. The child runs in a session of its own, so it has no
// controlling terminal. It is killed after timeout_ms.
ProcessResult RunProcess(const std::string& path, const std::string& input, int timeout_ms = 10000);
// The same for a command line of /bin/sh, for redirections as a user writes
// them (">&-", ">/dev/full", "2>&1").
ProcessResult RunShell(const std::string& command, const std::string& input,
                       int timeout_ms = 10000);
// The same for a program and its arguments.
ProcessResult RunCommand(const std::vector<std::string>& command, const std::string& input,
                         int timeout_ms = 10000);

// A child that is talked to step by step.
struct ChildProcess {
  pid_t pid = -1;
  int input = -1;   // its standard input (the pty's master on a terminal)
  int output = -1;  // its standard output (the same master on a terminal)
  int error = -1;   // its standard error; -1 on a terminal
};

// Starts the program with pipes, in a session of its own.
bool StartWithPipes(const std::string& path, ChildProcess* child);
// nonblocking_input: the child's standard input is handed over non-blocking,
// as some callers do.
bool StartCommandWithPipes(const std::vector<std::string>& command, ChildProcess* child,
                           bool nonblocking_input = false);
// Starts the program on a new pseudo-terminal, which is its controlling
// terminal, with LANG set to locale and no other locale variable (none at all
// for an empty locale). As from a user's shell, the program does not lead
// its session: a shell does, and waits for it (child->pid is the shell's).
bool StartOnTerminal(const std::string& path, ChildProcess* child,
                     const std::string& locale = "C.UTF-8");
// The same for a shell script (by default /bin/sh's), its arguments as $0,
// $1, ...
bool StartShellOnTerminal(const std::string& script, const std::vector<std::string>& args,
                          ChildProcess* child, const std::string& locale = "C.UTF-8",
                          const std::string& shell = "/bin/sh");
// Gives the terminal behind a pty's master a new size, as a window resize
// does: the foreground process group is sent SIGWINCH.
bool ResizeTerminal(int master, unsigned short rows, unsigned short columns);
// The file name of the terminal behind a pty's master (/dev/pts/N).
std::string TerminalName(int master);

// Reads from fd until marker stands in *got at or after offset from, or
// timeout_ms has passed; appends to *got and tells whether the marker came.
bool ReadUntil(int fd, std::string_view marker, int timeout_ms, std::string* got,
               std::size_t from = 0);
// Appends whatever arrives on fd within timeout_ms.
void ReadFor(int fd, int timeout_ms, std::string* got);
bool WriteAll(int fd, std::string_view data);
// Waits until the terminal behind a pty's master no longer collects lines
// itself (a line editor has put it in raw mode). False after timeout_ms.
bool WaitForRawInput(int master, int timeout_ms);
void CloseInput(ChildProcess* child);
// Waits for the child to end; kills it after timeout_ms. Returns its exit
// status, or -1 if it had to be killed or did not exit normally.
int WaitForExit(ChildProcess* child, int timeout_ms);

// The process id of the program a shell started (its first child), once
// there is one; -1 when none comes.
pid_t ProgramUnder(pid_t shell);

// The CPU time a process has used so far, in clock ticks; -1 when it cannot
// be read.
long CpuTicks(pid_t pid);

// A folder of a test's own in the temporary directory ($TMPDIR, else /tmp),
// removed with all it holds when the test is over, whatever its outcome.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  // A path in the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
