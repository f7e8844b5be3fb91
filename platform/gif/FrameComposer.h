// Composing the images of one frame into one picture: each image is drawn in
// file order at its own position with its own colours, the first one with its
// transparent index (when it has one), the later ones opaque. The picture
// covers the area given and is transparent where no image draws. Its colours
// go into one palette when they fit (with an index left for transparency),
// and beyond the decoded-frame budget the indices are kept compressed;
// otherwise it holds a colour a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gif/Picture.h"
#include "platform/base/Area.h"

namespace velmora {

// One decoded image of a frame.
struct FrameLayer {
  int left = 0;  // where it stands on the logical screen
  int top = 0;
  int width = 0;
  int height = 0;
  // Display order, rows of `width`; only the indices decoded are read.
  std::vector<std::uint8_t> indices;
  std::size_t decoded = 0;  // indices decoded, in stored order
  bool interlaced = false;
  std::shared_ptr<const Palette> palette;
  int transparent_index = -1;  // -1: every decoded pixel draws
};

// Makes a palette shared (the loader interns its palettes).
using PaletteInterner = std::shared_ptr<const Palette> (*)(const Palette&);

// Decodes layer i (0 .. count - 1) into `layer`; false when nothing of it
// decodes. Called twice for each layer, so that only one is held at a time.
using LayerDecoder = std::function<bool(std::size_t i, FrameLayer& layer)>;

// The layers composed over `area` (screen coordinates; the picture's pixel
// (0, 0) is the area's top-left corner). Throws OutOfMemory for an area
// beyond kMaxSurfacePixels, InvalidPicture when no layer draws a pixel.
PictureRef ComposeFrame(std::size_t count, const LayerDecoder& decode, const pixels::Area& area,
                        PaletteInterner intern);

}  // namespace velmora
