// Command-line plumbing shared by every subcommand: exit codes, the two
// failure kinds (bad usage, a failed run), option parsing and value parsers.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Color.h"

namespace kestrix {

inline constexpr std::string_view kVersion = "1.00";

enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,  // a file that yields no frames, or a failed call
  kExitUsage = 2,
};

// Bad usage: a missing or unknown argument, a value out of range.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A run that could not do its job; the message names the file concerned.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct KnownOption {
  std::string_view name;  // with its dashes: "--scale"
  bool takes_value = false;
};

struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;
  bool help = false;

  bool Has(std::string_view flag) const { return flags.contains(flag); }
  std::optional<std::string_view> Value(std::string_view option) const;
};

// Options may come anywhere, as "--name value" or "--name=value"; "--" ends
// them. "--help" and "-h" are always known. Throws UsageError.
ParsedArgs ParseArgs(std::span<const std::string_view> args, std::span<const KnownOption> options);

// A whole decimal number in [min, max]; `what` names it in the message.
int ParseIntInRange(std::string_view text, int min, int max, std::string_view what);

// "RRGGBB" or "#RRGGBB" (hex, as people write colours) to the control's
// colour value, red in the low byte.
velmora::Color ParseRgbHex(std::string_view text);

// Prints a command's help text on standard output.
void PrintHelp(std::string_view text);

// Throws UsageError unless exactly `count` positional arguments were given.
void RequirePositional(const ParsedArgs& args, std::size_t min_count, std::size_t max_count,
                       std::string_view what);

}  // namespace kestrix
