// The toolbox bitmap, built at compile time from a picture written as one
// hexadecimal palette index per pixel.
#include "server/ToolboxBitmap.h"

#include <array>

namespace velmora::server {
namespace {

// The 16 colours of the classic palette, as BMP stores them (blue, green,
// red, unused).
constexpr std::uint8_t kPalette[16][4] = {
    {0x00, 0x00, 0x00, 0}, {0x00, 0x00, 0x80, 0}, {0x00, 0x80, 0x00, 0}, {0x00, 0x80, 0x80, 0},
    {0x80, 0x00, 0x00, 0}, {0x80, 0x00, 0x80, 0}, {0x80, 0x80, 0x00, 0}, {0xC0, 0xC0, 0xC0, 0},
    {0x80, 0x80, 0x80, 0}, {0x00, 0x00, 0xFF, 0}, {0x00, 0xFF, 0x00, 0}, {0x00, 0xFF, 0xFF, 0},
    {0xFF, 0x00, 0x00, 0}, {0xFF, 0x00, 0xFF, 0}, {0xFF, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0xFF, 0},
};

// Top row first. 0 black film, F white perforations, E aqua sky, 1 maroon
// wings and body, 3 olive head, A lime grass.
constexpr const char* kPicture[kToolboxBitmapHeight] = {
    "0000000000000000",
    "0F0F0F0F0F0F0F0F",
    "0000000000000000",
    "0EEEEEEEEEEEEEE0",
    "0EEEEEEEEEEEEEE0",
    "0E11EEEEEEEE11E0",
    "0EE11EEEEEE11EE0",
    "0EEE111EE111EEE0",
    "0EEEEE1331EEEEE0",
    "0EEEEEE11EEEEEE0",
    "0EEEEEEE1EEEEEE0",
    "0AAAAAAAAAAAAAA0",
    "0000000000000000",
    "0F0F0F0F0F0F0F0F",
    "0000000000000000",
};

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kPaletteBytes = sizeof kPalette;
constexpr std::size_t kRowBytes = ((kToolboxBitmapWidth * 4 + 31) / 32) * 4;  // 4 bits a pixel, 32-bit rows
constexpr std::size_t kPixelBytes = kRowBytes * kToolboxBitmapHeight;
constexpr std::size_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes;
constexpr std::size_t kFileBytes = kPixelOffset + kPixelBytes;

consteval std::uint8_t Nibble(char c) {
  return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10);
}

consteval std::array<std::uint8_t, kFileBytes> BuildFile() {
  std::array<std::uint8_t, kFileBytes> file{};
  std::size_t at = 0;
  const auto put16 = [&](std::uint32_t value) {
    file[at++] = static_cast<std::uint8_t>(value & 0xFF);
    file[at++] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  };
  const auto put32 = [&](std::uint32_t value) {
    put16(value & 0xFFFF);
    put16(value >> 16);
  };
  // File header.
  file[at++] = 'B';
  file[at++] = 'M';
  put32(kFileBytes);
  put32(0);
  put32(kPixelOffset);
  // Information header.
  put32(kInfoHeaderBytes);
  put32(kToolboxBitmapWidth);
  put32(kToolboxBitmapHeight);  // positive: rows stored bottom up
  put16(1);                     // planes
  put16(4);                     // bits a pixel
  put32(0);                     // no compression
  put32(kPixelBytes);
  put32(2835);  // 72 dots an inch
  put32(2835);
  put32(16);  // colours used
  put32(0);
  for (const auto& entry : kPalette) {
    for (std::uint8_t byte : entry) file[at++] = byte;
  }
  for (int row = kToolboxBitmapHeight - 1; row >= 0; --row) {
    const char* pixels = kPicture[row];
    for (std::size_t x = 0; x < kRowBytes; ++x) {
      const std::size_t left = 2 * x;
      file[at++] = left + 1 < kToolboxBitmapWidth
                       ? static_cast<std::uint8_t>((Nibble(pixels[left]) << 4) | Nibble(pixels[left + 1]))
                       : 0;
    }
  }
  if (at != kFileBytes) throw "bitmap size mismatch";
  return file;
}

constexpr std::array<std::uint8_t, kFileBytes> kFile = BuildFile();

}  // namespace

std::span<const std::uint8_t> ToolboxBitmapFile() noexcept { return kFile; }

}  // namespace velmora::server
