// The frame step: move on one frame, dispose of the frame being replaced,
// composite the new one, show the result with one Refresh and set the timer
// for the new frame's delay. Also the timer's tick, which runs the step.
#include <algorithm>
#include <optional>

#include "control/Children.h"
#include "control/FrameDelay.h"
#include "control/Kestrix.h"
#include "platform/Error.h"
#include "platform/gdi/Gdi.h"
#include "platform/base/Rounding.h"

namespace velmora {
namespace {

// Disposal values as the slots carry them.
constexpr std::int16_t kRestoreToBackground = 2;
constexpr std::int16_t kRestoreToPrevious = 3;

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The slot's rectangle on the display, clipped to it.
PixelRect ClippedRect(const PictureSurface& slot, const Bitmap& display) {
  const std::int64_t left = RoundToInt32(slot.Left());
  const std::int64_t top = RoundToInt32(slot.Top());
  const std::int64_t right = std::min<std::int64_t>(display.width(), left + RoundToInt32(slot.ScaleWidth()));
  const std::int64_t bottom = std::min<std::int64_t>(display.height(), top + RoundToInt32(slot.ScaleHeight()));
  PixelRect rect;
  rect.x = static_cast<int>(std::clamp<std::int64_t>(left, 0, display.width()));
  rect.y = static_cast<int>(std::clamp<std::int64_t>(top, 0, display.height()));
  rect.width = static_cast<int>(std::max<std::int64_t>(0, right - rect.x));
  rect.height = static_cast<int>(std::max<std::int64_t>(0, bottom - rect.y));
  return rect;
}

}  // namespace

void Kestrix::AdvanceFrame() {
  Children& c = *children_;
  OpenDisplayForStep(c);
  c.CurrentFrame = c.CurrentFrame + 1;
  if (c.CurrentFrame > c.module.TotalFrames) c.CurrentFrame = 1;
  std::int32_t previous = c.CurrentFrame - 1;
  if (previous == 0) previous = c.module.TotalFrames;

  if (c.CurrentFrame == 1) {
    // Every cycle starts like the first: from the display cleared to its
    // background, so nothing of the cycle's end shows through frame 1.
    c.Image1(previous);  // a missing slot fails here, as the disposal read would
    c.Picture7.Cls();
    c.saved_area.frame = 0;
  } else {
    DisposeFrame(previous);
  }

  PictureSurface& current = c.Image1(c.CurrentFrame);
  if (current.DrawStyle() == kRestoreToPrevious && Handle(current.Picture()) != 0) {
    // Keep what lies under this frame, to put back when it is replaced.
    const Bitmap& display = c.Picture7.image();
    const PixelRect rect = ClippedRect(current, display);
    // Kept as plain pixels: they go back as rows, so the display carries
    // no picture of them that a later step would have to fold in.
    Children::SavedArea& saved = c.saved_area;
    saved.frame = 0;
    const auto count = static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height);
    if (count > saved.pixels.capacity()) {
      saved.pixels.Release();  // before the new storage is had: never two at once
      saved.pixels = pixels::ColorBuffer::Acquire(count);
    }
    display.ReadRect({rect.x, rect.y, rect.x + rect.width, rect.y + rect.height}, saved.pixels.data(),
                     static_cast<std::size_t>(rect.width));
    saved.x = rect.x;
    saved.y = rect.y;
    saved.width = rect.width;
    saved.height = rect.height;
    saved.frame = c.CurrentFrame;
  }
  CopyTransImage();
  // The slot gives up the image object the step made at once, while that
  // is still in the cache: it becomes the thread's spare, and the next
  // control's step makes its slot's image of it (with many controls on a
  // thread, giving it up at this control's next step would meet it cold).
  if (current.ReleaseImage()) c.drawn_slot = 0;

  // The timer is set for the new frame before the display is shown: the
  // host's present callback may call back in (load another file, step,
  // stop, release the control), and whatever it does then comes after this
  // step, as a call after a tick would. Nothing of the step is read after
  // the Refresh, since such a call may remove the very slot shown.
  const std::optional<std::int32_t> delay = DelayOf(current);
  if (delay || c.FastPending) c.Timer1.Interval(c.FastPending ? 1 : c.options.IntervalFor(*delay));
  if (c.StopPending && c.CurrentFrame == 1) {
    c.Timer1.Enabled(false);
    c.StopPending = false;
    c.FastPending = false;
  }
  if (c.module.TotalFrames == 1) {
    c.Timer1.Interval(1);
    c.Timer1.Enabled(false);
  }
  c.Picture7.Refresh();
  // A delay that is not a number fails the step once the frame is shown.
  if (!delay && !c.FastPending) Raise(ErrorCode::TypeMismatch);
}

void Kestrix::DisposeFrame(std::int32_t previous) {
  Children& c = *children_;
  const PictureSurface& slot = c.Image1(previous);
  if (Handle(slot.Picture()) == 0) {
    // A frame that drew nothing (no image, or one that did not decode) has
    // nothing to dispose of: its slot's size is only the template's.
    c.saved_area.frame = 0;
    return;
  }
  switch (slot.DrawStyle()) {
    case kRestoreToBackground:
      c.Picture7.LineFilledBox(slot.Left(), slot.Top(), slot.Width() - 1, slot.Height() - 1,
                               c.Picture7.BackColor());
      break;
    case kRestoreToPrevious:
      if (const Children::SavedArea& saved = c.saved_area; saved.frame == previous) {
        // Clipped: the display may have been resized since the save.
        c.Picture7.image().WriteRect(saved.x, saved.y, saved.width, saved.height, saved.pixels.data(),
                                     static_cast<std::size_t>(saved.width));
      }
      c.saved_area.frame = 0;
      break;
    default:
      // 0 and 1 leave the frame in place; 4 to 6 have no meaning and act as 0.
      break;
  }
}

void Kestrix::TimerTick() noexcept {
  // A failing step has no caller to report to: the animation stops where it
  // is, and the error never reaches the host's event loop.
  try {
    if (LastLoopEnded()) return;
    AdvanceFrame();
  } catch (...) {
    try {
      children_->Timer1.Enabled(false);
    } catch (...) {
    }
  }
}

}  // namespace velmora
