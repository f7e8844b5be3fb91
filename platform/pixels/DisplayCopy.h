// What the control's host is shown of its display, as plain pixels through a
// DisplayView, kept up to date at every present from the rectangle that
// changed. Usually no copy at all: the display lends its own rows (made
// plain for it; see Bitmap::Lend), which the host may paint from until the
// next present. A display that cannot lend (a read-only one, or no memory to
// make it plain) is copied into rows of this object's own instead.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/Color.h"
#include "platform/DisplayView.h"
#include "platform/Error.h"
#include "platform/pixels/Bitmap.h"

namespace velmora {

class DisplayCopy {
 public:
  // The display's own rows are shown from now on. Returns the rectangle the
  // host must take again: `changed`, or all of it when the display's size
  // changed or the view was marked stale since.
  pixels::Area Share(Bitmap& display, const pixels::Area& changed) {
    const Color* rows = nullptr;
    try {
      rows = display.Lend();
    } catch (const Error&) {
      return Update(display, changed);
    }
    const pixels::Area area = Whole(display) ? pixels::Area{0, 0, width_, height_} : changed;
    if (pixels_.capacity() != 0) std::vector<Color>().swap(pixels_);
    rows_ = rows;
    current_ = true;
    return area;
  }

  // A copy into rows of this object's own: only `changed` differs from what
  // the copy holds, unless the display's size changed or the copy was marked
  // stale: then all of it is copied. Returns the rectangle copied.
  pixels::Area Update(const Bitmap& display, const pixels::Area& changed) {
    pixels::Area area = changed;
    if (Whole(display) || rows_ != pixels_.data()) {
      pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
      rows_ = pixels_.data();
      area = {0, 0, width_, height_};
    }
    // Stale until the copy is done: should it fail part way, the next
    // update starts over.
    current_ = false;
    display.CopyArea(area, pixels_.data(), static_cast<std::size_t>(width_));
    current_ = true;
    return area;
  }
  // A change went by without reaching the view.
  void MarkStale() noexcept { current_ = false; }

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  // Rows top to bottom, `width` pixels each, 0x00BBGGRR.
  std::span<const Color> pixels() const noexcept {
    return {rows_, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)};
  }
  DisplayView view() const noexcept { return {width_, height_, static_cast<std::size_t>(width_), rows_}; }
  // What this object holds itself (nothing while the display lends its rows).
  std::size_t storage_bytes() const noexcept { return pixels_.capacity() * sizeof(Color); }

 private:
  // Takes the display's size; true when the host must take all of it.
  bool Whole(const Bitmap& display) noexcept {
    const bool whole = !current_ || width_ != display.width() || height_ != display.height();
    width_ = display.width();
    height_ = display.height();
    return whole;
  }

  std::vector<Color> pixels_;
  const Color* rows_ = nullptr;  // pixels_, or the display's lent rows
  int width_ = 0;
  int height_ = 0;
  bool current_ = false;
};

}  // namespace velmora
