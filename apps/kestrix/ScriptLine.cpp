// The parser of kestrix script lines.
#include "ScriptLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kestrix {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The cast matters because isalnum is undefined for negative values, which a plain char holds for
// bytes above 127 where char is signed.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Sizes are compared first because std::equal reads as many characters from b as a has, so a
// shorter b would be read past its end.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A forward-only reader over one line. It holds a view, not a copy, so the line's characters must
// outlive it. Most readers skip leading blanks themselves, and at_ never passes the end of the
// text, which keeps every substr call in range.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
  }
  // Moves past blanks as a side effect, so after a false result at_ stands on a non-blank
  // character. Peek and Take build on this: Take can step over its match with a single increment.
  bool AtEnd() {
    SkipBlanks();
    return at_ >= text_.size();
  }
  char Peek() { return AtEnd() ? '\0' : text_[at_]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  // Returns an empty view when the next character cannot be part of a name; the callers turn that
  // into their own error message.
  std::string_view Name() {
    SkipBlanks();
    const std::size_t start = at_;
    while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }
  // Up to the next blank or the end.
  std::string_view Word() {
    SkipBlanks();
    const std::size_t start = at_;
    while (at_ < text_.size() && !IsBlank(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }
  // Takes everything left, inner blanks included, and trims the trailing ones, so a name such as
  // "my file.png" needs no quotes. The cursor is at its end afterwards.
  std::string_view Rest() {
    SkipBlanks();
    std::string_view rest = text_.substr(at_);
    while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
    at_ = text_.size();
    return rest;
  }

  // The first characters choose the type: a quote starts a text, &H a hex number, and anything
  // else is a bare token tried as True, False and then a number. What follows the value is left
  // for the caller to check, so a stray character after a closing quote is refused there.
  ScriptValue Value() {
    SkipBlanks();
    if (Take('"')) return QuotedText();
    if (at_ + 1 < text_.size() && text_[at_] == '&' && (text_[at_ + 1] == 'H' || text_[at_ + 1] == 'h')) {
      at_ += 2;
      return Hex();
    }
    const std::string_view word = Token();
    if (word.empty()) throw ScriptSyntaxError("a value is missing");
    if (EqualsNoCase(word, "True")) return true;
    if (EqualsNoCase(word, "False")) return false;
    return Number(word);
  }

 private:
  // Starts just after the opening quote and does not skip blanks, because blanks inside the quotes
  // belong to the text.
  std::string QuotedText() {
    std::string text;
    while (true) {
      if (at_ >= text_.size()) throw ScriptSyntaxError("a text has no closing quote");
      const char c = text_[at_++];
      if (c != '"') {
        text += c;
        continue;
      }
      // A quote followed directly by another is one literal quote, so "a""b" gives a"b; a quote
      // followed by anything else ends the text.
      if (at_ < text_.size() && text_[at_] == '"') {
        text += '"';
        ++at_;
        continue;
      }
      return text;
    }
  }

  // Starts after the &H. For &HFF& the digits view is "FF&" and plain is "FF", giving 255. With no
  // digits at all plain is empty and the value is refused.
  ScriptValue Hex() {
    const std::size_t start = at_;
    while (at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    if (at_ < text_.size() && text_[at_] == '&') ++at_;  // a Long marker: &HFF&
    const std::string_view digits = text_.substr(start, at_ - start);
    std::uint32_t value = 0;
    const std::string_view plain = digits.ends_with('&') ? digits.substr(0, digits.size() - 1) : digits;
    const auto [end, status] = std::from_chars(plain.data(), plain.data() + plain.size(), value, 16);
    if (plain.empty() || status != std::errc() || end != plain.data() + plain.size()) {
      throw ScriptSyntaxError("'&H" + std::string(digits) + "' is not a hex number of at most 8 digits");
    }
    // Parsed as unsigned and then reinterpreted, so the upper half of the 32-bit range becomes
    // negative: &HFFFFFFFF is -1 and &H80000000 is the smallest Int32.
    return static_cast<std::int32_t>(value);
  }

  // A bare token: up to a comma, a closing parenthesis or a blank.
  std::string_view Token() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != ')' && !IsBlank(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  // Tries a whole number first, so 42 becomes an Int32 and only a token that is not entirely an
  // integer goes on to be read as a double.
  static ScriptValue Number(std::string_view word) {
    std::int64_t whole = 0;
    const char* end = word.data() + word.size();
    // The stop == end test demands that the whole token was used. For 1.5 the integer parse stops
    // at the point, so the token falls through to the double parse below.
    if (auto [stop, status] = std::from_chars(word.data(), end, whole); status == std::errc() && stop == end) {
      if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max()) {
        throw ScriptSyntaxError("'" + std::string(word) + "' is too large");
      }
      return static_cast<std::int32_t>(whole);
    }
    double real = 0;
    // from_chars also accepts words such as inf and nan; the isfinite test keeps them from
    // becoming values.
    if (auto [stop, status] = std::from_chars(word.data(), end, real); status == std::errc() && stop == end &&
                                                                        std::isfinite(real)) {
      return real;
    }
    throw ScriptSyntaxError("'" + std::string(word) + "' is not a value");
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Reads the arguments of a call with or without parentheses and insists that nothing follows them.
// An empty line rest and "()" both give an empty list. After a comma a value must come, so "1,"
// fails in Value with a missing value.
std::vector<ScriptValue> ArgumentList(Cursor& cursor) {
  std::vector<ScriptValue> values;
  const bool parenthesised = cursor.Take('(');
  if (parenthesised && cursor.Take(')')) {
    if (!cursor.AtEnd()) throw ScriptSyntaxError("unexpected text after the arguments");
    return values;
  }
  if (!parenthesised && cursor.AtEnd()) return values;
  while (true) {
    values.push_back(cursor.Value());
    if (cursor.Take(',')) continue;
    if (parenthesised && !cursor.Take(')')) throw ScriptSyntaxError("a ')' is missing");
    break;
  }
  if (!cursor.AtEnd()) throw ScriptSyntaxError("unexpected text after the arguments");
  return values;
}

// The range is checked on the 64-bit value before the cast, so min and max must themselves fit Int
// or the cast would change the number. Signs other than a leading minus, fractions and trailing
// characters are refused.
template <typename Int>
Int WholeNumber(std::string_view word, std::string_view what, std::int64_t min, std::int64_t max) {
  std::int64_t value = 0;
  const char* end = word.data() + word.size();
  const auto [stop, status] = std::from_chars(word.data(), end, value);
  if (word.empty() || status != std::errc() || stop != end || value < min || value > max) {
    throw ScriptSyntaxError(std::string(what) + " must be a whole number from " + std::to_string(min) + " to " +
                            std::to_string(max));
  }
  return static_cast<Int>(value);
}

// An empty word, which Word returns at the end of the line, is refused here, so a mouseup with too
// few numbers fails instead of using 0.
float Coordinate(std::string_view word, std::string_view what) {
  float value = 0;
  const char* end = word.data() + word.size();
  const auto [stop, status] = std::from_chars(word.data(), end, value);
  if (word.empty() || status != std::errc() || stop != end || !std::isfinite(value)) {
    throw ScriptSyntaxError(std::string(what) + " must be a number");
  }
  return value;
}

// The line without its comment: from a '#' or a "'" outside quoted text to
// the end. A quote left open is refused here, so no part of such a line is
// ever taken for a value or a file name.
std::string_view WithoutComment(std::string_view line) {
  // In LoadFile "a#1.gif" # note, the first # comes while quoted is true and is kept; the second
  // one ends the line.
  bool quoted = false;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '"') {
      quoted = !quoted;  // a doubled quote inside a text toggles twice
    } else if (!quoted && (c == '#' || c == '\'')) {
      return line.substr(0, at);
    }
  }
  if (quoted) throw ScriptSyntaxError("a text has no closing quote");
  return line;
}

// The file name of a snapshot: the rest of the line, or one quoted text.
std::string FileName(Cursor& cursor) {
  const std::string_view rest = cursor.Rest();
  if (rest.starts_with('"')) {
    // A second cursor over the rest reuses Value for the quote rules. The rest starts with a
    // quote, so Value can only return a text and std::get cannot throw.
    Cursor quoted(rest);
    const ScriptValue value = quoted.Value();
    if (!quoted.AtEnd()) throw ScriptSyntaxError("unexpected text after the quoted file name");
    return std::get<std::string>(value);
  }
  if (rest.find('"') != std::string_view::npos) {
    throw ScriptSyntaxError("a file name with a quote in it is written in quotes, the quote doubled");
  }
  return std::string(rest);
}

}  // namespace

// Strips the comment, reads the leading word and lets it choose the form of the statement. A blank
// or comment-only line gives Kind::Nothing. Names and texts are copied into the statement, so it
// may outlive the line.
ScriptStatement ParseScriptLine(std::string_view whole_line) {
  ScriptStatement statement;
  const std::string_view line = WithoutComment(whole_line);
  Cursor cursor(line);
  if (cursor.AtEnd()) return statement;

  std::string_view name = cursor.Name();
  if (name.empty()) throw ScriptSyntaxError("a line starts with a member name or a command");
  if (EqualsNoCase(name, "Call")) {
    name = cursor.Name();
    if (name.empty()) throw ScriptSyntaxError("'Call' needs a member name");
  }

  // The commands are tested before the '=' of a property put, so these words cannot name a member:
  // "wait = 5" reads "=" as the number of milliseconds and is refused.
  if (EqualsNoCase(name, "wait")) {
    statement.kind = ScriptStatement::Kind::Wait;
    statement.wait_ms = WholeNumber<std::int64_t>(cursor.Word(), "the wait", 0, kLongestWaitMs);
  } else if (EqualsNoCase(name, "snapshot")) {
    statement.kind = ScriptStatement::Kind::Snapshot;
    statement.path = FileName(cursor);
    if (statement.path.empty()) throw ScriptSyntaxError("'snapshot' needs a file name");
    return statement;
  } else if (EqualsNoCase(name, "mouseup")) {
    statement.kind = ScriptStatement::Kind::MouseUp;
    statement.button = WholeNumber<std::int16_t>(cursor.Word(), "the button", -32768, 32767);
    statement.shift = WholeNumber<std::int16_t>(cursor.Word(), "the shift state", -32768, 32767);
    statement.x = Coordinate(cursor.Word(), "x");
    statement.y = Coordinate(cursor.Word(), "y");
  } else if (cursor.Take('=')) {
    statement.kind = ScriptStatement::Kind::PropertyPut;
    statement.member = std::string(name);
    statement.values.push_back(cursor.Value());
  } else {
    statement.kind = ScriptStatement::Kind::Call;
    statement.member = std::string(name);
    statement.values = ArgumentList(cursor);
    return statement;
  }
  // Shared by wait, mouseup and property puts. Snapshot and calls return earlier, since FileName
  // takes the whole rest and ArgumentList makes this check itself.
  if (!cursor.AtEnd()) throw ScriptSyntaxError("unexpected text at the end of the line");
  return statement;
}

std::string FormatScriptValue(const ScriptValue& value) {
  struct Formatter {
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(bool flag) const { return flag ? "True" : "False"; }
    std::string operator()(std::int32_t number) const { return std::to_string(number); }
    std::string operator()(double number) const {
      char text[32];
      // Fifteen significant digits hide binary rounding noise, so 0.1 prints as 0.1, and a whole
      // double such as 2.0 prints as 2. The longest result fits well inside the 32 characters.
      std::snprintf(text, sizeof text, "%.15g", number);
      return text;
    }
  };
  return std::visit(Formatter{}, value);
}

}  // namespace kestrix
