// Rectangles of pixels, as every layer that places pictures and rows uses
// them (the decoder's frame areas, the raster engine, the GDI layer).
#pragma once

namespace velmora::pixels {

// A rectangle of pixels, right and bottom exclusive.
struct Area {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  constexpr bool empty() const noexcept { return left >= right || top >= bottom; }
  int width() const noexcept { return right - left; }
  int height() const noexcept { return bottom - top; }
  bool contains(const Area& other) const noexcept {
    return other.left >= left && other.right <= right && other.top >= top && other.bottom <= bottom;
  }
  bool intersects(const Area& other) const noexcept {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  friend bool operator==(const Area&, const Area&) = default;
};

// The smallest rectangle holding both (an empty one adds nothing).
constexpr Area Bounds(const Area& a, const Area& b) noexcept {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top, a.right > b.right ? a.right : b.right,
          a.bottom > b.bottom ? a.bottom : b.bottom};
}

constexpr Area Intersection(const Area& a, const Area& b) noexcept {
  return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
          a.bottom < b.bottom ? a.bottom : b.bottom};
}

}  // namespace velmora::pixels
