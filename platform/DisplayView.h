// What a host is shown of the control: the finished display as plain pixels
// (the same image the C interface hands over as KestrixImage), and the part
// of it that changed since the host was last shown it.
#pragma once

#include <cstddef>

#include "platform/Color.h"

namespace velmora {

// A rectangle of display pixels: left and top included, right and bottom not.
struct DisplayArea {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  constexpr bool empty() const noexcept { return left >= right || top >= bottom; }
  constexpr int width() const noexcept { return right - left; }
  constexpr int height() const noexcept { return bottom - top; }
  friend constexpr bool operator==(const DisplayArea&, const DisplayArea&) = default;
};

// `height` rows of `width` pixels, top to bottom, each row `stride` pixels
// after the one before; pixels are 0x00BBGGRR. The pixels belong to the
// control: they stay valid and unchanged until the control next presents to
// its host, is sited elsewhere or is destroyed, so a host may paint from
// them later (on its own expose) without copying them.
struct DisplayView {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  const Color* pixels = nullptr;

  const Color* row(int y) const noexcept { return pixels + static_cast<std::size_t>(y) * stride; }
  // 0 <= x < width, 0 <= y < height.
  Color at(int x, int y) const noexcept { return row(y)[x]; }
};

}  // namespace velmora
