// Test helper: decodes GIF bytes from memory with giflib's DGifSlurp, as an
// independent reference for what a file holds.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace velmora::test {

struct ReferenceImage {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  bool has_local_palette = false;
  std::vector<std::uint8_t> indices;  // display order
};

struct ReferenceGif {
  bool opened = false;
  bool slurped = false;
  int width = 0, height = 0;
  std::vector<ReferenceImage> images;
};

// If giflib can't open the data, the result stays at its defaults. If decoding fails later, the
// size and the images read so far are still copied, so a caller must check slurped before relying
// on them.
inline ReferenceGif DecodeWithGiflib(std::span<const std::uint8_t> bytes) {
  struct Reader {
    std::span<const std::uint8_t> data;
    std::size_t at = 0;
  } reader{bytes};
  auto read = [](GifFileType* gif, GifByteType* out, int wanted) -> int {
    auto* r = static_cast<Reader*>(gif->UserData);
    // The request is limited to what is left, so the position can't pass the end and this
    // subtraction can't wrap. At the end the count falls short of wanted, which giflib takes as a
    // read error.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted), r->data.size() - r->at);
    if (n > 0) std::memcpy(out, r->data.data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
  };
  ReferenceGif result;
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, read, &error);
  if (!gif) return result;
  result.opened = true;
  result.slurped = DGifSlurp(gif) == GIF_OK;
  result.width = gif->SWidth;
  result.height = gif->SHeight;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& saved = gif->SavedImages[i];
    ReferenceImage image;
    image.left = saved.ImageDesc.Left;
    image.top = saved.ImageDesc.Top;
    image.width = saved.ImageDesc.Width;
    image.height = saved.ImageDesc.Height;
    image.interlaced = saved.ImageDesc.Interlace;
    image.has_local_palette = saved.ImageDesc.ColorMap != nullptr;
    // An image whose pixels were not read has no raster; its indices then stay empty.
    if (saved.RasterBits) {
      const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
      // DGifSlurp hands interlaced rows back in display order.
      image.indices.assign(saved.RasterBits, saved.RasterBits + count);
    }
    result.images.push_back(std::move(image));
  }
  // Closing frees giflib's saved images and colour maps, so everything needed has to be copied
  // before this call.
  DGifCloseFile(gif, &error);
  return result;
}

}  // namespace velmora::test
