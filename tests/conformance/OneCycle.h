// Plays one cycle of a GIF file with a fresh control on the thread's manual
// clock: LoadFile, then timer ticks until every frame was presented once, then
// one tick more for the wrap to frame 1. Every image the host is given goes to
// a visitor, with the control's frame count; what LoadFile itself presents
// (frame 1 of a one-frame file, or the cleared display of a load that found
// no frame) is handed over once LoadFile has returned and the count is known.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ReferenceFrames.h"

namespace velmora::test {

struct CycleRun {
  std::string load_error;        // what LoadFile raised, empty when it did not
  std::int32_t frame_count = 0;  // FrameCount() after the load
  // Per presentation, in ms after the load: the cycle's frames, then the wrap.
  std::vector<std::int64_t> shown_at_ms;
  bool wrapped = false;               // the presentation after the cycle was made
  bool timer_running_at_end = false;  // TimerStatus after the cycle (and the wrap)
};

// Called with the number of the presentation (0 = first), the control's
// frame count and the display as shown.
using PresentVisitor =
    std::function<void(std::size_t presentation, std::int32_t frame_count, const RgbImage& display)>;

CycleRun PlayOneCycle(const std::filesystem::path& gif, const PresentVisitor& visit);

}  // namespace velmora::test
