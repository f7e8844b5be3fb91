// One line of a kestrix script, parsed. Lines call members of the control
// the way an automation host writes them:
//
//   LoadFile "a.gif", False      a method with arguments (parentheses optional)
//   BackColor = &HFF0000         a property put
//   TimerStatus                  a call or property get; a result is printed
//   wait 120                     the manual clock moves on 120 ms
//   snapshot out.png             the display now, as PNG
//   mouseup 1 0 12 7             a mouse button released over the display
//   # a comment                  (and empty lines)
//   NextFrame   # a comment      at the end of a line, outside quoted text
//
// Values: "text" (a doubled quote stands for one), True / False, whole
// numbers (decimal, or &H hex), and decimal fractions. A comment starts at
// '#' or "'" outside quoted text; a quote left open is a syntax error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrix {

struct ScriptSyntaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The longest `wait`: ten minutes of the manual clock. Each frame step of a
// wait runs as it would on the real clock, and an animation of 1 ms frames
// takes a step for every millisecond: ten minutes of a 1000 x 175 one take
// about 80 s here, an hour eight minutes. Longer spans are several waits.
inline constexpr std::int64_t kLongestWaitMs = 600'000;

using ScriptValue = std::variant<std::string, bool, std::int32_t, double>;

struct ScriptStatement {
  enum class Kind { Nothing, Call, PropertyPut, Wait, Snapshot, MouseUp };
  Kind kind = Kind::Nothing;
  std::string member;               // Call, PropertyPut
  std::vector<ScriptValue> values;  // Call: the arguments; PropertyPut: the one value
  std::int64_t wait_ms = 0;         // Wait
  std::string path;                 // Snapshot
  std::int16_t button = 0;          // MouseUp
  std::int16_t shift = 0;
  float x = 0;
  float y = 0;
};

// Throws ScriptSyntaxError.
ScriptStatement ParseScriptLine(std::string_view line);

// A value as an automation host would print it: True, 42, 1.5, text.
std::string FormatScriptValue(const ScriptValue& value);

}  // namespace kestrix
