// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "adapter_messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console_output.h"
#include "notice.h"

// Aggregate initialization is positional, so these names must follow the field order of
// AdapterMessages; call this before the adapter is opened.
void ConnectAdapterMessages() {
  g_adapter_messages = {SayReadFailure,    SayOpenFailure,          SaySetupFailure,
                        SayCommandTooLong, ErrorsInAFileOfTheirOwn, SayAdapterBusy};
}

// Shown for ExchangeCommand's and ReadAnswer's failed reads only after EndUnfinishedLine, so the
// notice never joins an answer's unfinished line.
void SayReadFailure() { ShowErrorNotice("USB Comm error", "Error"); }

void SayOpenFailure(const HidInterface& iface, int error) {
#ifdef _WIN32
  // On Windows, error is the platform's GetLastError value, printed as a plain number.
  std::fprintf(stderr, "dmx-terminal: cannot open %s: Windows error %d\n", iface.path.c_str(),
               error);
#else
  // Only a refused permission is the udev rule's to mend; a node missing
  // from /dev (a container) or an adapter unplugged meanwhile is not.
  if (error == EACCES || error == EPERM) {
    std::fprintf(stderr, "dmx-terminal: cannot open %s: %s; to grant access %s\n",
                 iface.path.c_str(), std::strerror(error), kGrantAccessAdvice);
  } else {
    std::fprintf(stderr, "dmx-terminal: cannot open %s: %s\n", iface.path.c_str(),
                 std::strerror(error));
  }
#endif
}

void SaySetupFailure(SetupFailure why) {
  switch (why) {
    case SetupFailure::kNoReportLengths:
      std::fprintf(stderr, "dmx-terminal: cannot read the adapter's report lengths\n");
      break;
    case SetupFailure::kReportsTooSmall:
      // The lengths shown are the ones the setup found below the minimums.
      std::fprintf(stderr,
                   "dmx-terminal: the adapter's reports are too small for commands and "
                   "replies (input %u bytes, output %u bytes; at least %u and %u needed)\n",
                   unsigned{g_adapter.caps.InputReportByteLength},
                   unsigned{g_adapter.caps.OutputReportByteLength}, unsigned{kMinInputReportLength},
                   unsigned{kMinOutputReportLength});
      break;
    case SetupFailure::kNoBufferMemory:
      std::fprintf(stderr, "dmx-terminal: cannot allocate the report buffers\n");
      break;
  }
}

// The closing newline ends the adapter's line, which is why ShowCommandTooLong clears the reply
// tail afterwards.
void SayCommandTooLong(std::size_t limit) {
  std::fprintf(stderr, "Command too long: at most %zu bytes fit one report\n", limit);
  std::fflush(stderr);
}

// Printed after a quiet second of waiting; the flush makes it appear while the command still waits
// without a limit or for the rest of its deadline.
void SayAdapterBusy() {
  std::fputs("dmx-terminal: another program is using the adapter; waiting until it is done\n",
             stderr);
  std::fflush(stderr);
}
