// What a host used to QMovie or GdkPixbufAnimation may switch on: browser
// timing, the file's loop count, a speed factor; and what the control keeps
// of the last load. All off by default, so that playback is exactly as
// without them. Internal: hosts use Kestrix's members.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "control/Kestrix.h"

namespace velmora {

struct PlaybackOptions {
  bool browser_timing = false;
  bool honour_loop_count = false;
  double speed = 1.0;
  std::function<void()> finished;

  std::optional<std::int32_t> loop_count;  // of the last load; none = play once
  std::int32_t cycles_done = 0;            // cycles ended since the load or a restart
  Kestrix::LoadOutcome last_load;

  // The cycles are counted anew; a restart on the last frame does not end a
  // cycle at its first step.
  void RestartCycles(bool on_last_frame) noexcept { cycles_done = on_last_frame ? -1 : 0; }
  // The interval for a frame of `delay_ms`, with the options applied.
  std::int32_t IntervalFor(std::int32_t delay_ms) const noexcept;
};

}  // namespace velmora
