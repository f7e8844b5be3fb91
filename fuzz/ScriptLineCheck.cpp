// Checks script lines against the rules in ScriptLineCheck.h.
#include "fuzz/ScriptLineCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string_view>
#include <variant>

#include "apps/kestrix/ScriptLine.h"

namespace kestrix::fuzzing {
namespace {

// A value as a script writes it, so that it reads back as the same value.
std::string Written(const ScriptValue& value) {
  // One overload for each kind of value keeps a flag or a whole number from being converted to
  // another type before it is written.
  struct Writer {
    std::string operator()(const std::string& text) const {
      std::string quoted = "\"";
      // A quote inside the text is doubled, so a"b is written as "a""b".
      for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      return quoted + "\"";
    }
    std::string operator()(bool flag) const { return flag ? "True" : "False"; }
    std::string operator()(std::int32_t number) const { return std::to_string(number); }
    // Seventeen significant digits bring any finite double back exactly. 3 prints as "3" and
    // becomes "3.0", while 1e+20 is left alone because of its "e"; the "n" in the search does the
    // same for inf and nan.
    std::string operator()(double number) const {
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", number);
      std::string written = text;
      // A fraction that prints as a whole number would read back as one.
      if (written.find_first_of(".en") == std::string::npos) written += ".0";
      return written;
    }
  };
  return std::visit(Writer{}, value);
}

// Call this only on a statement that Broken has passed: the property put takes the first value
// without looking whether there is one.
std::string Written(const ScriptStatement& statement) {
  using Kind = ScriptStatement::Kind;
  switch (statement.kind) {
    case Kind::Nothing:
      return "";
    case Kind::Wait:
      return "wait " + std::to_string(statement.wait_ms);
    case Kind::Snapshot:
      return "snapshot " + Written(ScriptValue(statement.path));
    case Kind::MouseUp: {
      char text[128];
      // Nine significant digits are enough to bring a single-precision number back exactly.
      std::snprintf(text, sizeof text, "mouseup %d %d %.9g %.9g", statement.button, statement.shift,
                    static_cast<double>(statement.x), static_cast<double>(statement.y));
      return text;
    }
    case Kind::PropertyPut:
      // "Call" first, so that a member named like a host command or "Call"
      // itself reads back as the member.
      return "Call " + statement.member + " = " + Written(statement.values.front());
    case Kind::Call: {
      std::string line = "Call " + statement.member + "(";
      for (std::size_t i = 0; i < statement.values.size(); ++i) line += (i ? ", " : "") + Written(statement.values[i]);
      return line + ")";
    }
  }
  return "";
}

// Fields the kind does not use are compared too, so the parser has to leave them the same on both
// readings. Values must match in type as well as in amount: a whole 3 differs from 3.0.
bool SameStatement(const ScriptStatement& a, const ScriptStatement& b) {
  return a.kind == b.kind && a.member == b.member && a.values == b.values && a.wait_ms == b.wait_ms &&
         a.path == b.path && a.button == b.button && a.shift == b.shift && a.x == b.x && a.y == b.y;
}

// Returns the first rule the statement breaks, or an empty string. Both ends of the wait range, 0
// and kLongestWaitMs, are allowed.
std::string Broken(const ScriptStatement& statement) {
  using Kind = ScriptStatement::Kind;
  if (statement.kind == Kind::Wait && (statement.wait_ms < 0 || statement.wait_ms > kLongestWaitMs)) {
    return "a wait beyond its bound";
  }
  if (statement.kind == Kind::Snapshot && statement.path.empty()) return "a snapshot without a file name";
  if (statement.kind == Kind::PropertyPut && statement.values.size() != 1) return "a property put without one value";
  if (statement.kind == Kind::Call || statement.kind == Kind::PropertyPut) {
    if (statement.member.empty()) return "a member without a name";
    for (char c : statement.member) {
      // The cast matters because isalnum is undefined for negative values, which bytes above 127
      // become where char is signed.
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return "a member name with '" + std::string(1, c) + "'";
    }
  }
  if (statement.kind == Kind::MouseUp && (!std::isfinite(statement.x) || !std::isfinite(statement.y))) {
    return "a mouse position that is not a number";
  }
  return "";
}

// A line without comment marks whose quotes do not pair has a text left open.
bool OpenQuoteWithoutComment(std::string_view line) {
  if (line.find_first_of("#'") != std::string_view::npos) return false;
  // A doubled quote inside a text adds two to the count and so does not change whether it is odd.
  return std::count(line.begin(), line.end(), '"') % 2 == 1;
}

// A line may be refused with ScriptSyntaxError, which is no fault. One that is taken must obey the
// rules, then survive being written out and parsed again.
std::string CheckLine(std::string_view line) {
  ScriptStatement statement;
  try {
    statement = ParseScriptLine(line);
  } catch (const ScriptSyntaxError&) {
    return "";
  } catch (const std::exception& error) {
    return std::string("not a syntax error but ") + error.what();
  }
  if (OpenQuoteWithoutComment(line)) return "a line with a quote left open is taken";
  if (std::string broken = Broken(statement); !broken.empty()) return broken;
  const std::string written = Written(statement);
  try {
    // Being refused is a fault at this point, since the text was made from a statement the parser
    // had accepted.
    if (!SameStatement(ParseScriptLine(written), statement)) return "written back as '" + written + "' it reads otherwise";
  } catch (const std::exception& error) {
    return "written back as '" + written + "' it is refused: " + error.what();
  }
  return "";
}

}  // namespace

// Stops at the first fault and names its line, counting from 1. Lines are split at '\n' alone, so
// a '\r' before it stays part of the line.
std::string CheckScriptLines(std::span<const std::uint8_t> text) {
  const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
  std::size_t start = 0;
  // Using <= lets the empty piece after a final newline be checked: "a\n" gives "a" and "", and
  // empty input gives one empty line. Without a newline, end is the size, so start passes it and
  // the loop ends.
  for (std::size_t line_number = 1; start <= all.size(); ++line_number) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    if (std::string fault = CheckLine(all.substr(start, end - start)); !fault.empty()) {
      return "line " + std::to_string(line_number) + ": " + fault;
    }
    start = end + 1;
  }
  return "";
}

}  // namespace kestrix::fuzzing
