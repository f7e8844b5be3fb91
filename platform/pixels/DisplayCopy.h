// The control's plain copy of its display, kept up to date from the
// rectangle that changed at every present: what hosts are shown through a
// DisplayView. The display bitmap itself may compute its pixels on read;
// the copy holds them as plain rows, so a host can paint from them at any
// time until the next present.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/pixels/Bitmap.h"
#include "platform/Color.h"
#include "platform/DisplayView.h"

namespace velmora {

class DisplayCopy {
 public:
  // Only `changed` differs from what the copy holds, unless the display's
  // size changed or the copy was marked stale: then all of it is copied.
  // Returns the rectangle copied.
  pixels::Area Update(const Bitmap& display, const pixels::Area& changed) {
    pixels::Area area = changed;
    if (!current_ || width_ != display.width() || height_ != display.height()) {
      width_ = display.width();
      height_ = display.height();
      pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
      area = {0, 0, width_, height_};
    }
    // Stale until the copy is done: should it fail part way, the next
    // update starts over.
    current_ = false;
    display.CopyArea(area, pixels_.data(), static_cast<std::size_t>(width_));
    current_ = true;
    return area;
  }
  // A change went by without reaching the copy.
  void MarkStale() noexcept { current_ = false; }

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  // Rows top to bottom, `width` pixels each, 0x00BBGGRR.
  std::span<const Color> pixels() const noexcept { return pixels_; }
  DisplayView view() const noexcept { return {width_, height_, static_cast<std::size_t>(width_), pixels_.data()}; }
  std::size_t storage_bytes() const noexcept { return pixels_.capacity() * sizeof(Color); }

 private:
  std::vector<Color> pixels_;
  int width_ = 0;
  int height_ = 0;
  bool current_ = false;
};

}  // namespace velmora
