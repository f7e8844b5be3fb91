// Option parsing and value parsers for the kestrix command line.
#include "Cli.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace kestrix {

// Turns command-line words into a ParsedArgs and converts the texts taken from it. ParseArgs sorts
// words into positionals, flags and valued options using the command's own option table. The
// command then checks the positional count with RequirePositional and converts values with
// ParseIntInRange or ParseRgbHex. Input that does not fit is thrown as UsageError.
std::optional<std::string_view> ParsedArgs::Value(std::string_view option) const {
  if (auto found = values.find(option); found != values.end()) return std::string_view(found->second);
  return std::nullopt;
}

ParsedArgs ParseArgs(std::span<const std::string_view> args, std::span<const KnownOption> options) {
  ParsedArgs parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" is positional, but "-5" counts as an option unless it follows "--" or is taken as
    // an option's value.
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      parsed.positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this, so an unknown option later in the line still throws.
      parsed.help = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    // Without '=', `equals` is npos and the whole word is the name. Only the first '=' splits:
    // "--a=b=c" gives "--a" and "b=c".
    const std::string_view name = arg.substr(0, equals);
    const auto known = std::find_if(options.begin(), options.end(),
                                   [name](const KnownOption& option) { return option.name == name; });
    if (known == options.end()) throw UsageError("unknown option '" + std::string(name) + "'");
    if (!known->takes_value) {
      if (equals != std::string_view::npos) throw UsageError("option '" + std::string(name) + "' takes no value");
      parsed.flags.emplace(name);
      continue;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like, even with leading dashes, and the increment
      // keeps it from being parsed again.
      value = args[++i];
    } else {
      throw UsageError("option '" + std::string(name) + "' needs a value");
    }
    // A repeated option keeps its last value.
    parsed.values.insert_or_assign(std::string(name), std::string(value));
  }
  return parsed;
}

int ParseIntInRange(std::string_view text, int min, int max, std::string_view what) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so "12x" fails on `stop`, and a number
  // too large for int fails on `status`.
  if (text.empty() || status != std::errc() || stop != end || value < min || value > max) {
    throw UsageError(std::string(what) + " must be a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + std::string(text) + "'");
  }
  return value;
}

velmora::Color ParseRgbHex(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('#')) digits.remove_prefix(1);
  unsigned value = 0;
  const char* end = digits.data() + digits.size();
  const bool all_hex = std::all_of(digits.begin(), digits.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (digits.size() != 6 || !all_hex || std::from_chars(digits.data(), end, value, 16).ptr != end) {
    throw UsageError("a colour is six hex digits RRGGBB, not '" + std::string(text) + "'");
  }
  // The casts keep the low eight bits: "#FF8000" gives red 255, green 128, blue 0.
  return velmora::Rgb(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                      static_cast<std::uint8_t>(value));
}

void PrintHelp(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void RequirePositional(const ParsedArgs& args, std::size_t min_count, std::size_t max_count, std::string_view what) {
  if (args.positional.size() < min_count) throw UsageError("missing " + std::string(what));
  if (args.positional.size() > max_count) {
    // positional[max_count] is the first argument beyond those allowed.
    throw UsageError("unexpected argument '" + args.positional[max_count] + "'");
  }
}

}  // namespace kestrix
