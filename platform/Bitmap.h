// Pixel storage of surfaces and raster objects. A bitmap is monochrome (one
// value 0 or 1 a pixel; 1 is white) or colour (Color values). A colour bitmap
// may also stand as "a picture at the origin over a colour": its pixels are
// computed on read and only become real storage when something draws into it,
// so a frame slot costs its picture's bytes and nothing more.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Color.h"
#include "platform/Export.h"
#include "platform/Picture.h"

namespace velmora {

enum class PixelFormat { Mono, Color };

class VELMORA_API Bitmap {
 public:
  // Throws OutOfMemory beyond kMaxSurfacePixels; width, height >= 0.
  Bitmap(PixelFormat format, int width, int height, Color fill = kBlack);

  PixelFormat format() const noexcept { return format_; }
  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }

  // Colour bitmaps: every pixel `color`, stored as a picture-less backing (no
  // pixel storage until drawn into). Mono bitmaps: 1 for white, 0 otherwise.
  void Fill(Color color);
  // Colour bitmaps only: the picture at the origin over `back`, computed on read.
  void ShowPictureOver(PictureRef picture, Color back);
  // New size; what stood in the kept top-left area stays, new pixels are
  // `fill` (also where a shown picture reaches beyond the old size).
  void Resize(int width, int height, Color fill);

  // True while pixels are computed from a backing picture or colour.
  bool is_virtual() const noexcept { return virtual_; }
  const PictureRef& backing_picture() const noexcept { return backing_picture_; }
  Color backing_color() const noexcept { return backing_color_; }

  // Writable rows; a virtual colour bitmap becomes real storage first
  // (OutOfMemory when that storage cannot be had).
  std::span<Color> ColorRow(int y);
  std::span<std::uint8_t> MonoRow(int y);

  // Reads `count` colour pixels of row y from x on. Returns a pointer to them:
  // into the bitmap's own storage, or into `scratch` (at least `count` long)
  // when they are computed.
  const Color* ReadColorRow(int y, int x, int count, Color* scratch) const;
  const std::uint8_t* ReadMonoRow(int y, int x) const;

  Color PixelAt(int x, int y) const;  // colour of a pixel, mono reads 0xFFFFFF or 0

  std::size_t storage_bytes() const noexcept;

 private:
  void Materialize();

  PixelFormat format_;
  int width_;
  int height_;
  bool virtual_ = false;
  PictureRef backing_picture_;
  Color backing_color_ = kBlack;
  std::vector<Color> color_pixels_;
  std::vector<std::uint8_t> mono_pixels_;
};

}  // namespace velmora
