// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
#include "options.h"

#include <charconv>
#include <cmath>

namespace {

// The longest time limit taken: a day, far beyond any answer.
constexpr double kMaxTimeoutSeconds = 86400;

// Each entry gives a short letter, a long name and whether a value follows. The long form is
// turned into its short letter before Take sees it, so both spellings go through the same case
// there. FindLong also lists ambiguous candidates in this order.
constexpr OptionSpec kSpecs[] = {
    {'h', "help", false},   {'V', "version", false}, {'l', "list", false},
    {'q', "quiet", false},  {'s', "serial", true},   {'p', "path", true},
    {'c', "command", true}, {'t', "timeout", true},  {'r', "reconnect", false},
};

// from_chars must use up the whole text, so "2s" and " 2" fail. Infinities, NaN, zero, negatives
// and anything above a day also fail. On failure *ms is left as it was.
bool ParseSeconds(std::string_view text, int* ms) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(seconds) || seconds <= 0 ||
      seconds > kMaxTimeoutSeconds) {
    return false;
  }
  *ms = static_cast<int>(std::ceil(seconds * 1000));
  return true;
}

// Applies one option by its short letter. A repeated -s, -p or -t keeps the last value, while each
// -c adds one more command in order. *error is written only when a value is refused.
bool Take(char name, std::string_view value, Options* options, std::string* error) {
  switch (name) {
    case 'h':
      options->help = true;
      return true;
    case 'V':
      options->version = true;
      return true;
    case 'l':
      options->list = true;
      return true;
    case 'q':
      options->quiet = true;
      return true;
    case 'r':
      options->reconnect = true;
      return true;
    case 's':
      if (value.empty()) {
        *error = "the serial number is empty";
        return false;
      }
      options->serial = value;
      return true;
    case 'p':
      if (value.empty()) {
        *error = "the path is empty";
        return false;
      }
      options->path = value;
      return true;
    case 'c':
      // Each -c value is sent as one line, so a CR or LF inside it would make it more than one
      // line.
      if (value.find_first_of("\r\n") != std::string_view::npos) {
        *error = "a command cannot hold a line end (CR or LF): give each command its own -c";
        return false;
      }
      // A command exactly kMaxCommandBytes long is still accepted; one byte more is refused.
      if (value.size() > kMaxCommandBytes) {
        *error = "command too long: at most " + std::to_string(kMaxCommandBytes) + " bytes";
        return false;
      }
      options->commands.emplace_back(value);
      return true;
    case 't':
      if (!ParseSeconds(value, &options->timeout_ms)) {
        *error = "invalid time limit '" + std::string(value) +
                 "': a number of seconds above 0 and at most 86400 (decimals allowed)";
        return false;
      }
      return true;
    default:
      return false;
  }
}

// The match is case-sensitive: 'V' is --version, and 'v' is unknown.
const OptionSpec* FindShort(char name) {
  for (const OptionSpec& spec : kSpecs) {
    if (spec.short_name == name) return &spec;
  }
  return nullptr;
}

// The long option named, or named by an unambiguous start of its name, as
// GNU getopt_long takes it (--time for --timeout). nullptr, with the
// reason, when none or several match.
const OptionSpec* FindLong(std::string_view name, std::string* error) {
  const OptionSpec* found = nullptr;
  std::string candidates;
  for (const OptionSpec& spec : kSpecs) {
    // An exact name returns at once, before any prefix is weighed.
    if (spec.long_name == name) return &spec;
    // An empty name comes from a word like "--=x". Without this skip it would be a prefix of every
    // option.
    if (name.empty() || spec.long_name.substr(0, name.size()) != name) continue;
    found = found == nullptr ? &spec : nullptr;
    candidates += " --" + std::string(spec.long_name);
    if (found == nullptr) {
      *error = "option '--" + std::string(name) + "' is ambiguous; it could be" + candidates;
    }
  }
  // The unknown-option message is written only when no name even started with the text. An
  // ambiguous text keeps the message written inside the loop.
  if (found == nullptr && candidates.empty()) {
    *error = "unknown option '--" + std::string(name) + "'";
  }
  return found;
}

// This runs once all words are taken, so the order of the options does not matter. --timeout goes
// with any of them.
bool Conflicts(const Options& options, std::string* error) {
  if (options.list && (!options.commands.empty() || options.quiet || options.reconnect)) {
    *error = "--list goes with no --command, --quiet or --reconnect";
    return true;
  }
  if (options.list && (!options.serial.empty() || !options.path.empty())) {
    *error = "--list lists every adapter: it goes with no --serial or --path";
    return true;
  }
  if (!options.serial.empty() && !options.path.empty()) {
    *error = "--serial and --path each choose an adapter: give one of them";
    return true;
  }
  return false;
}

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const OptionSpec> OptionTable() { return kSpecs; }

ParseResult ParseOptions(const std::vector<std::string_view>& args, bool windows_help,
                         Options* options, std::string* error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // There are no positional arguments, so "--" may only be the last word. Any word after it is
    // reported as unexpected.
    if (arg == "--") {
      if (i + 1 < args.size()) {
        *error = "unexpected argument '" + std::string(args[i + 1]) + "'";
        return ParseResult::kUsageError;
      }
      break;
    }
    // Only when windows_help is set. Elsewhere "/?" does not start with '-' and is reported as an
    // unexpected argument.
    if (windows_help && arg == "/?") {
      options->help = true;
      continue;
    }
    if (arg.substr(0, 2) == "--") {
      const std::size_t equals = arg.find('=');
      // For "--time=2.5" the name is "time" and the value is "2.5". Without '=' the whole rest of
      // the word is the name.
      const std::string_view name =
          arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
      const OptionSpec* spec = FindLong(name, error);
      if (spec == nullptr) return ParseResult::kUsageError;
      // Messages use the full name, so a mistake in "--time" is reported as "--timeout".
      const std::string full_name(spec->long_name);
      std::string_view value;
      if (equals != std::string_view::npos) {
        if (!spec->takes_value) {
          *error = "option '--" + full_name + "' takes no value";
          return ParseResult::kUsageError;
        }
        value = arg.substr(equals + 1);
      } else if (spec->takes_value) {
        if (i + 1 >= args.size()) {
          *error = "option '--" + full_name + "' needs a value";
          return ParseResult::kUsageError;
        }
        // The next word is taken as the value even when it starts with '-': "--serial -q" sets the
        // serial number to "-q".
        value = args[++i];
      }
      if (!Take(spec->short_name, value, options, error)) return ParseResult::kUsageError;
      continue;
    }
    // A lone "-" or a word without a leading '-' is reported here.
    if (arg.size() < 2 || arg[0] != '-') {
      *error = "unexpected argument '" + std::string(arg) + "'";
      return ParseResult::kUsageError;
    }
    // One or more short options; one that takes a value takes the rest of
    // the word, or the next word.
    for (std::size_t j = 1; j < arg.size(); ++j) {
      const OptionSpec* spec = FindShort(arg[j]);
      if (spec == nullptr) {
        *error = std::string("unknown option '-") + arg[j] + "'";
        return ParseResult::kUsageError;
      }
      std::string_view value;
      if (spec->takes_value) {
        if (j + 1 < arg.size()) {
          value = arg.substr(j + 1);
        } else if (i + 1 < args.size()) {
          // "-t 5" takes its value from the next word, which the outer loop then skips.
          value = args[++i];
        } else {
          *error = std::string("option '-") + arg[j] + "' needs a value";
          return ParseResult::kUsageError;
        }
      }
      if (!Take(spec->short_name, value, options, error)) return ParseResult::kUsageError;
      if (spec->takes_value) break;  // its value was the rest of the word, or the next word
    }
  }
  // With help or version asked, conflicts are not reported: "-h -l -c x" runs and prints the help.
  if (!options->help && !options->version && Conflicts(*options, error)) {
    return ParseResult::kUsageError;
  }
  return ParseResult::kRun;
}

std::string UsageText(std::string_view program) {
  const std::string name(program);
  return "Usage: " + name + " [-qr] [-s SERIAL | -p PATH] [-t SECONDS] [-c LINE]...\n" + "       " +
         name + " -l | -h | -V\n";
}

namespace {

// The demo (dmx-terminal-sim) says how to make its adapter misbehave.
std::string DemoHelp(std::string_view program) {
  // Only a program name ending in "-sim" gets this paragraph. Any other name adds an empty string
  // to the help.
  if (!program.ends_with("-sim")) return "";
  return "The demo's adapter misbehaves on demand: send one of the commands its answer\n"
         "to I lists (~split ~long ~flood ~count ~nul ~empty ~readfail ~cutoff ~zero\n"
         "~silent ~stall ~late ~replug ~spare ~unplug ~bytes). DMX_TERMINAL_SIM_FAULT set\n"
         "to no-adapter, adapter-later or read-fails makes a whole run find no adapter,\n"
         "find it only after two seconds, or fail every read.\n";
}

}  // namespace

std::string HelpText(std::string_view program, std::string_view version) {
#ifdef _WIN32
  // On Windows the help points to README.txt. Elsewhere it points to the manual page named after
  // the program.
  const std::string more = "See README.txt beside the program.";
#else
  const std::string more = "See " + std::string(program) + "(1).";
#endif
  // The text ends with the program name and version, after the usage lines and the demo paragraph,
  // when there is one.
  return UsageText(program) +
         "A terminal for the USB DMX adapter (USB HID 0F48:4201): each line typed is\n"
         "sent to the adapter as one command, and its answer is printed as it arrives.\n"
         "\n"
         "  -l, --list             list the adapters present: path, serial number,\n"
         "                         product, location (tab-separated), and end\n"
         "  -s, --serial=SERIAL    use the adapter with this serial number\n"
         "  -p, --path=PATH        use the adapter at this path, as --list shows it\n"
         "  -c, --command=LINE     send LINE, print its answer; may be repeated; ends\n"
         "                         after the last answer (standard input is not read)\n"
         "  -t, --timeout=SECONDS  wait at most SECONDS (above 0, up to 86400, decimals\n"
         "                         allowed) for each answer\n"
         "  -q, --quiet            print no banner and no answer to the opening I\n"
         "  -r, --reconnect        wait for the adapter when it is not there at start\n"
         "                         (at most SECONDS with --timeout), and when it goes\n"
         "                         away, for the same one (same serial number) to come\n"
         "                         back, then go on; with --command, at start only\n"
         "  -h, --help             print this help and end\n"
         "  -V, --version          print the version and end\n"
         "\n"
         "Exit status: 0 done; 1 the adapter could not be opened, set up or written to;\n"
         "2 standard input or output failed; 3 no adapter, or not the one asked for;\n"
         "4 no complete answer within the time limit; 5 an answer could not be read, or\n"
         "ended before the adapter's prompt; 64 a usage error. A session tells the worst\n"
         "of 1, 5 and 4 that happened. Long options may be shortened (--time).\n"
         "Without options: 0 also when no adapter was found. " +
         more + "\n" + DemoHelp(program) + std::string(program) + " " + std::string(version) + "\n";
}
