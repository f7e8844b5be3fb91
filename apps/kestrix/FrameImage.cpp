// Copies a presented display into the host's own storage.
#include "FrameImage.h"

#include <algorithm>

namespace kestrix {

// Copies display pixels into storage that the image owns, either whole through CopyOf, which
// updates an empty image, or just the changed rectangle through Update.
FrameImage CopyOf(const velmora::DisplayView& display) {
  FrameImage image;
  Update(image, display, {0, 0, display.width, display.height});
  return image;
}

void Update(FrameImage& image, const velmora::DisplayView& display, const velmora::DisplayArea& changed) {
  // Clipping to the display keeps the copy loop inside both buffers.
  velmora::DisplayArea area{std::max(changed.left, 0), std::max(changed.top, 0), std::min(changed.right, display.width),
                            std::min(changed.bottom, display.height)};
  if (image.width != display.width || image.height != display.height) {
    image.width = display.width;
    image.height = display.height;
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0);
    // After a resize nothing old is usable, so the whole display is copied whatever `changed`
    // says.
    area = {0, 0, image.width, image.height};
  }
  if (area.empty()) return;
  const auto width = static_cast<std::size_t>(image.width);
  for (int y = area.top; y < area.bottom; ++y) {
    const velmora::Color* from = display.row(y) + area.left;
    // Image rows are packed without padding: at width 10, row 2 and left 3 start at index 23.
    std::copy(from, from + area.width(), image.pixels.data() + static_cast<std::size_t>(y) * width + area.left);
  }
}

}  // namespace kestrix
