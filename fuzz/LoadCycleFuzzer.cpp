// Fuzz target: arbitrary bytes as a GIF file given to LoadFile, then one full
// cycle of frame steps on the manual clock, a reload and the playback
// commands. A broken rule of the control, or a frame file, raster object or
// descriptor left behind, aborts with the reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz/LoadCycle.h"
#include "fuzz/ScratchFile.h"
#include "platform/EventLoop.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  velmora::EventLoop::ForThisThread().UseManualClock();
  // A frame file that falls back to the temporary folder goes where no other
  // process puts one, so that what is found there afterwards is ours.
  velmora::fuzzing::UsePrivateTempFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::fuzzing;
  const std::string& path = WriteScratchFile(std::span(data, size));
  const ResourceSnapshot before = TakeSnapshot();
  const CycleOutcome outcome = LoadAndCycle(path);
  const std::string left = LeftBehind(before);
  if (!outcome.fault.empty() || !left.empty()) {
    std::fprintf(stderr, "load cycle: %s%s%s (frames %d, screen %dx%d, load error %d)\n", outcome.fault.c_str(),
                 outcome.fault.empty() || left.empty() ? "" : "; ", left.c_str(), outcome.frames,
                 outcome.logical_width, outcome.logical_height, outcome.load_error);
    std::abort();
  }
  return 0;
}
