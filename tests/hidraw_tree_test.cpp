// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The Linux program with its real HID layer, run as a process over a
// hidraw tree of the test's own (hidraw_tree_program.cpp): a sysfs class
// folder, and device nodes that are pseudo-terminals, on whose other side
// the test answers as an adapter. What is real here and faked elsewhere:
// the sleeps of the wait (poll on the inotify watch of the nodes' folder),
// the events that wake it, and paths compared by the nodes they name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "process_runner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kProgram = DMX_TERMINAL_ON_TREE_PATH;
// Vendor page, 64 bytes each way, no report IDs.
const std::vector<std::uint8_t> kDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                                               0x75, 0x08, 0x95, 0x40, 0x09, 0x02, 0x81,
                                               0x02, 0x09, 0x03, 0x91, 0x02, 0xC0};
constexpr std::size_t kCommandReport = 65;  // report ID 0 and 64 bytes
constexpr std::size_t kInputReport = 64;    // as hidraw hands it over: no ID

long long MsSince(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// An adapter on the far side of a pseudo-terminal: it answers I with
// "Adapter SERIAL", "wait" with nothing, and any other command with
// "OK COMMAND from SERIAL"; a slow one sends its answers a few bytes at a
// time, pause_ms apart.
class PtyAdapter {
 public:
  explicit PtyAdapter(std::string serial, int pause_ms = 0)
      : serial_(std::move(serial)), pause_ms_(pause_ms) {
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    // The program started later must not hold the master open: its node
    // would never hang up.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    terminal_ = ttyname(slave);
    close(slave);
    answering_ = std::thread([this] { Answer(); });
  }
  ~PtyAdapter() {
    stop_ = true;
    if (answering_.joinable()) answering_.join();
    if (master_ >= 0) close(master_);
  }
  PtyAdapter(const PtyAdapter&) = delete;
  PtyAdapter& operator=(const PtyAdapter&) = delete;

  const std::string& terminal() const { return terminal_; }
  int commands_taken() const { return commands_taken_; }

 private:
  void Answer() {
    std::vector<std::uint8_t> pending;
    while (!stop_) {
      pollfd wait{master_, POLLIN, 0};
      if (poll(&wait, 1, 50) <= 0) continue;
      std::uint8_t bytes[256];
      const ssize_t got = (wait.revents & POLLIN) != 0 ? read(master_, bytes, sizeof bytes) : -1;
      if (got <= 0) {  // nobody has the node open
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      pending.insert(pending.end(), bytes, bytes + got);
      while (pending.size() >= kCommandReport) {
        const std::size_t length = pending[2] > 0 ? pending[2] - 1u : 0u;  // less the CR
        const std::string command(pending.begin() + 3,
                                  pending.begin() + 3 + static_cast<long>(length));
        pending.erase(pending.begin(), pending.begin() + kCommandReport);
        ++commands_taken_;
        if (command == "wait") continue;
        Reply(command == "I" ? "Adapter " + serial_ + "\r\n>"
                             : "OK " + command + " from " + serial_ + "\r\n>");
      }
    }
  }
  void Reply(const std::string& text) {
    const std::size_t chunk = pause_ms_ > 0 ? 4 : 61;
    for (std::size_t at = 0; at < text.size(); at += chunk) {
      if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
      const std::string part = text.substr(at, chunk);
      std::uint8_t report[kInputReport] = {};
      report[1] = static_cast<std::uint8_t>(part.size());
      std::copy(part.begin(), part.end(), report + 2);
      (void)!write(master_, report, sizeof report);
    }
  }

  std::string serial_;
  int pause_ms_;
  std::atomic<int> commands_taken_{0};
  int master_ = -1;
  std::string terminal_;
  std::atomic<bool> stop_{false};
  std::thread answering_;
};

enum class Arrival {
  kMade,     // the node is made in the nodes' folder
  kMovedIn,  // the node is made elsewhere and moved in
};

void PrintTo(Arrival arrival, std::ostream* out) {
  *out << (arrival == Arrival::kMade ? "made" : "moved in");
}

class HidrawTree : public testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a slash: one folder, not two.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    root_ = fs::temp_directory_path() / ("dmx-tree-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(root_);
    fs::create_directories(root_ / "class");
    fs::create_directories(root_ / "dev");
    fs::create_directories(root_ / "elsewhere");
  }
  void TearDown() override {
    adapters_.clear();
    fs::remove_all(root_);
  }

  std::string Node(int number) const {
    return (root_ / "dev" / ("hidraw" + std::to_string(number))).string();
  }

  // The sysfs entry of an adapter with this serial number, as the kernel
  // makes it before the node.
  void MakeEntry(int number, const std::string& serial) {
    const fs::path device = root_ / "class" / ("hidraw" + std::to_string(number)) / "device";
    fs::create_directories(device);
    std::ofstream(device / "uevent") << "HID_ID=0003:00000F48:00004201\nHID_NAME=Tree adapter\n"
                                     << "HID_PHYS=usb-tree-" << number << "/input0\n"
                                     << "HID_UNIQ=" << serial << "\n";
    std::ofstream(device / "report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(kDescriptor.data()),
               static_cast<std::streamsize>(kDescriptor.size()));
  }

  // Makes the node: a link to target, made in place or moved in.
  void PlaceNode(int number, const fs::path& target, Arrival arrival = Arrival::kMade) {
    if (arrival == Arrival::kMade) {
      fs::create_symlink(target, Node(number));
      return;
    }
    const fs::path staged = root_ / "elsewhere" / ("hidraw" + std::to_string(number));
    fs::create_symlink(target, staged);
    fs::rename(staged, Node(number));
  }

  // An adapter plugged in: its entry, then its node.
  void Plug(int number, const std::string& serial, Arrival arrival = Arrival::kMade,
            int pause_ms = 0) {
    MakeEntry(number, serial);
    adapters_.emplace_back(serial, pause_ms);
    PlaceNode(number, adapters_.back().terminal(), arrival);
  }

  // The adapter at this node unplugged: its node and entry gone, its
  // terminal closed (whoever holds the node open sees it hang up).
  void Unplug(int number) {
    const std::string target = fs::read_symlink(Node(number)).string();
    fs::remove(Node(number));
    fs::remove_all(root_ / "class" / ("hidraw" + std::to_string(number)));
    adapters_.remove_if([&](const PtyAdapter& adapter) { return adapter.terminal() == target; });
  }

  // The program with these arguments, over the tree; redirections as a
  // shell writes them.
  std::vector<std::string> Command(const std::vector<std::string>& arguments,
                                   const std::string& redirections = "") const {
    // Under a shell, so that the program leads no session: opening a
    // terminal as a node must not make it the program's controlling one.
    std::vector<std::string> command = {
        "/bin/sh", "-c",
        "DMX_TEST_HIDRAW_TREE=$1; export DMX_TEST_HIDRAW_TREE; shift; \"$0\" \"$@\" " +
            redirections + "; exit $?",
        kProgram, root_.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
  }

  fs::path root_;
  std::list<PtyAdapter> adapters_;
};

// The wait at start, with a line to send, sleeps until its limit, through
// the real poll on the nodes' watch and the input: not longer, not shorter.
TEST_F(HidrawTree, WaitAtStartEndsAtItsLimit) {
  const auto start = Clock::now();
  const ProcessResult r = RunCommand(Command({"-q", "-r", "-t", "0.5"}), "I\n", 10000);
  const long long took = MsSince(start);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.err,
            "dmx-terminal: waiting for an adapter (USB HID 0F48:4201)\n"
            "dmx-terminal: gave up waiting for an adapter (USB HID 0F48:4201) after 0.5 s\n");
  EXPECT_GE(took, 450);
  EXPECT_LT(took, 1300) << "overslept its limit";
}

// Started with standard input closed, the program waits (for a command of
// its own: a session would end, its input being over) without the watch of
// the nodes' folder taking descriptor 0, where a later read of standard
// input would find it.
TEST_F(HidrawTree, WatchTakesNoStandardStreamsPlace) {
  ChildProcess child;
  ASSERT_TRUE(StartCommandWithPipes(Command({"-q", "-r", "-c", "I"}, "<&-"), &child));
  std::string err;
  ASSERT_TRUE(ReadUntil(child.error, "waiting for", 5000, &err)) << err;
  const pid_t program = ProgramUnder(child.pid);
  ASSERT_GT(program, 0);
  // The watch is made at the first look, just after the line.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  char target[256] = {};
  const std::string descriptor = "/proc/" + std::to_string(program) + "/fd/0";
  EXPECT_LT(readlink(descriptor.c_str(), target, sizeof target - 1), 0) << target;
  std::string opened;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(program) + "/fd")) {
    opened += fs::read_symlink(entry.path()).string() + " ";
  }
  EXPECT_NE(opened.find("inotify"), std::string::npos) << "no watch: " << opened;
  kill(program, SIGTERM);
  WaitForExit(&child, 5000);
}

// --reconnect from a pipe: an adapter that goes away while the session
// waits for its next line is noticed then, and the wait starts at once and
// says so. Back at another node, it gets the next line and every line after
// it, once each, in order; nothing was lost, so the status is 0.
TEST_F(HidrawTree, AdapterGoneWhileIdleIsNoticedAndNoLineIsLost) {
  Plug(3, "S3");
  ChildProcess child;
  ASSERT_TRUE(StartCommandWithPipes(Command({"-q", "-r"}), &child));
  ASSERT_TRUE(WriteAll(child.input, "A\n"));
  std::string out;
  ASSERT_TRUE(ReadUntil(child.output, "OK A from S3\r\n>", 5000, &out)) << out;
  const auto unplugged = Clock::now();
  Unplug(3);
  std::string err;
  ASSERT_TRUE(ReadUntil(child.error,
                        "\ndmx-terminal: the adapter went away; waiting for the adapter with "
                        "serial number S3\n",
                        5000, &err))
      << err;
  EXPECT_LT(MsSince(unplugged), 1000) << "noticed only late";
  Plug(4, "S3");
  ASSERT_TRUE(ReadUntil(child.error, "back at " + Node(4) + "\n", 5000, &err)) << err;
  ASSERT_TRUE(WriteAll(child.input, "B\nC\n"));
  ASSERT_TRUE(ReadUntil(child.output, "OK C from S3\r\n>", 5000, &out)) << out;
  EXPECT_EQ(out, "OK A from S3\r\n>OK B from S3\r\n>OK C from S3\r\n>");
  CloseInput(&child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

// Programs on one adapter take turns: an exchange holds the node from its
// command to its prompt. A node that is a terminal hands each byte to one
// reader only, so without the hold two runs at once would split each
// other's answers between them.
TEST_F(HidrawTree, OneShotRunsAtOnceEachGetTheirOwnAnswer) {
  Plug(5, "S5", Arrival::kMade, 15);
  for (int round = 0; round < 4; ++round) {
    const std::string x = "x" + std::to_string(round);
    const std::string y = "y" + std::to_string(round);
    ChildProcess first, second;
    ASSERT_TRUE(StartCommandWithPipes(Command({"-c", x}), &first));
    ASSERT_TRUE(StartCommandWithPipes(Command({"-c", y}), &second));
    CloseInput(&first);
    CloseInput(&second);
    std::string out_first, out_second, err;
    ReadUntil(first.output, "\r\n", 10000, &out_first);
    ReadUntil(second.output, "\r\n", 10000, &out_second);
    ReadFor(first.output, 100, &out_first);
    ReadFor(second.output, 100, &out_second);
    ReadFor(first.error, 10, &err);
    ReadFor(second.error, 10, &err);
    EXPECT_EQ(WaitForExit(&first, 10000), 0);
    EXPECT_EQ(WaitForExit(&second, 10000), 0);
    EXPECT_EQ(out_first, "OK " + x + " from S5\r\n");
    EXPECT_EQ(out_second, "OK " + y + " from S5\r\n");
    EXPECT_EQ(err, "");
  }
}

// A run that waits for another's exchange says so after a second; the hold
// of a program killed in the middle of its exchange goes with it.
TEST_F(HidrawTree, HoldOfAKilledProgramGoesWithIt) {
  Plug(6, "S6");
  ChildProcess holder;
  ASSERT_TRUE(StartCommandWithPipes(Command({"-c", "wait"}), &holder));
  const auto asked = Clock::now();
  while (adapters_.back().commands_taken() < 2 && MsSince(asked) < 5000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(adapters_.back().commands_taken(), 2) << "the holder's command never came";
  ChildProcess waiter;
  ASSERT_TRUE(StartCommandWithPipes(Command({"-c", "after", "-t", "10"}), &waiter));
  CloseInput(&waiter);
  std::string err;
  ASSERT_TRUE(ReadUntil(waiter.error,
                        "dmx-terminal: another program is using the adapter; waiting until it is "
                        "done\n",
                        3000, &err))
      << err;
  std::string out;
  const pid_t waiting = ProgramUnder(waiter.pid);
  const long ticks_before = CpuTicks(waiting);
  ReadFor(waiter.output, 1000, &out);
  EXPECT_EQ(out, "") << "answered while another program held the adapter";
  // It sleeps while it waits: a tenth of the time at most, sanitizers and all.
  EXPECT_LE(CpuTicks(waiting) - ticks_before, sysconf(_SC_CLK_TCK) / 10);
  const pid_t program = ProgramUnder(holder.pid);
  ASSERT_GT(program, 0);
  kill(program, SIGKILL);
  const auto killed = Clock::now();
  ASSERT_TRUE(ReadUntil(waiter.output, "OK after from S6\r\n", 3000, &out)) << out;
  EXPECT_LT(MsSince(killed), 1000);
  EXPECT_EQ(WaitForExit(&waiter, 3000), 0);
  WaitForExit(&holder, 1000);
}

#ifdef DMX_LINE_EDITING
// On a terminal: the adapter going away while a line is being typed is said
// at once, the line taken off the screen first; once the adapter is back the
// line is there again, to be finished and sent.
TEST_F(HidrawTree, AdapterGoneWhileTypingIsSaidAndTheLineStays) {
  Plug(3, "S3");
  ChildProcess child;
  ASSERT_TRUE(StartShellOnTerminal(
      "DMX_TEST_HIDRAW_TREE=$1; export DMX_TEST_HIDRAW_TREE; \"$0\" -q -r; echo \"status $?\"",
      {kProgram, root_.string()}, &child));
  ASSERT_TRUE(WaitForRawInput(child.input, 5000));
  ASSERT_TRUE(WriteAll(child.input, "ab"));
  std::string screen;
  ASSERT_TRUE(ReadUntil(child.output, "ab", 5000, &screen)) << screen;
  Unplug(3);
  ASSERT_TRUE(ReadUntil(child.output,
                        "dmx-terminal: the adapter went away; waiting for the adapter with "
                        "serial number S3\r\n",
                        5000, &screen))
      << testing::PrintToString(screen);
  Plug(4, "S3");
  ASSERT_TRUE(ReadUntil(child.output, "back at " + Node(4) + "\r\n", 5000, &screen)) << screen;
  ASSERT_TRUE(WaitForRawInput(child.input, 5000));
  ASSERT_TRUE(WriteAll(child.input, "c\r"));
  ASSERT_TRUE(ReadUntil(child.output, "OK abc from S3\r\r\n>", 5000, &screen))
      << testing::PrintToString(screen);
  ASSERT_TRUE(WaitForRawInput(child.input, 5000));
  ASSERT_TRUE(WriteAll(child.input, "\x04"));
  EXPECT_TRUE(ReadUntil(child.output, "status 0", 5000, &screen)) << screen;
  WaitForExit(&child, 5000);
}
#endif

class HidrawTreeArrival : public HidrawTree, public testing::WithParamInterface<Arrival> {};

// A node made in the folder, or moved into it, wakes the wait at once (it
// lists the interfaces anyway only every two seconds): the adapter is in
// use well within a second, and the command waiting on the pipe goes out.
TEST_P(HidrawTreeArrival, AdapterArrivingIsInUseAtOnce) {
  ChildProcess child;
  ASSERT_TRUE(StartCommandWithPipes(Command({"-q", "-r"}), &child));
  ASSERT_TRUE(WriteAll(child.input, "A\n"));
  std::string err;
  ASSERT_TRUE(ReadUntil(child.error, "waiting for", 5000, &err)) << err;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto plugged = Clock::now();
  Plug(3, "S3", GetParam());
  ASSERT_TRUE(ReadUntil(child.error, "found the adapter at " + Node(3) + "\n", 5000, &err)) << err;
  EXPECT_LT(MsSince(plugged), 1000) << "the node's arrival went unnoticed";
  std::string out;
  EXPECT_TRUE(ReadUntil(child.output, "OK A from S3\r\n>", 5000, &out)) << out;
  CloseInput(&child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
}

INSTANTIATE_TEST_SUITE_P(Nodes, HidrawTreeArrival,
                         testing::Values(Arrival::kMade, Arrival::kMovedIn),
                         [](const testing::TestParamInfo<Arrival>& arrival) {
                           return std::string(arrival.param == Arrival::kMade ? "Made" : "MovedIn");
                         });

struct RefusedCase {
  const char* name;
  int refused_ms;  // how long the node cannot be opened
  bool said;       // whether the refusal is said meanwhile
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class HidrawTreeRefused : public HidrawTree, public testing::WithParamInterface<RefusedCase> {};

// An adapter whose node cannot be opened yet (as before udev's permission):
// tried again quietly for about three seconds, then the reason is said once;
// once it can be opened it is in use at once, said or not.
TEST_P(HidrawTreeRefused, RefusalIsSaidOnlyAfterAFewSeconds) {
  const RefusedCase& c = GetParam();
  ChildProcess child;
  ASSERT_TRUE(StartCommandWithPipes(Command({"-q", "-r"}), &child));
  ASSERT_TRUE(WriteAll(child.input, "A\n"));
  std::string err;
  ASSERT_TRUE(ReadUntil(child.error, "waiting for", 5000, &err)) << err;
  // A folder in the node's place: no program can open it for writing.
  MakeEntry(3, "S3");
  fs::create_directory(root_ / "elsewhere" / "refused");
  fs::rename(root_ / "elsewhere" / "refused", Node(3));
  const auto appeared = Clock::now();
  const std::string refusal = "dmx-terminal: cannot open " + Node(3) + ": Is a directory\n";
  if (c.said) {
    ASSERT_TRUE(ReadUntil(child.error, refusal, 8000, &err)) << err;
    const long long said_after = MsSince(appeared);
    EXPECT_GE(said_after, 2700) << "said before the grace was over";
    EXPECT_LT(said_after, 5000);
  }
  std::this_thread::sleep_until(appeared + std::chrono::milliseconds(c.refused_ms));
  fs::remove(Node(3));
  adapters_.emplace_back("S3");
  const auto opened = Clock::now();
  PlaceNode(3, adapters_.back().terminal(), Arrival::kMovedIn);
  ASSERT_TRUE(ReadUntil(child.error, "found the adapter at " + Node(3) + "\n", 5000, &err)) << err;
  EXPECT_LT(MsSince(opened), 1500);
  std::string out;
  EXPECT_TRUE(ReadUntil(child.output, "OK A from S3\r\n>", 5000, &out)) << out;
  CloseInput(&child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
  const std::string waiting = "dmx-terminal: waiting for an adapter (USB HID 0F48:4201)\n";
  const std::string found = "dmx-terminal: found the adapter at " + Node(3) + "\n";
  EXPECT_EQ(err, waiting + (c.said ? refusal : "") + found);
}

INSTANTIATE_TEST_SUITE_P(Nodes, HidrawTreeRefused,
                         testing::Values(RefusedCase{"ForAMoment", 1500, false},
                                         RefusedCase{"ForLong", 5500, true}),
                         CaseName());

struct PathCase {
  const char* name;
  std::string spelling;  // of ROOT/dev/hidraw3, ROOT standing for the tree
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class HidrawTreePath : public HidrawTree, public testing::WithParamInterface<PathCase> {
 protected:
  std::string Spelled() const {
    std::string path = GetParam().spelling;
    path.replace(0, 4, root_.string());
    return path;
  }
};

// --path names the node however it is written: at start, the adapter there
// answers, not the one listed before it.
TEST_P(HidrawTreePath, ChoosesTheAdapterAtStart) {
  fs::create_symlink(root_ / "dev" / "hidraw3", root_ / "dmx-adapter");
  Plug(2, "S2");
  Plug(3, "S3");
  const ProcessResult r = RunCommand(Command({"-p", Spelled(), "-c", "A"}), "", 10000);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "OK A from S3\r\n");
  EXPECT_EQ(r.exit_status, 0);
}

// ... and with --reconnect it is the one waited for: another adapter
// arriving first is not taken.
TEST_P(HidrawTreePath, WaitsForTheAdapterAtThatPath) {
  fs::create_symlink(root_ / "dev" / "hidraw3", root_ / "dmx-adapter");
  ChildProcess child;
  ASSERT_TRUE(StartCommandWithPipes(Command({"-q", "-r", "-p", Spelled()}), &child));
  ASSERT_TRUE(WriteAll(child.input, "A\n"));
  std::string err;
  ASSERT_TRUE(ReadUntil(child.error, "waiting for an adapter at " + Spelled() + "\n", 5000, &err))
      << err;
  Plug(2, "S2");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Plug(3, "S3", Arrival::kMovedIn);
  EXPECT_TRUE(ReadUntil(child.error, "found the adapter at " + Node(3) + "\n", 5000, &err)) << err;
  std::string out;
  EXPECT_TRUE(ReadUntil(child.output, "OK A from S3\r\n>", 5000, &out)) << out;
  CloseInput(&child);
  EXPECT_EQ(WaitForExit(&child, 5000), 0);
  EXPECT_EQ(out, "OK A from S3\r\n>");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Spellings, HidrawTreePath,
    testing::Values(PathCase{"AsListed", "ROOT/dev/hidraw3"},
                    PathCase{"WithADot", "ROOT/dev/./hidraw3"},
                    PathCase{"WithADoubleSlash", "ROOT/dev//hidraw3"},
                    PathCase{"WithABackStep", "ROOT/elsewhere/../dev/hidraw3"},
                    PathCase{"ThroughALink", "ROOT/dmx-adapter"}),
    CaseName());
// clang-format on

}  // namespace
