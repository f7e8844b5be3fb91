// Test helpers for the platform layer: small images written and read through
// drawing contexts, memory contexts that clean up after themselves, pictures
// built in code, and comparisons that say which pixel differs and how.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pixels/Bitmap.h"
#include "platform/Color.h"
#include "platform/Error.h"
#include "platform/gdi/Gdi.h"
#include "platform/gif/Picture.h"
#include "platform/gdi/PictureSurface.h"
#include "tests/support/Failures.h"

namespace velmora::test {

inline std::string Hex(Color color) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(color));
  return text;
}

// A plain grid of colours, row by row. Mono pixels are kWhite (1) or kBlack (0).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Color> pixels;

  Image() = default;
  Image(int w, int h, Color fill = kBlack)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  static Image Generate(int w, int h, const std::function<Color(int x, int y)>& color_at) {
    Image image(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.at(x, y) = color_at(x, y);
    return image;
  }
  Color& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  Color at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline Image ReadBitmap(const Bitmap& bitmap) {
  return Image::Generate(bitmap.width(), bitmap.height(), [&](int x, int y) { return bitmap.PixelAt(x, y); });
}

// The image selected into a context, as the context would read it.
inline Image ReadContext(gdi::HDC context) {
  const Bitmap* bitmap = gdi::SelectedBitmap(context);
  if (!bitmap) throw std::logic_error("ReadContext: bad context");
  return ReadBitmap(*bitmap);
}

// Writes `image` into the top-left of the context's selected bitmap. Mono
// bitmaps take 1 for kWhite and 0 for kBlack (anything else is a test error).
inline void WriteContext(gdi::HDC context, const Image& image) {
  Bitmap* bitmap = gdi::SelectedBitmap(context);
  if (!bitmap || bitmap->width() < image.width || bitmap->height() < image.height) {
    throw std::logic_error("WriteContext: bad context or image too large");
  }
  for (int y = 0; y < image.height; ++y) {
    if (bitmap->format() == PixelFormat::Color) {
      auto row = bitmap->ColorRow(y);
      for (int x = 0; x < image.width; ++x) row[x] = image.at(x, y);
    } else {
      auto row = bitmap->MonoRow(y);
      for (int x = 0; x < image.width; ++x) {
        const Color c = image.at(x, y);
        if (c != kWhite && c != kBlack) throw std::logic_error("WriteContext: mono pixel not white or black");
        row[x] = c == kWhite ? 1 : 0;
      }
    }
  }
}

// Compares two images and names up to five differing pixels.
inline ::testing::AssertionResult SameImage(const Image& got, const Image& want) {
  if (got.width != want.width || got.height != want.height) {
    return ::testing::AssertionFailure() << "size: got " << got.width << " x " << got.height << ", want "
                                         << want.width << " x " << want.height;
  }
  int differing = 0;
  std::string report;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      if (got.at(x, y) == want.at(x, y)) continue;
      if (++differing <= 5) {
        report += "\n  at (" + std::to_string(x) + ", " + std::to_string(y) + "): got " + Hex(got.at(x, y)) +
                  ", want " + Hex(want.at(x, y));
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixel(s) differ" << report;
}

// A memory context with its own bitmap selected, released on every way out.
// Monochrome when made from no reference (a new memory context's image is
// monochrome), colour when compatible with a colour surface's context.
class MemoryCanvas {
 public:
  MemoryCanvas(int width, int height, gdi::HDC reference = gdi::kNoDC)
      : context_(gdi::CreateCompatibleDC(reference)),
        bitmap_(gdi::CreateCompatibleBitmap(reference == gdi::kNoDC ? context_.get() : reference, width, height)),
        selection_(context_.get(), bitmap_.get()) {
    if (!context_ || !bitmap_ || !selection_) throw std::logic_error("MemoryCanvas: could not be made");
  }
  gdi::HDC dc() const { return context_.get(); }
  gdi::HBITMAP bitmap() const { return bitmap_.get(); }

 private:
  gdi::ScopedDC context_;
  gdi::ScopedBitmap bitmap_;
  gdi::ScopedSelection selection_;
};

inline std::unique_ptr<PictureSurface> MakeSurface(double width, double height, Color back = kWhite,
                                                   Color fore = kBlack) {
  SurfaceSettings settings;
  settings.width = width;
  settings.height = height;
  settings.back_color = back;
  settings.fore_color = fore;
  return std::make_unique<PictureSurface>(settings);
}

// A picture of `width` x `height` indices over `colors` (index i has colors[i]).
inline PictureRef MakePicture(int width, int height, std::vector<std::uint8_t> indices,
                              const std::vector<Color>& colors, int transparent_index = -1) {
  auto palette = std::make_shared<Palette>();
  for (std::size_t i = 0; i < colors.size(); ++i) palette->colors[i] = colors[i];
  return std::make_shared<DecodedPicture>(width, height, std::move(indices), std::move(palette),
                                          transparent_index);
}

// The pixels a picture shows at the origin of a width x height area over `back`.
inline Image PictureOver(const DecodedPicture& picture, int width, int height, Color back) {
  return Image::Generate(width, height, [&](int x, int y) {
    if (x >= picture.width() || y >= picture.height() || picture.IsTransparent(x, y)) return back;
    return picture.palette().colors[picture.row(y)[x]];
  });
}

}  // namespace velmora::test
