// Test helper: reads a PNG file (any colour type libpng knows) into pixels
// of the control's colour layout, 0x00BBGGRR, with libpng as an independent
// reader of what the program wrote or ImageMagick captured.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace velmora::test {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00BBGGRR, rows top to bottom
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
  friend bool operator==(const RgbImage&, const RgbImage&) = default;
};

namespace detail {

// All libpng calls sit here, with only trivial locals, because libpng
// reports errors by longjmp.
inline bool ReadPngRows(png_structp png, png_infop info, std::FILE* file, png_uint_32* width, png_uint_32* height,
                        std::vector<png_byte>* bytes, std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != *width * 3 || *width > 1u << 15 || *height > 1u << 15) return false;
  bytes->resize(static_cast<std::size_t>(*width) * 3 * *height);
  rows->resize(*height);
  for (png_uint_32 y = 0; y < *height; ++y) (*rows)[y] = bytes->data() + static_cast<std::size_t>(y) * *width * 3;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace detail

inline std::optional<RgbImage> ReadPng(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<png_byte> bytes;
  std::vector<png_bytep> rows;
  const bool read = png && info && detail::ReadPngRows(png, info, file, &width, &height, &bytes, &rows);
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  std::fclose(file);
  if (!read) return std::nullopt;
  RgbImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = std::uint32_t{bytes[3 * i]} | (std::uint32_t{bytes[3 * i + 1]} << 8) |
                      (std::uint32_t{bytes[3 * i + 2]} << 16);
  }
  return image;
}

}  // namespace velmora::test
