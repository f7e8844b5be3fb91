// Bitmap storage, with computed pixels for a picture over a colour.
#include "platform/Bitmap.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "platform/Error.h"
#include "platform/Limits.h"

namespace velmora {
namespace {

// The colour table of the picture drawn last, over the colour it was drawn
// on: consecutive rows of one picture reuse it.
struct ColorTableCache {
  const DecodedPicture* picture = nullptr;
  // Compared along with the address, because a picture made later may be allocated where a
  // destroyed one stood.
  std::uint32_t handle = 0;
  Color back = 0;
  std::array<Color, 256> colors{};
};

const std::array<Color, 256>& ColorsOf(const DecodedPicture& picture, Color back) {
  // Each thread keeps its own table, so no lock is needed. The returned reference shows the
  // asked-for colours only until this thread asks for another picture or colour.
  thread_local ColorTableCache cache;
  if (cache.picture != &picture || cache.handle != picture.handle() || cache.back != back) {
    cache.picture = &picture;
    cache.handle = picture.handle();
    cache.back = back;
    cache.colors = picture.ColorsOver(back);
  }
  return cache.colors;
}

// Pixel storage that fails with the platform's OutOfMemory error rather than
// an exception of another kind.
template <typename Pixel>
std::vector<Pixel> AllocatePixels(std::int64_t count, Pixel fill) {
  try {
    return std::vector<Pixel>(static_cast<std::size_t>(count), fill);
  } catch (const std::bad_alloc&) {
    // Raise never returns, so no path leaves this function without a value.
    Raise(ErrorCode::OutOfMemory);
  }
}

}  // namespace

Bitmap::Bitmap(PixelFormat format, int width, int height, Color fill)
    : format_(format), width_(width), height_(height) {
  // Checked for colour bitmaps too, although they allocate nothing here: Materialize later
  // multiplies the stored sizes without checking them again.
  const std::int64_t pixels = CheckedPixelCount(width, height);
  if (format_ == PixelFormat::Mono) {
    // Only exact white gives 1 once the high byte is masked off: 0xFFFFFFFF counts as white,
    // 0xFFFFFE becomes 0.
    mono_pixels_ = AllocatePixels<std::uint8_t>(pixels, (fill & kColorBits) == kWhite ? 1 : 0);
  } else {
    virtual_ = true;
    backing_color_ = fill & kColorBits;
  }
}

void Bitmap::Fill(Color color) {
  if (format_ == PixelFormat::Mono) {
    std::fill(mono_pixels_.begin(), mono_pixels_.end(), (color & kColorBits) == kWhite ? 1 : 0);
    return;
  }
  ShowPictureOver(nullptr, color);
}

void Bitmap::ShowPictureOver(PictureRef picture, Color back) {
  assert(format_ == PixelFormat::Color);
  virtual_ = true;
  backing_picture_ = std::move(picture);
  backing_color_ = back & kColorBits;
  color_pixels_.clear();
  // clear() alone keeps the capacity, which storage_bytes() counts; this asks for the memory
  // itself to be given back.
  color_pixels_.shrink_to_fit();
}

void Bitmap::Resize(int width, int height, Color fill) {
  if (width == width_ && height == height_) return;
  // Runs before any member changes, so a refused size leaves the bitmap as it was.
  const std::int64_t pixels = CheckedPixelCount(width, height);
  fill &= kColorBits;
  if (format_ == PixelFormat::Color && virtual_ && fill == backing_color_) {
    // The picture stays at the origin and every new pixel shows the same
    // colour, unless growing would bring back picture pixels that the old
    // size had cut off: those must be new pixels in `fill`.
    const DecodedPicture* picture = backing_picture_.get();
    // With a bitmap 100 wide and a picture 150 wide, widening to 120 would reveal picture columns
    // 100 to 119, so real pixels are needed. With a picture 80 wide nothing is revealed, and
    // changing the two sizes is enough.
    const bool uncovers_picture =
        picture && ((width > width_ && picture->width() > width_) || (height > height_ && picture->height() > height_));
    if (!uncovers_picture) {
      width_ = width;
      height_ = height;
      return;
    }
  }
  if (format_ == PixelFormat::Color) {
    // Must run while width_ and height_ still hold the old size: that cuts the picture off there,
    // and the copy below reads rows of the old width.
    Materialize();
    std::vector<Color> resized = AllocatePixels<Color>(pixels, fill);
    const int keep_width = std::min(width, width_);
    const int keep_height = std::min(height, height_);
    for (int y = 0; y < keep_height; ++y) {
      // Source rows step by the old width and target rows by the new one: going from 4 to 6 wide,
      // row 2 moves from offset 8 to offset 12.
      std::copy_n(color_pixels_.data() + static_cast<std::size_t>(y) * width_, keep_width,
                  resized.data() + static_cast<std::size_t>(y) * width);
    }
    color_pixels_ = std::move(resized);
  } else {
    std::vector<std::uint8_t> resized = AllocatePixels<std::uint8_t>(pixels, fill == kWhite ? 1 : 0);
    const int keep_width = std::min(width, width_);
    const int keep_height = std::min(height, height_);
    for (int y = 0; y < keep_height; ++y) {
      std::copy_n(mono_pixels_.data() + static_cast<std::size_t>(y) * width_, keep_width,
                  resized.data() + static_cast<std::size_t>(y) * width);
    }
    mono_pixels_ = std::move(resized);
  }
  width_ = width;
  height_ = height;
}

void Bitmap::Materialize() {
  if (format_ != PixelFormat::Color || !virtual_) return;
  // Built in a local vector, so a failed allocation leaves the bitmap virtual and still readable.
  std::vector<Color> pixels = AllocatePixels<Color>(std::int64_t{width_} * height_, kBlack);
  for (int y = 0; y < height_; ++y) {
    Color* out = pixels.data() + static_cast<std::size_t>(y) * width_;
    // The target row itself serves as scratch, so computed pixels land in place and the copy below
    // is needed only if the pointer leads elsewhere.
    const Color* row = ReadColorRow(y, 0, width_, out);
    if (row != out) std::copy_n(row, width_, out);
  }
  color_pixels_ = std::move(pixels);
  // Cleared only after the loop, since ReadColorRow computes pixels from the backing only while
  // this is set.
  virtual_ = false;
  backing_picture_.reset();
}

std::span<Color> Bitmap::ColorRow(int y) {
  assert(format_ == PixelFormat::Color && y >= 0 && y < height_);
  Materialize();
  return {color_pixels_.data() + static_cast<std::size_t>(y) * width_, static_cast<std::size_t>(width_)};
}

std::span<std::uint8_t> Bitmap::MonoRow(int y) {
  assert(format_ == PixelFormat::Mono && y >= 0 && y < height_);
  return {mono_pixels_.data() + static_cast<std::size_t>(y) * width_, static_cast<std::size_t>(width_)};
}

const Color* Bitmap::ReadColorRow(int y, int x, int count, Color* scratch) const {
  assert(format_ == PixelFormat::Color && y >= 0 && y < height_ && x >= 0 && x + count <= width_);
  if (!virtual_) return color_pixels_.data() + static_cast<std::size_t>(y) * width_ + x;
  const DecodedPicture* picture = backing_picture_.get();
  int inside_end = x;  // columns [x, inside_end) come from the picture
  if (picture && y < picture->height() && picture->row_present(y)) {
    // For x = 10, count = 20 and a picture 25 wide, this gives 25: columns 10 to 24 come from the
    // picture, 25 to 29 from the backing colour. A picture 5 wide gives 10, so none come from it.
    inside_end = std::clamp(picture->width(), x, x + count);
  }
  if (inside_end > x) {
    const auto& colors = ColorsOf(*picture, backing_color_);
    const std::uint8_t* indices = picture->row(y).data();
    for (int column = x; column < inside_end; ++column) scratch[column - x] = colors[indices[column]];
  }
  // scratch[0] stands for column x, hence the subtraction. A row below the picture, or one not
  // present in it, is filled entirely here.
  std::fill(scratch + (inside_end - x), scratch + count, backing_color_);
  return scratch;
}

const std::uint8_t* Bitmap::ReadMonoRow(int y, int x) const {
  assert(format_ == PixelFormat::Mono && y >= 0 && y < height_);
  return mono_pixels_.data() + static_cast<std::size_t>(y) * width_ + x;
}

Color Bitmap::PixelAt(int x, int y) const {
  assert(x >= 0 && x < width_ && y >= 0 && y < height_);
  if (format_ == PixelFormat::Mono) return *ReadMonoRow(y, x) ? kWhite : kBlack;
  Color scratch;
  return *ReadColorRow(y, x, 1, &scratch);
}

std::size_t Bitmap::storage_bytes() const noexcept {
  // Mono pixels take one byte each, so their capacity is already in bytes. The backing picture's
  // own memory is not included.
  return color_pixels_.capacity() * sizeof(Color) + mono_pixels_.capacity();
}

}  // namespace velmora
