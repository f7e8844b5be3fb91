// Copies a presented display bitmap into the host's own storage.
#include "FrameImage.h"

namespace kestrix {

FrameImage CopyOf(const velmora::Bitmap& display) {
  FrameImage image;
  Update(image, display, {0, 0, display.width(), display.height()});
  return image;
}

void Update(FrameImage& image, const velmora::Bitmap& display, const velmora::pixels::Area& changed) {
  velmora::pixels::Area area = changed;
  if (image.width != display.width() || image.height != display.height()) {
    image.width = display.width();
    image.height = display.height();
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0);
    area = {0, 0, image.width, image.height};
  }
  display.CopyArea(area, image.pixels.data(), static_cast<std::size_t>(image.width));
}

}  // namespace kestrix
