// Host link of the kestrix program.
#include "ProgramHost.h"

namespace kestrix {

void ProgramHost::PresentChanged(const velmora::DisplayView& display, const velmora::DisplayArea& changed) {
  ++presents_;
  if (!sink_) return;
  const velmora::DisplayArea whole{0, 0, display.width, display.height};
  // A new sink has seen none of the earlier changes, so its first present covers the whole
  // display.
  sink_(display, sink_is_new_ ? whole : changed);
  // Cleared only after a sink was called; presents without one leave it set.
  sink_is_new_ = false;
}

void ProgramHost::MouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) {
  std::fprintf(events_, "MouseUp %d %d %g %g\n", button, shift, static_cast<double>(x), static_cast<double>(y));
  std::fflush(events_);
}

}  // namespace kestrix
