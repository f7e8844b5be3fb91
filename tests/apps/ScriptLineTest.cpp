// Script lines as the kestrix script host reads them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ScriptLine.h"

namespace kestrix {
namespace {

using Kind = ScriptStatement::Kind;
using Values = std::vector<ScriptValue>;

// Checks how one line of script text becomes a ScriptStatement through ParseScriptLine, and how
// FormatScriptValue prints a value. Tables pair a line with the kind, member name and values it
// must give; the host commands wait, snapshot and mouseup are checked field by field. Blank and
// comment lines give Kind::Nothing, while malformed ones must throw ScriptSyntaxError. Parsing
// looks only at form: no statement is run, so a member name such as Foo passes here.
struct MemberCase {
  std::string_view line;
  Kind kind;
  std::string member;
  Values values;
};

// A name followed by '=' is a property put, and other member lines are calls, with parentheses and
// the word Call both optional. TimerStatus = True parses as a put although running it fails with
// error 438.
TEST(ParseScriptLine, MemberCallsAndPropertyPuts) {
  // The expected values fix the type as well as the number: the argument 0 must come back as an
  // integer, not as False. Hex digits are read as 32 bits and then taken as signed, so &HFFFFFFFF
  // gives -1, while &hff& shows that a small h and a closing '&' are accepted.
  const MemberCase cases[] = {
      {R"(LoadFile "a.gif", False)", Kind::Call, "LoadFile", {std::string("a.gif"), false}},
      {R"(LoadFile("dir/a b.gif", True))", Kind::Call, "LoadFile", {std::string("dir/a b.gif"), true}},
      {R"(Call StopAnimate(True, false))", Kind::Call, "StopAnimate", {true, false}},
      {"StopAnimate TRUE,False", Kind::Call, "StopAnimate", {true, false}},
      {"  TimerStatus  ", Kind::Call, "TimerStatus", {}},
      {"NextFrame()", Kind::Call, "NextFrame", {}},
      {"BackColor = &HFF0000", Kind::PropertyPut, "BackColor", {std::int32_t{0xFF0000}}},
      {"BackColor=&hff&", Kind::PropertyPut, "BackColor", {std::int32_t{0xFF}}},
      {"BackColor = &HFFFFFFFF", Kind::PropertyPut, "BackColor", {std::int32_t{-1}}},
      {"BackColor = 255", Kind::PropertyPut, "BackColor", {std::int32_t{255}}},
      {"Foo -7, 1.5, \"\"", Kind::Call, "Foo", {std::int32_t{-7}, 1.5, std::string()}},
      {R"(LoadFile "say ""hi"".gif", 0)", Kind::Call, "LoadFile", {std::string("say \"hi\".gif"), std::int32_t{0}}},
      {"TimerStatus = True", Kind::PropertyPut, "TimerStatus", {true}},
  };
  for (const MemberCase& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const ScriptStatement statement = ParseScriptLine(c.line);
    EXPECT_EQ(statement.kind, c.kind);
    EXPECT_EQ(statement.member, c.member);
    EXPECT_EQ(statement.values, c.values);
  }
}

TEST(ParseScriptLine, HostCommands) {
  const ScriptStatement wait = ParseScriptLine("wait 120");
  EXPECT_EQ(wait.kind, Kind::Wait);
  EXPECT_EQ(wait.wait_ms, 120);
  // Command words match in either case, and a wait of zero is valid.
  EXPECT_EQ(ParseScriptLine("Wait 0").wait_ms, 0);

  // An unquoted path runs to the end of the line: the space inside it stays and the one after it
  // is dropped.
  const ScriptStatement snapshot = ParseScriptLine("snapshot out dir/first.png ");
  EXPECT_EQ(snapshot.kind, Kind::Snapshot);
  EXPECT_EQ(snapshot.path, "out dir/first.png");
  EXPECT_EQ(ParseScriptLine(R"(snapshot "a b.png")").path, "a b.png");

  const ScriptStatement mouse = ParseScriptLine("mouseup 1 0 12 7");
  EXPECT_EQ(mouse.kind, Kind::MouseUp);
  EXPECT_EQ(mouse.button, 1);
  EXPECT_EQ(mouse.shift, 0);
  EXPECT_EQ(mouse.x, 12.0f);
  EXPECT_EQ(mouse.y, 7.0f);
  // Button and shift are whole numbers, but coordinates may be fractional or negative.
  const ScriptStatement fractional = ParseScriptLine("mouseup 2 3 1.5 -4");
  EXPECT_EQ(fractional.button, 2);
  EXPECT_EQ(fractional.shift, 3);
  EXPECT_EQ(fractional.x, 1.5f);
  EXPECT_EQ(fractional.y, -4.0f);
}

TEST(ParseScriptLine, CommentsAndEmptyLinesDoNothing) {
  // A lone "\r" is what an empty line of a CRLF file leaves after splitting at "\n", so it has to
  // count as blank.
  for (std::string_view line : {"", "   ", "\t", "# a comment", "   # indented", "' an automation comment", "\r"}) {
    EXPECT_EQ(ParseScriptLine(line).kind, Kind::Nothing) << line;
  }
}

// A comment ends a line wherever it starts outside quoted text; inside a
// text, '#' and "'" are characters of it.
TEST(ParseScriptLine, EndOfLineCommentsOutsideQuotedText) {
  const ScriptStatement snapshot = ParseScriptLine("snapshot first.png   # the display now");
  EXPECT_EQ(snapshot.kind, Kind::Snapshot);
  // The spaces before the '#' go with the comment; otherwise they would become part of the file
  // name.
  EXPECT_EQ(snapshot.path, "first.png");
  EXPECT_EQ(ParseScriptLine(R"(snapshot "a #1.png"  # quoted)").path, "a #1.png");
  // A doubled quote stands for one quote character and does not close the text.
  EXPECT_EQ(ParseScriptLine(R"(snapshot "say ""hi"".png")").path, "say \"hi\".png");
  EXPECT_EQ(ParseScriptLine("wait 10 # the clock moves on").wait_ms, 10);
  EXPECT_EQ(ParseScriptLine("wait 10' an automation comment").wait_ms, 10);
  const ScriptStatement mouse = ParseScriptLine("mouseup 1 0 12 7            # prints: MouseUp 1 0 12 7");
  EXPECT_EQ(mouse.kind, Kind::MouseUp);
  EXPECT_EQ(mouse.y, 7.0f);

  // In the LoadFile case, '#' and the apostrophe lie inside the text, and a single quote mark lies
  // in the comment. That last one must not count as the start of an unclosed text.
  const MemberCase cases[] = {
      {"TimerStatus                 # prints: TimerStatus = True", Kind::Call, "TimerStatus", {}},
      {"StopAnimate True, False     # stop at the end", Kind::Call, "StopAnimate", {true, false}},
      {"BackColor = &HFF0000        # blue", Kind::PropertyPut, "BackColor", {std::int32_t{0xFF0000}}},
      {R"(LoadFile "a#b's.gif", False # a comment with a "quote)", Kind::Call, "LoadFile",
       {std::string("a#b's.gif"), false}},
      {"NextFrame()#", Kind::Call, "NextFrame", {}},
  };
  for (const MemberCase& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const ScriptStatement statement = ParseScriptLine(c.line);
    EXPECT_EQ(statement.kind, c.kind);
    EXPECT_EQ(statement.member, c.member);
    EXPECT_EQ(statement.values, c.values);
  }
}

TEST(ParseScriptLine, WaitsAreBoundedToTenMinutes) {
  // The limit itself is accepted; one millisecond more is refused.
  EXPECT_EQ(ParseScriptLine("wait 600000").wait_ms, kLongestWaitMs);
  EXPECT_EQ(kLongestWaitMs, 600'000);
  EXPECT_THROW(ParseScriptLine("wait 600001"), ScriptSyntaxError);
  // This is 2 to the power 40, whose low 32 bits are zero: cut to 32 bits before the check, it
  // would pass as a wait of 0.
  EXPECT_THROW(ParseScriptLine("wait 1099511627776"), ScriptSyntaxError);
}

TEST(ParseScriptLine, RejectsMalformedLines) {
  // Numbers out of range are syntax errors here too: &H123456789 needs more than 32 bits,
  // 99999999999 does not fit an int32, and 70000 is refused as a mouse button.
  const std::string_view bad[] = {
      R"(LoadFile "a.gif)",  // no closing quote
      R"(snapshot ")",       // nor here: not a file named '"'
      R"(snapshot "a.png)",
      R"(snapshot a.png")",
      R"(snapshot a"b".png)",  // a quote inside an unquoted name
      R"(snapshot "a.png" b)",
      R"(snapshot "" # empty)",
      "snapshot # no name",
      R"(wait 10 ")",
      R"(mouseup 1 0 12 "7)",
      R"(BackColor = "red # not closed)",
      "StopAnimate True,",   // a value missing
      "StopAnimate(True",    // no closing parenthesis
      "NextFrame() extra",
      "Foo 1 2",
      "BackColor =",
      "BackColor = &H",
      "BackColor = &H123456789",
      "BackColor = 99999999999",
      "BackColor = red",
      "BackColor = 1 2",
      "wait",
      "wait -1",
      "wait ten",
      "wait 1 2",
      "snapshot",
      "mouseup 1 0 12",
      "mouseup 1 0 12 y",
      "mouseup 70000 0 1 1",
      "mouseup 1 0 1 1 1",
      "= 5",
      "Call",
      "(x)",
  };
  for (std::string_view line : bad) {
    EXPECT_THROW(ParseScriptLine(line), ScriptSyntaxError) << line;
  }
}

TEST(FormatScriptValue, PrintsValuesAsAnAutomationHostDoes) {
  EXPECT_EQ(FormatScriptValue(true), "True");
  EXPECT_EQ(FormatScriptValue(false), "False");
  EXPECT_EQ(FormatScriptValue(std::int32_t{-42}), "-42");
  EXPECT_EQ(FormatScriptValue(1.5), "1.5");
  EXPECT_EQ(FormatScriptValue(std::string("text")), "text");
}

}  // namespace
}  // namespace kestrix
