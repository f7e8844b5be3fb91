// The host's playback commands. They only switch the frame timer, set or
// clear the two pending-stop flags, or run one frame step.
#include "control/Children.h"
#include "control/Kestrix.h"

namespace velmora {

void Kestrix::StopAnimate(bool StopAtFirstFrame, bool StopAtOnce) {
  Children& c = *children_;
  c.StopPending = false;
  c.FastPending = false;
  if (!c.Timer1.Enabled()) return;
  if (!StopAtFirstFrame) {
    c.Timer1.Enabled(false);
    return;
  }
  if (!StopAtOnce) {
    c.StopPending = true;
    return;
  }
  c.Timer1.Enabled(false);
  c.CurrentFrame = 0;
  c.Picture7.Cls();
  AdvanceFrame();
}

void Kestrix::RestartAnimate() {
  Children& c = *children_;
  if (c.module.TotalFrames == 0) return;
  c.StopPending = false;
  c.FastPending = false;
  c.options.RestartCycles(c.CurrentFrame == c.module.TotalFrames);
  c.Timer1.Enabled(true);
}

void Kestrix::NextFrame() {
  Children& c = *children_;
  if (c.module.TotalFrames == 0) return;
  c.StopPending = false;
  c.FastPending = false;
  AdvanceFrame();
}

void Kestrix::FinishCycleFast() {
  Children& c = *children_;
  if (!c.Timer1.Enabled()) return;
  c.StopPending = true;
  c.FastPending = true;
}

bool Kestrix::TimerStatus() const { return children_->Timer1.Enabled(); }

}  // namespace velmora
