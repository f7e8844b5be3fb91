// A copy of one image the control presented: the display as it stood at a
// Refresh, kept by the host after the control has moved on.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/Color.h"
#include "platform/DisplayView.h"

namespace kestrix {

struct FrameImage {
  int width = 0;
  int height = 0;
  std::vector<velmora::Color> pixels;  // rows top to bottom, 0x00BBGGRR

  velmora::Color At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
  bool empty() const noexcept { return width == 0 || height == 0; }
  friend bool operator==(const FrameImage&, const FrameImage&) = default;
};

FrameImage CopyOf(const velmora::DisplayView& display);
// Brings `image` up to date with `display`, of which only `changed` differs
// from what `image` holds (all of it when the sizes differ).
void Update(FrameImage& image, const velmora::DisplayView& display, const velmora::DisplayArea& changed);

}  // namespace kestrix
