// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The adapter link: finding the DMX adapter, setting it up, and the exchange
// of command and reply reports with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hid.h"

inline constexpr std::uint16_t kAdapterVendorId = 0x0F48;
inline constexpr std::uint16_t kAdapterProductId = 0x4201;

// The one record of the adapter link. The handle and both buffers are held
// until the process ends.
struct AdapterState {
  HidDevice* handle = nullptr;  // valid only when connected
  HidCaps caps;
  std::uint32_t output_report_length = 0;
  // Each one byte longer than its report, for a terminating NUL.
  std::vector<std::uint8_t> input_report;
  std::vector<std::uint8_t> output_report;
  bool connected = false;
  // An answer was given up at its time limit and has not ended since: what
  // of it still arrives must not be taken for the next command's answer.
  bool answer_overdue = false;
  // The interface the handle was opened on, as listing found it.
  HidInterface iface;
};

// How one exchange of a command and its answer ended.
enum class ExchangeEnd {
  kAnswered,     // the adapter's prompt came
  kEndedEarly,   // a read delivered no bytes before the prompt
  kReadFailed,   // a read failed (error: the platform's reason)
  kTimedOut,     // no complete answer within the time limit
  kWriteFailed,  // the command could not be written (error: the platform's reason)
  kNotSent,      // too long for one report: refused, nothing written
};

struct ExchangeResult {
  ExchangeEnd end = ExchangeEnd::kAnswered;
  int error = 0;
  // Reports of an earlier answer, given up at its time limit, arrived
  // before this command was sent and were dropped.
  bool dropped_late_answer = false;
  // The write or read failed because the adapter went away (only told where
  // the style asks, stay_with_adapter).
  bool adapter_gone = false;
  // kTimedOut before anything was written: another program used the adapter
  // for all of the time limit.
  bool adapter_busy = false;
};

// What the caller wants of one exchange; the defaults are the program
// without options.
struct ExchangeStyle {
  bool show_answer = true;  // print what the adapter answers
  // Print each answer up to and including the CR LF before its closing ">",
  // and nothing after it: the one-shot form.
  bool answer_only = false;
  int timeout_ms = -1;  // the longest wait for the whole answer; -1: none
  // A failed read shows the modal notice (show_read_failure); otherwise it
  // is only reported in the result, for the caller to say.
  bool notice_on_read_failure = true;
  // The session waits for the adapter when it goes away (--reconnect): a
  // write or read that failed because the device is gone says so in the
  // result (adapter_gone), and such a read shows no notice.
  bool stay_with_adapter = false;
};

// Which adapter a run asks for: the one with this serial number, or the one
// at this path. Both empty: the first found, as without options.
struct AdapterChoice {
  std::string serial;
  std::string path;
};

enum class ChoiceResult {
  kFound,          // opened, its handle stored
  kNoneFound,      // no adapter with that serial number, or nothing at that path
  kNotTheAdapter,  // the device at that path is another product
  kNotOpened,      // it is there but could not be opened (show_open_failure has told why)
};

extern AdapterState g_adapter;

// The smallest reports that carry a command and a reply: the output report
// holds the 3-byte header, a CR and at least one zero; the input report the
// header and at least one text byte.
inline constexpr std::uint16_t kMinOutputReportLength = 5;
inline constexpr std::uint16_t kMinInputReportLength = 4;

// Why an adapter that was found could not be set up.
enum class SetupFailure {
  kNoReportLengths,  // its report lengths could not be read
  kReportsTooSmall,  // g_adapter.caps holds lengths below the minimums above
  kNoBufferMemory,   // the report buffers could not be allocated
};

// What the link has to tell the user, it leaves to the program around it to
// word and show: the link itself prints only the adapter's answers, and the
// line end that keeps a notice off an answer's unfinished line. The console
// fills these in before the adapter is opened; one left empty shows nothing.
// Each is called once everything printed before it is written out.
struct AdapterMessages {
  // A reply report could not be read: the modal notice, returning once the
  // user has acknowledged it. The cursor stands at the start of a line.
  void (*show_read_failure)() = nullptr;
  // An interface that looks like the adapter could not be opened; error is
  // the platform's reason (errno, GetLastError).
  void (*show_open_failure)(const HidInterface& iface, int error) = nullptr;
  // The adapter was found but could not be set up.
  void (*show_setup_failure)(SetupFailure why) = nullptr;
  // A command was refused because it does not fit; limit is the most that fits.
  void (*show_command_too_long)(std::size_t limit) = nullptr;
  // Whether standard error is a file of its own, where no answer's line is
  // to be ended (EndUnfinishedLine); where not given, every line is ended.
  bool (*errors_in_a_file_of_their_own)() = nullptr;
  // Another program has been using the adapter for a second, and the
  // command waits for it to finish.
  void (*show_adapter_busy)() = nullptr;
};

extern AdapterMessages g_adapter_messages;

// Opens the first present HID interface with both identifiers and stores its
// handle. Interfaces that cannot be opened, or that carry other identifiers,
// are passed over; *refused, where given, counts those that are the adapter
// but could not be opened (show_open_failure has told why), describing
// those whose identifiers the platform does not tell before opening.
bool FindAdapter(HidDevice** handle, std::uint16_t vendor_id, std::uint16_t product_id,
                 int* refused = nullptr, HidInterface* opened = nullptr);

// Opens the adapter the choice names. No other interface is opened for
// reading and writing: what is compared (identifiers, serial number) is
// learnt without (HidDescribe). A device at the chosen path that is another
// product is not opened at all.
ChoiceResult FindChosenAdapter(HidDevice** handle, const AdapterChoice& choice,
                               HidInterface* opened = nullptr);

// Finds the adapter the choice names (both empty: the first found), learns
// its report lengths and allocates the report buffers, without sending
// anything; how the search ended is stored in *result. With no choice, an
// adapter that is there but could not be opened, when no other could,
// gives kNotOpened. Returns false only when the adapter was found but could
// not be set up (show_setup_failure has told why).
bool SetUpChosenAdapter(const AdapterChoice& choice, ChoiceResult* result);

// The adapter a session waits for when it is not there (--reconnect). Each
// field set must match; all empty: any adapter.
struct AdapterWanted {
  std::string serial;
  std::string location;  // where it is plugged in, for an adapter without a serial number
  std::string path;
};

// The same adapter as the one open now: its serial number when it has one,
// never an adapter with another; otherwise the same USB location; where
// neither is known, the same path.
AdapterWanted WantedAgain();

// Looks once for the adapter wanted and opens it, storing its handle and
// interface in g_adapter, without saying anything. kNotOpened: it is there
// but could not be opened; *refused then holds it and *error the platform's
// reason.
ChoiceResult FindWantedAdapter(const AdapterWanted& wanted, HidInterface* refused, int* error);

// Learns the report lengths of the adapter just opened and allocates the
// report buffers, as at start. False when it cannot be set up
// (show_setup_failure has told why).
bool SetUpOpenedAdapter();

// Closes the adapter's handle, as when it has gone away: a node kept open
// can keep the returning device from getting the same one. Not connected
// afterwards.
void CloseAdapter();

// Finds the adapter, learns its report lengths, allocates the report buffers
// and sends the opening command "I", whose answer is printed before it
// returns. Afterwards connected tells whether the adapter was found.
// Returns false only when the adapter was found but could not be set up
// (show_setup_failure has told why); nothing has been sent then.
bool OpenAdapter();

// Sends one command line (without its line end) and reads its answer as the
// style asks; how it ended is the result. Not connected: kAnswered at once,
// without any I/O. The exchange holds the adapter from before the write to
// its end (HidHoldDevice), after dropping what its handle had queued: other
// programs of this project on the same adapter wait meanwhile, and it waits
// for theirs (saying so after a second, show_adapter_busy), within the time
// limit.
ExchangeResult ExchangeCommand(std::string_view text, const ExchangeStyle& style);

// Reads reply reports, printing them as the style asks, until one completes
// the prompt.
ExchangeResult ReadAnswer(const ExchangeStyle& style);

// Drops what has arrived of an answer given up at its time limit, as
// ExchangeCommand does before it writes; true when anything was dropped. A
// caller that says so calls it first, so that its line comes before the
// next answer.
bool DropLateAnswer();

// What became of the adapter while no exchange was in flight.
enum class AdapterIdle {
  kQuiet,              // nothing, or reports that were dropped
  kLateAnswerDropped,  // what still came of an answer given up at its limit
  kGone,               // it has gone away (unplugged, its driver unbound)
};

// While no exchange of this program is in flight: reads and drops, without
// waiting, every report that has arrived (another program's answers, what
// still comes of an answer given up at its time limit), and tells whether
// the adapter has gone meanwhile.
AdapterIdle CheckIdleAdapter();

// What becomes ready when the connected adapter has sent a report or has
// gone (HidDeviceDescriptor); -1 when none is connected or the platform
// has none.
int AdapterDescriptor();

// ExchangeCommand in the program's default style. Returns false only when
// the command report could not be written.
bool SendCommand(std::string_view text);

// ReadAnswer in the program's default style. 0: prompt seen; -1: a read
// delivered no bytes; 1: a read failed and the error notice has been shown
// (show_read_failure).
int ReadReply();

// Ends the line an answer left unfinished (on standard error, after what
// was printed), so that a message starts on a line of its own.
void EndUnfinishedLine();

// What stands on the cursor's line after the last reply: the text the adapter
// sent after its last line end (normally its prompt's ">"). Empty before the
// first reply, once a command has been refused, and after the notice.
std::string_view ReplyTail();

// The longest command text that fits one command report of the open adapter:
// 3 header bytes, the CR and the NUL after it must fit as well, and the
// payload count must fit its one byte. 0 when no adapter is set up.
std::size_t CommandCapacity();

// Refuses a command that does not fit (show_command_too_long), which leaves
// the cursor on a fresh line, so ReplyTail is empty afterwards.
void ShowCommandTooLong(std::size_t limit);
