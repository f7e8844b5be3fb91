// Fuzz target: arbitrary bytes as the lines of a kestrix script, each given
// to the script-line parser; a broken rule (ScriptLineCheck.h) aborts with
// the reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz/ScriptLineCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = kestrix::fuzzing::CheckScriptLines(std::span(data, size));
  if (!fault.empty()) {
    std::fprintf(stderr, "script line: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
