// The kestrix command line: option parsing and value parsers.
#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

#include "Cli.h"

namespace kestrix {
namespace {

// Checks the command-line helpers by calling them directly, without starting a program. The
// ParseArgs tests go through Parse, which supplies this table: true marks an option that takes a
// value, false a plain flag. Rejected input must surface as UsageError in each of the helpers.
constexpr KnownOption kOptions[] = {{"--scale", true}, {"--out", true}, {"--tsv", false}};

ParsedArgs Parse(std::vector<std::string_view> args) { return ParseArgs(args, kOptions); }

TEST(ParseArgs, SplitsPositionalsValuesAndFlags) {
  // Covers both ways to give a value, as the next argument and after an equals sign, with
  // positionals before and after the options.
  const ParsedArgs parsed = Parse({"a.gif", "--scale", "3", "--tsv", "--out=dir/x", "b"});
  EXPECT_EQ(parsed.positional, (std::vector<std::string>{"a.gif", "b"}));
  EXPECT_EQ(parsed.Value("--scale"), "3");
  EXPECT_EQ(parsed.Value("--out"), "dir/x");
  EXPECT_TRUE(parsed.Has("--tsv"));
  EXPECT_FALSE(parsed.Value("--missing").has_value());
  EXPECT_FALSE(parsed.help);
}

TEST(ParseArgs, DashDashEndsOptionsAndDashIsAPositional) {
  // After the double dash, --scale is plain text, so its missing value is no error.
  const ParsedArgs parsed = Parse({"--", "--scale", "-"});
  EXPECT_EQ(parsed.positional, (std::vector<std::string>{"--scale", "-"}));
  EXPECT_TRUE(parsed.values.empty());
  EXPECT_EQ(Parse({"-"}).positional, (std::vector<std::string>{"-"}));
}

TEST(ParseArgs, HelpIsKnownEverywhere) {
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"a.gif", "-h"}).help);
}

TEST(ParseArgs, TheLastOfARepeatedOptionCounts) { EXPECT_EQ(Parse({"--scale", "2", "--scale=5"}).Value("--scale"), "5"); }

TEST(ParseArgs, RejectsBadOptions) {
  // In order: an unknown long option, an unknown short one, a value missing at the end twice, and
  // a value given to a flag.
  const std::vector<std::vector<std::string_view>> bad = {
      {"--bogus"}, {"-x"}, {"--scale"}, {"a.gif", "--out"}, {"--tsv=1"},
  };
  for (const auto& args : bad) {
    EXPECT_THROW(Parse(args), UsageError) << args.front();
  }
}

TEST(ParseIntInRange, AcceptsWholeNumbersInRangeOnly) {
  EXPECT_EQ(ParseIntInRange("1", 1, 16, "n"), 1);
  EXPECT_EQ(ParseIntInRange("16", 1, 16, "n"), 16);
  // The last entry does not fit in 32 bits, so it must be refused and not wrapped into the range.
  for (std::string_view bad : {"0", "17", "-1", "", "3x", " 3", "3.0", "99999999999"}) {
    EXPECT_THROW(ParseIntInRange(bad, 1, 16, "n"), UsageError) << bad;
  }
}

TEST(ParseRgbHex, ReadsRrggbbIntoTheControlsColourLayout) {
  struct Case {
    std::string_view text;
    velmora::Color color;
  };
  // Red ends up in the lowest byte, so the pairs swap ends: 123456 becomes 0x563412. A leading #
  // and lower case are accepted.
  const Case cases[] = {
      {"FF0000", 0x0000FF}, {"00ff00", 0x00FF00}, {"#0000FF", 0xFF0000},
      {"123456", 0x563412}, {"ffffff", 0xFFFFFF}, {"000000", 0x000000},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRgbHex(c.text), c.color) << c.text;
}

TEST(ParseRgbHex, RejectsAnythingButSixHexDigits) {
  // The last three are six characters long, so a length check alone would let them through.
  for (std::string_view bad : {"", "#", "FF00", "FF00000", "GG0000", "#12345", "0x1234", "12 456", "+12345"}) {
    EXPECT_THROW(ParseRgbHex(bad), UsageError) << bad;
  }
}

TEST(RequirePositional, CountsArguments) {
  ParsedArgs parsed;
  EXPECT_THROW(RequirePositional(parsed, 1, 1, "FILE"), UsageError);
  parsed.positional = {"a"};
  EXPECT_NO_THROW(RequirePositional(parsed, 1, 1, "FILE"));
  // Both bounds are inclusive: one argument satisfies 0 to 1 as well as 1 to 1.
  EXPECT_NO_THROW(RequirePositional(parsed, 0, 1, "FILE"));
  parsed.positional = {"a", "b"};
  EXPECT_THROW(RequirePositional(parsed, 1, 1, "FILE"), UsageError);
}

}  // namespace
}  // namespace kestrix
