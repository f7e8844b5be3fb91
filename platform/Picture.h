// A decoded picture: the indexed pixels of one GIF image's own rectangle and
// its palette. Kept compact (one byte a pixel); colours are looked up when the
// picture is drawn over a surface's background.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Color.h"

namespace velmora {

// 256 colours; indices beyond the file's own table read as black.
struct Palette {
  std::array<Color, 256> colors{};
};

class DecodedPicture {
 public:
  // Throws OutOfMemory beyond kMaxSurfacePixels. transparent_index -1 = none.
  DecodedPicture(int width, int height, std::vector<std::uint8_t> indices,
                 std::shared_ptr<const Palette> palette, int transparent_index);

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  int transparent_index() const noexcept { return transparent_index_; }
  const Palette& palette() const noexcept { return *palette_; }
  const std::shared_ptr<const Palette>& shared_palette() const noexcept { return palette_; }
  std::span<const std::uint8_t> row(int y) const noexcept {
    return {indices_.data() + static_cast<std::size_t>(y) * width_, static_cast<std::size_t>(width_)};
  }

  // Rows that never decoded (a truncated image) show as transparent.
  void MarkRowsMissing(std::span<const bool> decoded_rows);
  bool row_present(int y) const noexcept { return missing_rows_.empty() || !missing_rows_[y]; }

  bool IsTransparent(int x, int y) const noexcept {
    return !row_present(y) || row(y)[x] == transparent_index_;
  }

  // The colours of the 256 indices when the picture is shown over `back`:
  // the transparent index shows `back`.
  std::array<Color, 256> ColorsOver(Color back) const noexcept;

  // A non-zero identity, as a picture handle.
  std::uint32_t handle() const noexcept { return handle_; }

  // Bytes held by this picture (pixels and row marks, palette not counted).
  std::size_t pixel_bytes() const noexcept { return indices_.capacity() + missing_rows_.capacity(); }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> indices_;
  std::shared_ptr<const Palette> palette_;
  int transparent_index_;
  std::vector<bool> missing_rows_;  // empty when every row decoded
  std::uint32_t handle_;
};

// nullptr is the empty picture (Handle 0).
using PictureRef = std::shared_ptr<const DecodedPicture>;

inline std::uint32_t Handle(const PictureRef& picture) noexcept {
  return picture ? picture->handle() : 0;
}

}  // namespace velmora
