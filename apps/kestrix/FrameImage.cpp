// Copies a presented display bitmap into the host's own storage.
#include "FrameImage.h"

#include <algorithm>

namespace kestrix {

FrameImage CopyOf(const velmora::Bitmap& display) {
  FrameImage image;
  image.width = display.width();
  image.height = display.height();
  const auto row_length = static_cast<std::size_t>(image.width);
  image.pixels.resize(row_length * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    velmora::Color* out = image.pixels.data() + static_cast<std::size_t>(y) * row_length;
    // Computed rows land in `out` itself; stored rows come back as a pointer.
    const velmora::Color* in = display.ReadColorRow(y, 0, image.width, out);
    if (in != out) std::copy_n(in, row_length, out);
  }
  return image;
}

}  // namespace kestrix
