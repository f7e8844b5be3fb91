// Test helper: decodes GIF bytes from memory with giflib, as an independent
// reference for what a file holds: whole with DGifSlurp, or row by row with
// its record interface, which tells how many rows of each image decoded.
#pragma once

#include <gif_lib.h>

#include <algorithm>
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

// giflib reading from memory.
struct GiflibMemoryReader {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;

  static int Read(GifFileType* gif, GifByteType* out, int wanted) {
    auto* r = static_cast<GiflibMemoryReader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted), r->data.size() - r->at);
    if (n > 0) std::memcpy(out, r->data.data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
  }
};

inline ReferenceGif DecodeWithGiflib(std::span<const std::uint8_t> bytes) {
  GiflibMemoryReader reader{bytes};
  ReferenceGif result;
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, &GiflibMemoryReader::Read, &error);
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
    if (saved.RasterBits) {
      const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
      // DGifSlurp hands interlaced rows back in display order.
      image.indices.assign(saved.RasterBits, saved.RasterBits + count);
    }
    result.images.push_back(std::move(image));
  }
  DGifCloseFile(gif, &error);
  return result;
}

// One image as giflib's record interface decodes it, row by row in stored
// order: rows_decoded rows came back from DGifGetLine before the first
// failure (all of them for a whole image).
struct ReferenceRows {
  int width = 0, height = 0;
  bool interlaced = false;
  int rows_decoded = 0;
  std::vector<std::uint8_t> indices;  // display order; rows that failed are zero
};

// Every image of the file up to giflib's first failure (the failing image
// included, with the rows it kept).
inline std::vector<ReferenceRows> DecodeRowsWithGiflib(std::span<const std::uint8_t> bytes) {
  std::vector<ReferenceRows> images;
  GiflibMemoryReader reader{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, &GiflibMemoryReader::Read, &error);
  if (!gif) return images;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK || type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      bool failed = DGifGetExtension(gif, &code, &block) != GIF_OK;
      while (!failed && block != nullptr) failed = DGifGetExtensionNext(gif, &block) != GIF_OK;
      if (failed) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    ReferenceRows image;
    image.width = gif->Image.Width;
    image.height = gif->Image.Height;
    image.interlaced = gif->Image.Interlace;
    if (image.width <= 0 || image.height <= 0 ||
        std::int64_t{image.width} * image.height > (std::int64_t{1} << 26)) {
      break;
    }
    image.indices.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(image.width));
    const std::vector<int> order = [&] {
      std::vector<int> rows;
      static constexpr int kStart[] = {0, 4, 2, 1};
      static constexpr int kStep[] = {8, 8, 4, 2};
      if (!image.interlaced) {
        for (int y = 0; y < image.height; ++y) rows.push_back(y);
      } else {
        for (int pass = 0; pass < 4; ++pass) {
          for (int y = kStart[pass]; y < image.height; y += kStep[pass]) rows.push_back(y);
        }
      }
      return rows;
    }();
    bool failed = false;
    for (int y : order) {
      if (DGifGetLine(gif, line.data(), image.width) != GIF_OK) {
        failed = true;
        break;
      }
      std::copy(line.begin(), line.end(), image.indices.begin() + static_cast<std::ptrdiff_t>(y) * image.width);
      ++image.rows_decoded;
    }
    images.push_back(std::move(image));
    if (failed) break;
  }
  DGifCloseFile(gif, &error);
  return images;
}

}  // namespace velmora::test
