// Window size, scale and present pacing of the window player.
#include "WindowFit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "Cli.h"

namespace kestrix {

// Turns the scale option into a number, that number and two sizes into an opening scale, and the
// scale into window extents. The way back from window to image uses the extents themselves, so the
// rounding and clamping of the window size need no undoing. Pacing is separate arithmetic on a
// steady clock and takes the current time from its caller.
std::optional<double> ParseScale(std::string_view text) {
  if (text == "fit") return std::nullopt;
  double value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test rejects trailing text such as "2x". NaN needs the finite test, since it would
  // pass both range comparisons.
  if (text.empty() || status != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value < kMinScale || value > kMaxScale) {
    throw UsageError("--scale must be 'fit' or a number from 1/64 (0.015625) to 16, not '" + std::string(text) + "'");
  }
  return value;
}

FittedScale FitScale(PixelSize image, PixelSize usable, std::optional<double> asked) {
  const double width = std::max(1, image.width);
  const double height = std::max(1, image.height);
  // The largest scale at which the window fits the usable screen.
  double screen_limit = kMaxScale;
  if (usable.width > 0 && usable.height > 0) {
    screen_limit = std::min({screen_limit, usable.width / width, usable.height / height});
  }
  if (asked) {
    if (*asked <= screen_limit) return {*asked, false};
    return {screen_limit, true};
  }
  // Tries the largest first: a 200 x 150 image is too wide at 4 (800) and opens at 3, as 600 x
  // 450.
  for (int whole = 4; whole >= 1; --whole) {
    if (whole <= screen_limit && whole * width <= 640 && whole * height <= 480) return {double(whole), false};
  }
  // Larger than 640 x 480 at scale 1: 1 if the screen takes it, else smaller.
  return {std::min(1.0, screen_limit), false};
}

PixelSize WindowSize(PixelSize image, double scale) {
  const auto side = [scale](int pixels) {
    // Rounds halves up, and clamps before the cast so the value always fits an int.
    return static_cast<int>(std::clamp(std::floor(pixels * scale + 0.5), 1.0, 1e6));
  };
  return {side(image.width), side(image.height)};
}

double ImageCoordinate(int window_pixel, int window_extent, int image_extent) {
  if (window_extent <= 0) return 0;
  // Floor, not truncation, keeps positions left of or above the image negative: -1 in a window
  // twice the image's size gives -1, not 0.
  return std::floor(static_cast<double>(window_pixel) * image_extent / window_extent);
}

std::optional<PresentPacer::Clock::duration> PresentPacer::TimeUntilDue(Clock::time_point now) const noexcept {
  if (!pending_) return std::nullopt;
  // With nothing presented yet there is no period to wait out, so the first image is due at once.
  // This condition must match the one in Due.
  if (!last_ || now - *last_ >= period_) return Clock::duration::zero();
  return period_ - (now - *last_);
}

std::chrono::steady_clock::duration RefreshPeriod(int refresh_hz) {
  const int hz = refresh_hz > 0 ? refresh_hz : 60;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / hz));
}

}  // namespace kestrix
