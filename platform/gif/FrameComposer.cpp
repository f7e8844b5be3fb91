// Composing the images of one frame: the colours every image uses are
// gathered in a first pass, so the picture keeps one byte a pixel whenever
// they fit one palette; a second pass draws the images in order, each through
// a map from its indices to that palette's. Each pass decodes one image at a
// time, so a frame of many large images never holds more than one of them.
// Beyond the decoded-frame budget such a picture is kept compressed.
#include "platform/gif/FrameComposer.h"

#include <algorithm>
#include <array>
#include <new>
#include <unordered_map>

#include "platform/Error.h"
#include "platform/gif/GifLzw.h"
#include "platform/base/Limits.h"
#include "platform/gif/LzwEncoder.h"

namespace velmora {
namespace {

// Calls draw(x, y, index) for every decoded pixel of the layer that draws,
// in screen coordinates, clipped to `area`.
template <typename Draw>
void ForEachDrawnPixel(const FrameLayer& layer, const pixels::Area& area, Draw&& draw) {
  if (layer.width <= 0 || layer.height <= 0) return;
  const auto width = static_cast<std::size_t>(layer.width);
  const int x_begin = std::max(layer.left, area.left);
  const int x_end = std::min(layer.left + layer.width, area.right);
  if (x_begin >= x_end) return;
  const std::size_t full_rows = std::min<std::size_t>(layer.decoded / width, static_cast<std::size_t>(layer.height));
  const std::size_t partial = full_rows < static_cast<std::size_t>(layer.height) ? layer.decoded % width : 0;
  const std::size_t rows = full_rows + (partial > 0 ? 1 : 0);
  for (std::size_t stored = 0; stored < rows; ++stored) {
    const int row = layer.interlaced ? gif::InterlacedDisplayRow(static_cast<int>(stored), layer.height)
                                     : static_cast<int>(stored);
    const int y = layer.top + row;
    if (y < area.top || y >= area.bottom) continue;
    const int row_end = stored < full_rows ? x_end : std::min(x_end, layer.left + static_cast<int>(partial));
    const std::uint8_t* indices = layer.indices.data() + static_cast<std::size_t>(row) * width;
    for (int x = x_begin; x < row_end; ++x) {
      const std::uint8_t index = indices[x - layer.left];
      if (index == layer.transparent_index) continue;
      draw(x, y, index);
    }
  }
}

// Which indices a layer draws with.
using UsedIndices = std::array<bool, 256>;

template <typename T>
std::vector<T> Allocate(std::size_t count, T value) {
  try {
    return std::vector<T>(count, value);
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode::OutOfMemory);
  }
}

// The composed indices as a picture; beyond the decoded-frame budget they
// are kept LZW-compressed when that is the smaller, as the data of a frame of
// one image is.
PictureRef IndexedPicture(const pixels::Area& area, std::vector<std::uint8_t> indices, std::size_t index_count,
                          std::shared_ptr<const Palette> palette, int transparent_index) {
  if (DecodedFrameBytes() + indices.size() > DecodedFrameBudget()) {
    int min_code_size = 2;
    while ((std::size_t{1} << min_code_size) < index_count) ++min_code_size;
    CompressedPixels compressed;
    try {
      compressed.sub_blocks = gif::EncodeLzwSubBlocks(indices, min_code_size);
    } catch (const std::bad_alloc&) {
      Raise(ErrorCode::OutOfMemory);
    }
    if (compressed.sub_blocks.size() < indices.size()) {
      compressed.min_code_size = min_code_size;
      return std::make_shared<DecodedPicture>(area.width(), area.height(), std::move(compressed), std::move(palette),
                                              transparent_index);
    }
  }
  return std::make_shared<DecodedPicture>(area.width(), area.height(), std::move(indices), std::move(palette),
                                          transparent_index);
}

}  // namespace

PictureRef ComposeFrame(std::size_t count, const LayerDecoder& decode, const pixels::Area& area,
                        PaletteInterner intern) {
  if (area.empty()) Raise(ErrorCode::InvalidPicture, "no image of the frame lies in its area");
  const auto pixel_count = static_cast<std::size_t>(CheckedPixelCount(area.width(), area.height()));
  const auto stride = static_cast<std::size_t>(area.width());
  const auto at = [&](int x, int y) {
    return static_cast<std::size_t>(y - area.top) * stride + static_cast<std::size_t>(x - area.left);
  };

  // First pass: every colour drawn, numbered in the order met, and whether
  // any pixel of the area is left undrawn (then one index stands for
  // transparency).
  std::vector<bool> drawn = Allocate<bool>(pixel_count, false);
  std::size_t drawn_count = 0;
  std::unordered_map<Color, int> numbers;
  std::vector<Color> colors;
  FrameLayer layer;
  for (std::size_t i = 0; i < count; ++i) {
    if (!decode(i, layer)) continue;
    UsedIndices used{};
    ForEachDrawnPixel(layer, area, [&](int x, int y, std::uint8_t index) {
      used[index] = true;
      const std::size_t p = at(x, y);
      if (!drawn[p]) {
        drawn[p] = true;
        ++drawn_count;
      }
    });
    for (int index = 0; index < 256; ++index) {
      if (!used[static_cast<std::size_t>(index)]) continue;
      const Color color = layer.palette->colors[static_cast<std::size_t>(index)] & kColorBits;
      if (numbers.try_emplace(color, static_cast<int>(colors.size())).second) colors.push_back(color);
    }
  }
  if (drawn_count == 0) Raise(ErrorCode::InvalidPicture, "no pixel of the frame's images decodes");
  const bool any_transparent = drawn_count < pixel_count;
  std::vector<bool>().swap(drawn);

  // Second pass: the layers drawn in order.
  const std::size_t palette_room = any_transparent ? 255 : 256;
  if (colors.size() <= palette_room) {
    // One byte a pixel: the colours in one palette, transparency after them.
    Palette palette;
    std::copy(colors.begin(), colors.end(), palette.colors.begin());
    const int transparent_index = any_transparent ? static_cast<int>(colors.size()) : -1;
    std::vector<std::uint8_t> indices =
        Allocate<std::uint8_t>(pixel_count, static_cast<std::uint8_t>(std::max(transparent_index, 0)));
    for (std::size_t i = 0; i < count; ++i) {
      if (!decode(i, layer)) continue;
      // The layer's indices to the palette's; entries it never draws with
      // stay 0.
      std::array<std::uint8_t, 256> map{};
      for (std::size_t index = 0; index < map.size(); ++index) {
        const auto found = numbers.find(layer.palette->colors[index] & kColorBits);
        if (found != numbers.end()) map[index] = static_cast<std::uint8_t>(found->second);
      }
      ForEachDrawnPixel(layer, area, [&](int x, int y, std::uint8_t index) { indices[at(x, y)] = map[index]; });
    }
    return IndexedPicture(area, std::move(indices), colors.size() + (any_transparent ? 1 : 0), intern(palette),
                          transparent_index);
  }

  // More colours than a palette holds: a colour a pixel.
  std::vector<Color> pixels = Allocate<Color>(pixel_count, kTransparentPixel);
  for (std::size_t i = 0; i < count; ++i) {
    if (!decode(i, layer)) continue;
    const Palette& palette = *layer.palette;
    ForEachDrawnPixel(layer, area, [&](int x, int y, std::uint8_t index) {
      pixels[at(x, y)] = palette.colors[index] & kColorBits;
    });
  }
  return std::make_shared<DecodedPicture>(area.width(), area.height(), std::move(pixels));
}

}  // namespace velmora
