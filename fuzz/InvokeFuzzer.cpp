// Fuzz target: IDispatch::Invoke on a control with fuzzed dispatch ids,
// flags, DISPPARAMS and VARIANTs, and VariantChangeType on every argument
// (fuzz/InvokeRun.h). Memory errors are the sanitizers' to find; an object
// left alive aborts with the reason.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>

#include "fuzz/InvokeRun.h"
#include "platform/EventLoop.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  velmora::EventLoop::ForThisThread().UseManualClock();
  // Fuzzed file names are looked up in an empty folder of our own.
  char folder[] = "/tmp/velmora-invoke-fuzz-XXXXXX";
  if (::mkdtemp(folder) == nullptr || ::chdir(folder) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = velmora::fuzzing::RunInvoke(std::span(data, size));
  if (!fault.empty()) {
    std::fprintf(stderr, "invoke: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
