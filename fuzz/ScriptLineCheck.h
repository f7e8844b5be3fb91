// The rules every parsed script line keeps, shared by the script-line fuzz
// target and by the test that replays what fuzzing kept: each line of a text
// either parses or is refused as a syntax error (nothing else is thrown); a
// parsed line holds only what it may (a wait within its bound, a file name
// that is not empty, one value for a property put, a member name of name
// characters); a line with a quote left open is refused; and a line written
// back from what was parsed parses to the same statement.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestrix::fuzzing {

// The first broken rule, as one line of text; empty when every line keeps them.
std::string CheckScriptLines(std::span<const std::uint8_t> text);

}  // namespace kestrix::fuzzing
