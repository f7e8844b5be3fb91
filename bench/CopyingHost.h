// A host that does what a real one does on every Refresh of the display: it
// copies the finished image into its own storage (as the kestrix program
// does). Without it a display whose pixels are computed on read would make a
// frame step look free, since nothing would ever read them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/HostLink.h"

namespace velmora::bench {

class CopyingHost : public HostLink {
 public:
  // Copies what changed since the previous Present (the control tells; a
  // host that kept a whole copy of the display needs no more).
  void PresentChanged(const Bitmap& display, const pixels::Area& changed) override {
    pixels::Area area = changed;
    if (width_ != display.width() || height_ != display.height()) {
      width_ = display.width();
      height_ = display.height();
      pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
      area = {0, 0, width_, height_};
    }
    display.CopyArea(area, pixels_.data(), static_cast<std::size_t>(width_));
    copied_pixels_ += static_cast<std::uint64_t>(pixels::Intersection(area, {0, 0, width_, height_}).width()) *
                      static_cast<std::uint64_t>(pixels::Intersection(area, {0, 0, width_, height_}).height());
    ++presents_;
  }

  std::uint64_t presents() const noexcept { return presents_; }
  std::uint64_t copied_pixels() const noexcept { return copied_pixels_; }
  const std::vector<Color>& pixels() const noexcept { return pixels_; }
  std::size_t storage_bytes() const noexcept { return pixels_.capacity() * sizeof(Color); }

 private:
  std::vector<Color> pixels_;
  int width_ = 0;
  int height_ = 0;
  std::uint64_t presents_ = 0;
  std::uint64_t copied_pixels_ = 0;
};

}  // namespace velmora::bench
