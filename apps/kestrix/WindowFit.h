// How large the player's window is and how often it shows a new image: the
// scale that fits the image on the usable screen, the window and mouse
// geometry at a scale that need not be whole, and the pacing that presents
// at most once per display refresh while the control steps on its own timer.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace kestrix {

// The size of a window or of the usable part of a screen, in pixels.
struct PixelSize {
  int width = 0;
  int height = 0;
};

// Window pixels per image pixel, as given to --scale: a number, or nothing for
// "fit". Throws UsageError for anything else.
std::optional<double> ParseScale(std::string_view text);

inline constexpr double kMinScale = 1.0 / 64;
inline constexpr double kMaxScale = 16;

// The scale the window opens at, and whether a scale that was asked for was
// reduced to fit the usable screen.
struct FittedScale {
  double scale = 1;
  bool reduced = false;
};

// "Fit" (no scale asked): the largest whole scale from 1 to 4 that keeps the
// window within 640 x 480 and the usable screen; an image larger than the
// usable screen at scale 1 is scaled down to fit it. A scale that was asked
// for is kept unless the window would not fit the usable screen. A usable
// screen of 0 x 0 (unknown) limits nothing.
FittedScale FitScale(PixelSize image, PixelSize usable, std::optional<double> asked);

// The window's size at `scale`: at least 1 x 1.
PixelSize WindowSize(PixelSize image, double scale);

// The image pixel under window pixel (x, y).
double ImageCoordinate(int window_pixel, int window_extent, int image_extent);

// Presents at most once per refresh period: an image that arrives sooner is
// held and shown when the period is up, so the latest image always shows
// within one period of its arrival.
class PresentPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PresentPacer(Clock::duration period) : period_(period) {}

  // A new image is waiting to be shown.
  void ImageArrived() noexcept { pending_ = true; }
  bool pending() const noexcept { return pending_; }
  // True when a waiting image may be shown now.
  bool Due(Clock::time_point now) const noexcept { return pending_ && (!last_ || now - *last_ >= period_); }
  // After every present (a waiting image, or a redraw the window asked for).
  void Presented(Clock::time_point now) noexcept {
    last_ = now;
    pending_ = false;
  }
  // How long until a waiting image may be shown; nothing when none waits.
  std::optional<Clock::duration> TimeUntilDue(Clock::time_point now) const noexcept;

 private:
  Clock::duration period_;
  std::optional<Clock::time_point> last_;
  bool pending_ = false;
};

// The refresh period of a display of `refresh_hz` (60 Hz when unknown).
std::chrono::steady_clock::duration RefreshPeriod(int refresh_hz);

}  // namespace kestrix
