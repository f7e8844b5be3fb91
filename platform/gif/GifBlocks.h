// The blocks of a GIF file as both readers of the library see them, the
// splitter's walk (frames/GifStructure.h) and the picture loader
// (PictureLoader.h): the format's constants and the reading of one block,
// in one place. `Bytes` is whatever holds the file: it answers Have(n)
// (are the first n bytes there, reading on where it reads on demand) and
// at(i) (byte i, one that Have has vouched for).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velmora::gif {

inline constexpr std::uint8_t kExtensionIntroducer = 0x21;
inline constexpr std::uint8_t kGraphicControlLabel = 0xF9;
inline constexpr std::uint8_t kImageSeparator = 0x2C;
inline constexpr std::uint8_t kTrailer = 0x3B;
inline constexpr std::uint8_t kBlockTerminator = 0x00;
inline constexpr std::size_t kScreenEnd = 13;              // signature, version, logical screen descriptor
inline constexpr std::size_t kImageDescriptorBytes = 10;   // with its separator
inline constexpr int kMaxGifSide = 65535;                  // sizes and positions are 16-bit

// 3 x 2^(n+1) bytes for the size code n in the low bits of a packed byte.
constexpr std::size_t ColorTableBytes(std::uint8_t packed) { return std::size_t{3} << ((packed & 0x07) + 1); }

// A file held whole in memory, as a Bytes.
struct SpanBytes {
  std::span<const std::uint8_t> data;
  bool Have(std::size_t count) const noexcept { return count <= data.size(); }
  std::uint8_t at(std::size_t i) const noexcept { return data[i]; }
};

template <class Bytes>
int ReadU16(Bytes& bytes, std::size_t at) {
  return bytes.at(at) | (bytes.at(at + 1) << 8);
}

// The logical screen's size; Have(kScreenEnd) first.
struct Screen {
  int width = 0;
  int height = 0;
  bool global_table = false;
  std::size_t table_bytes = 0;  // the global colour table, right after kScreenEnd
};
template <class Bytes>
Screen ReadScreen(Bytes& bytes) {
  const std::uint8_t packed = bytes.at(10);
  const bool table = (packed & 0x80) != 0;
  return {ReadU16(bytes, 6), ReadU16(bytes, 8), table, table ? ColorTableBytes(packed) : 0};
}

// The image descriptor whose separator stands at `at`; Have(at +
// kImageDescriptorBytes) first.
struct ImageDescriptor {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  std::size_t table_bytes = 0;  // its local colour table, right after it (0: none)
};
template <class Bytes>
ImageDescriptor ReadImageDescriptor(Bytes& bytes, std::size_t at) {
  const std::uint8_t packed = bytes.at(at + 9);
  return {ReadU16(bytes, at + 1), ReadU16(bytes, at + 3), ReadU16(bytes, at + 5), ReadU16(bytes, at + 7),
          (packed & 0x40) != 0, (packed & 0x80) != 0 ? ColorTableBytes(packed) : 0};
}

// A plain image at the origin that covers the whole logical screen.
constexpr bool CoversScreen(const ImageDescriptor& image, int screen_width, int screen_height) {
  return image.left == 0 && image.top == 0 && image.width > 0 && image.height > 0 && image.width >= screen_width &&
         image.height >= screen_height;
}

// What a graphic-control extension at `at` (its introducer) says, as far as
// its first sub-block holds it and the file has it.
struct GraphicControl {
  bool has_disposal = false;
  int disposal = 0;  // 0..7
  bool has_delay = false;
  int delay_cs = 0;  // hundredths of a second
  int transparent_index = -1;  // -1: none (flag clear, or the block too short)
};
template <class Bytes>
GraphicControl ReadGraphicControl(Bytes& bytes, std::size_t at) {
  GraphicControl gce;
  if (!bytes.Have(at + 3)) return gce;
  const std::size_t block_size = bytes.at(at + 2);
  if (block_size >= 1 && bytes.Have(at + 4)) {
    gce.has_disposal = true;
    gce.disposal = (bytes.at(at + 3) & 0x1C) >> 2;
  }
  if (block_size >= 3 && bytes.Have(at + 6)) {
    gce.has_delay = true;
    gce.delay_cs = ReadU16(bytes, at + 4);
  }
  if (block_size >= 4 && bytes.Have(at + 7) && (bytes.at(at + 3) & 0x01) != 0) gce.transparent_index = bytes.at(at + 6);
  return gce;
}

// The offset after the terminator of the sub-blocks whose first length byte
// is at `at`; empty when the data ends before a length byte.
template <class Bytes>
std::optional<std::size_t> SkipSubBlocks(Bytes& bytes, std::size_t at) {
  for (;;) {
    if (!bytes.Have(at + 1)) return std::nullopt;
    const std::size_t length = bytes.at(at);
    ++at;
    if (length == kBlockTerminator) return at;
    at += length;
  }
}

}  // namespace velmora::gif
