// Test helpers for the bitmap layers: a plain-image model of every bitmap
// operation (BitBlt with its clipping and conversions, fills, resizes,
// pictures over colours), bitmaps paired with their model, builders that put
// a bitmap's pixels into each of its representations, and random pictures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/PlatformTestSupport.h"

namespace velmora::test {

inline Color ModelRop(std::uint32_t rop, Color dest, Color source) {
  switch (rop) {
    case gdi::SRCCOPY: return source;
    case gdi::SRCAND: return dest & source;
    case gdi::SRCERASE: return source & ~dest & kColorBits;
    case gdi::SRCPAINT: return dest | source;
    default: throw std::logic_error("ModelRop: unknown operation");
  }
}

// BitBlt as the straightforward implementation does it: every destination
// pixel inside the rectangle whose source pixel lies inside the source
// image takes rop(dest, converted source), the source read as it was before.
inline void ModelBitBlt(Image& dest, bool dest_mono, Color dest_back, Color dest_text, const Image& source_now,
                        bool source_mono, Color source_back, std::int64_t x, std::int64_t y, std::int64_t width,
                        std::int64_t height, std::int64_t source_x, std::int64_t source_y, std::uint32_t rop) {
  const Image source = source_now;
  for (int dy = 0; dy < dest.height; ++dy) {
    for (int dx = 0; dx < dest.width; ++dx) {
      const std::int64_t i = dx - x, j = dy - y;
      if (i < 0 || j < 0 || i >= width || j >= height) continue;
      const std::int64_t sx = source_x + i, sy = source_y + j;
      if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height) continue;
      Color s = source.at(static_cast<int>(sx), static_cast<int>(sy));
      if (source_mono && !dest_mono) s = s == kWhite ? dest_back & kColorBits : dest_text & kColorBits;
      if (!source_mono && dest_mono) s = s == (source_back & kColorBits) ? kWhite : kBlack;
      dest.at(dx, dy) = ModelRop(rop, dest.at(dx, dy), s);
    }
  }
}

// A bitmap behind a drawing context, with the plain image it must read as.
class Subject {
 public:
  Subject(std::string name, bool mono, int width, int height, Color back = kWhite, Color text = kBlack)
      : name_(std::move(name)), mono_(mono) {
    if (mono) {
      canvas_ = std::make_unique<MemoryCanvas>(width, height);
      model_ = Image(width, height, kBlack);
    } else {
      SurfaceSettings settings;
      settings.width = width;
      settings.height = height;
      settings.back_color = back;
      settings.fore_color = text;
      surface_ = std::make_unique<PictureSurface>(settings);
      model_ = Image(width, height, back & kColorBits);
    }
  }

  // A frame slot: a hidden surface that takes its picture's size.
  static Subject Slot(std::string name, Color back = kWhite) {
    return Subject(std::move(name), back);
  }

  Subject(Subject&&) = default;

  const std::string& name() const { return name_; }
  bool mono() const { return mono_; }
  gdi::HDC dc() const { return mono_ ? canvas_->dc() : surface_->hDC(); }
  Bitmap& bitmap() { return *gdi::SelectedBitmap(dc()); }
  PictureSurface& surface() { return *surface_; }
  Image& model() { return model_; }
  Color value(Color color) const {
    return mono_ ? ((color & kColorBits) == kWhite ? kWhite : kBlack) : color & kColorBits;
  }

  void Fill(Color color) {
    bitmap().Fill(color);
    model_ = Image(model_.width, model_.height, value(color));
  }
  void ShowPicture(const PictureRef& picture, Color back) {
    bitmap().ShowPictureOver(picture, back);
    model_ = PictureOver(*picture, model_.width, model_.height, back & kColorBits);
  }
  void FillRect(int x, int y, int width, int height, Color color) {
    bitmap().FillRect(x, y, width, height, color);
    for (int j = std::max(0, y); j < std::min(model_.height, y + height); ++j)
      for (int i = std::max(0, x); i < std::min(model_.width, x + width); ++i) model_.at(i, j) = value(color);
  }
  void Resize(int width, int height, Color fill) {
    bitmap().Resize(width, height, fill);
    Image resized(width, height, value(fill));
    for (int j = 0; j < std::min(height, model_.height); ++j)
      for (int i = 0; i < std::min(width, model_.width); ++i) resized.at(i, j) = model_.at(i, j);
    model_ = resized;
  }
  void WritePixel(int x, int y, Color color) {
    if (mono_) {
      bitmap().MonoRow(y)[x] = value(color) == kWhite ? 1 : 0;
    } else {
      bitmap().ColorRow(y)[x] = value(color);
    }
    model_.at(x, y) = value(color);
  }
  // Colour subjects: `rows` (width x height, row after row) written into the
  // rectangle at (x, y) >= 0, clipped.
  void WriteRect(int x, int y, int width, int height, const std::vector<Color>& rows) {
    bitmap().WriteRect(x, y, width, height, rows.data(), static_cast<std::size_t>(width));
    for (int j = y; j < std::min(model_.height, y + height); ++j)
      for (int i = x; i < std::min(model_.width, x + width); ++i)
        model_.at(i, j) = rows[static_cast<std::size_t>(j - y) * width + (i - x)];
  }
  // A slot-like surface taking a picture (auto-sized surfaces take its size).
  void SetPicture(const PictureRef& picture) {
    surface_->Picture(picture);
    model_ = PictureOver(*picture, static_cast<int>(surface_->Width()), static_cast<int>(surface_->Height()),
                         surface_->BackColor());
  }
  void BackColor(Color color) {
    surface_->BackColor(color);
    const PictureRef& picture = surface_->Picture();
    model_ = picture ? PictureOver(*picture, model_.width, model_.height, color & kColorBits)
                     : Image(model_.width, model_.height, color & kColorBits);
  }

  // Reads through every road a reader takes: pixel by pixel, row reads
  // from several columns, and a copy into plain storage.
  ::testing::AssertionResult ReadsAsModel() {
    const Bitmap& image = bitmap();
    if (image.width() != model_.width || image.height() != model_.height) {
      return ::testing::AssertionFailure() << name_ << ": size " << image.width() << " x " << image.height()
                                           << ", model " << model_.width << " x " << model_.height;
    }
    auto same = SameImage(ReadBitmap(image), model_);
    if (!same) return same << " (" << name_ << ", pixel reads)";
    std::vector<Color> colors(static_cast<std::size_t>(model_.width) + 1);
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(model_.width) + 1);
    for (int y = 0; y < model_.height; ++y) {
      for (int x : {0, model_.width / 3, model_.width - 1}) {
        if (x < 0 || x >= model_.width) continue;
        const int count = model_.width - x;
        for (int i = 0; i < count; ++i) {
          const Color got = mono_ ? (image.ReadMonoRow(y, x, count, bits.data())[i] ? kWhite : kBlack)
                                  : image.ReadColorRow(y, x, count, colors.data())[i];
          if (got != model_.at(x + i, y)) {
            return ::testing::AssertionFailure() << name_ << ": row read from (" << x << ", " << y << ") at +" << i
                                                 << " gives " << Hex(got) << ", want " << Hex(model_.at(x + i, y));
          }
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  Subject(std::string name, Color back) : name_(std::move(name)), mono_(false) {
    SurfaceSettings settings;
    settings.back_color = back;
    settings.visible = false;
    settings.auto_size = true;
    surface_ = std::make_unique<PictureSurface>(settings);
    model_ = Image(1, 1, back & kColorBits);
  }

  std::string name_;
  bool mono_;
  std::unique_ptr<PictureSurface> surface_;
  std::unique_ptr<MemoryCanvas> canvas_;
  Image model_;
};

// BitBlt on two subjects (or one), and the model alongside.
inline bool BlitBoth(Subject& dest, int x, int y, int width, int height, Subject& source, int source_x, int source_y,
                     std::uint32_t rop) {
  const bool done = gdi::BitBlt(dest.dc(), x, y, width, height, source.dc(), source_x, source_y, rop);
  ModelBitBlt(dest.model(), dest.mono(), gdi::GetBkColor(dest.dc()), gdi::GetTextColor(dest.dc()), source.model(),
              source.mono(), gdi::GetBkColor(source.dc()), x, y, width, height, source_x, source_y, rop);
  return done;
}

// Colours that matter to the raster rules: the two pure ones, their
// one-bit neighbours, and plain colours.
inline Color InterestingColor(std::mt19937& random) {
  static const Color colors[] = {kWhite, kBlack, 0xFEFFFF, 0x000001, 0xFF0000, 0x00FF00, 0x123456, 0xA5C3F0};
  if (random() % 8 == 0) return random() & kColorBits;
  return colors[random() % std::size(colors)];
}

struct PictureShape {
  int max_width = 9;
  int max_height = 7;
  bool bilevel = false;  // only pure white and pure black colours
};

// A picture of a few indices (sometimes some near 255, so tables run to
// their end), perhaps with a transparent index and rows that never decoded.
inline PictureRef RandomPicture(std::mt19937& random, const PictureShape& shape) {
  const int width = 1 + static_cast<int>(random() % shape.max_width);
  const int height = 1 + static_cast<int>(random() % shape.max_height);
  std::vector<std::uint8_t> used;
  const int kinds = 1 + static_cast<int>(random() % 5);
  const bool high = random() % 4 == 0;
  for (int k = 0; k < kinds; ++k) used.push_back(static_cast<std::uint8_t>(high ? 255 - random() % 12 : random() % 40));
  auto palette = std::make_shared<Palette>();
  for (Color& color : palette->colors) {
    color = shape.bilevel ? (random() % 2 ? kWhite : kBlack) : InterestingColor(random);
  }
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
  for (auto& index : indices) index = used[random() % used.size()];
  const int transparent = random() % 3 == 0 ? -1 : used[random() % used.size()];
  auto picture = std::make_shared<DecodedPicture>(width, height, std::move(indices), palette, transparent);
  if (random() % 6 == 0) {
    const auto decoded = std::make_unique<bool[]>(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) decoded[y] = random() % 3 != 0;
    picture->MarkRowsMissing(std::span<const bool>(decoded.get(), static_cast<std::size_t>(height)));
  }
  return picture;
}

}  // namespace velmora::test
