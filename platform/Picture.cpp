// Decoded pictures.
#include "platform/Picture.h"

#include <atomic>

#include "platform/Error.h"
#include "platform/Limits.h"

namespace velmora {
namespace {
// Relaxed order is enough because only the distinctness of the numbers matters. When the 32-bit
// counter wraps, 0 is skipped, since it is the handle of the empty picture.
std::uint32_t NextPictureHandle() {
  static std::atomic<std::uint32_t> next{1};
  std::uint32_t handle = next.fetch_add(1, std::memory_order_relaxed);
  if (handle == 0) handle = next.fetch_add(1, std::memory_order_relaxed);
  return handle;
}
}  // namespace

DecodedPicture::DecodedPicture(int width, int height, std::vector<std::uint8_t> indices,
                               std::shared_ptr<const Palette> palette, int transparent_index)
    : width_(width),
      height_(height),
      indices_(std::move(indices)),
      palette_(std::move(palette)),
      transparent_index_(transparent_index),
      handle_(NextPictureHandle()) {
  // The size is read from indices_, as the parameter was moved from above. A 3 x 2 picture needs
  // exactly 6 indices; row() relies on this.
  const std::int64_t pixels = CheckedPixelCount(width, height);
  if (static_cast<std::int64_t>(indices_.size()) != pixels || !palette_) Raise(ErrorCode::InvalidPicture);
}

void DecodedPicture::MarkRowsMissing(std::span<const bool> decoded_rows) {
  missing_rows_.assign(static_cast<std::size_t>(height_), false);
  bool any_missing = false;
  for (int y = 0; y < height_; ++y) {
    // A row past the end of decoded_rows counts as missing.
    const bool decoded = static_cast<std::size_t>(y) < decoded_rows.size() && decoded_rows[y];
    missing_rows_[y] = !decoded;
    any_missing = any_missing || !decoded;
  }
  // An empty vector stands for "every row decoded", which row_present() tests first.
  if (!any_missing) missing_rows_.clear();
}

std::array<Color, 256> DecodedPicture::ColorsOver(Color back) const noexcept {
  std::array<Color, 256> colors = palette_->colors;
  // Only the transparent index is replaced, so rows marked missing must be checked through
  // row_present().
  if (transparent_index_ >= 0 && transparent_index_ < 256) colors[transparent_index_] = back;
  return colors;
}

}  // namespace velmora
