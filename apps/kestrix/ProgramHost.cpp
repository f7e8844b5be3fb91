// Host link of the kestrix program.
#include "ProgramHost.h"

namespace kestrix {

void ProgramHost::Present(const velmora::Bitmap& display) {
  ++presents_;
  if (sink_) sink_(display);
}

void ProgramHost::MouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) {
  std::fprintf(events_, "MouseUp %d %d %g %g\n", button, shift, static_cast<double>(x), static_cast<double>(y));
  std::fflush(events_);
}

}  // namespace kestrix
