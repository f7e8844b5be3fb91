// Test helper: writes GIF bytes in code, so tests build the exact files they
// need (screen, colour tables, extensions, real LZW image data, raw bytes,
// truncation) instead of shipping binary samples. TempFolder.h gives the
// self-removing folder to write them into.
//
//   auto bytes = GifBuilder(8, 8)
//                    .GlobalPalette({{0, 0, 0}, {255, 255, 255}})
//                    .Gce({.delay_cs = 10, .disposal = 2, .transparent = 1})
//                    .Image({.left = 2, .top = 3, .width = 4, .height = 4, .indices = Fill(16, 1)})
//                    .Trailer()
//                    .Bytes();
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/support/LzwEncode.h"
#include "tests/support/TempFolder.h"

namespace velmora::test {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The colour-table size code of a table of `entries` colours (the smallest
// n with 2^(n+1) >= entries).
inline int ColorTableSizeCode(std::size_t entries) {
  int code = 0;
  while ((std::size_t{2} << code) < entries && code < 7) ++code;
  return code;
}

// The bits per index an image needs for a table of `entries` colours, at
// least 2 (the smallest LZW minimum code size GIF allows).
inline int MinCodeSizeFor(std::size_t entries) { return std::max(2, ColorTableSizeCode(entries) + 1); }

// Data sub-blocks of at most 255 bytes, then the 00 terminator. The first
// blocks may be given their own sizes (1..255 each).
inline Bytes SubBlocks(std::span<const std::uint8_t> data, std::size_t block_size = 255,
                       std::span<const std::size_t> first_sizes = {}) {
  Bytes out;
  std::size_t at = 0;
  for (std::size_t block = 0; at < data.size(); ++block) {
    const std::size_t wanted = block < first_sizes.size() ? first_sizes[block] : block_size;
    const std::size_t n = std::min(std::clamp<std::size_t>(wanted, 1, 255), data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  out.push_back(0);
  return out;
}

// Rows in the order an interlaced image stores them (passes 8/0, 8/4, 4/2, 2/1).
inline std::vector<int> InterlacedRowOrder(int height) {
  std::vector<int> order;
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
  }
  return order;
}

// `count` copies of one index.
inline Bytes Fill(std::size_t count, std::uint8_t index) { return Bytes(count, index); }

// Every pixel a different index pattern: index (x + y * width) mod `modulo`.
inline Bytes Ramp(int width, int height, int modulo) {
  Bytes out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i % static_cast<std::size_t>(modulo));
  return out;
}

// A palette of `entries` distinct colours (entry i = (i, 255 - i, i * 7)).
inline std::vector<Rgb> DistinctPalette(std::size_t entries) {
  std::vector<Rgb> colors;
  for (std::size_t i = 0; i < entries; ++i) {
    colors.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                      static_cast<std::uint8_t>(i * 7)});
  }
  return colors;
}

struct GceSpec {
  int delay_cs = 0;       // hundredths of a second, 0..65535
  int disposal = 0;       // 0..7
  int transparent = -1;   // the transparent index, -1 = flag clear
  bool user_input = false;
  int block_size = 4;     // what the size byte says (4 in a well-formed file)
};

struct ImageSpec {
  int left = 0;
  int top = 0;
  int width = 1;
  int height = 1;
  Bytes indices{};                  // width x height, rows top to bottom (display order)
  std::vector<Rgb> local_palette{}; // empty = no local colour table
  bool interlaced = false;
  int min_code_size = 0;            // 0 = from the colour table (at least 2)
  std::optional<Bytes> raw_data{};  // replaces the LZW data (before sub-blocking)
  std::size_t sub_block_size = 255;
  std::vector<std::size_t> sub_block_sizes{};  // sizes of the first sub-blocks, then sub_block_size
};

class GifBuilder {
 public:
  GifBuilder(int width, int height, std::string_view version = "89a") : width_(width), height_(height) {
    version_.assign(version.begin(), version.end());
  }

  // The global colour table, padded with black to a power of two (at least 2).
  GifBuilder& GlobalPalette(std::vector<Rgb> colors) {
    global_ = std::move(colors);
    has_global_ = true;
    return *this;
  }
  GifBuilder& Background(int index) {
    background_ = static_cast<std::uint8_t>(index);
    return *this;
  }
  GifBuilder& AspectRatio(int value) {
    aspect_ = static_cast<std::uint8_t>(value);
    return *this;
  }
  // Overrides the packed byte of the logical screen (for hostile files); the
  // global table bytes written stay those of GlobalPalette, if any.
  GifBuilder& ScreenPacked(std::uint8_t packed) {
    packed_override_ = packed;
    return *this;
  }

  // NETSCAPE2.0 looping block; 0 loops = forever.
  GifBuilder& Netscape(int loops = 0) {
    const std::vector<std::uint8_t> data = {1, static_cast<std::uint8_t>(loops & 0xFF), static_cast<std::uint8_t>(loops >> 8)};
    return Application("NETSCAPE", "2.0", data);
  }
  GifBuilder& Application(std::string_view identifier8, std::string_view auth3, std::span<const std::uint8_t> data) {
    Put({0x21, 0xFF, 11});
    std::string id(identifier8);
    id.resize(8, ' ');
    std::string auth(auth3);
    auth.resize(3, ' ');
    for (char c : id) Put(static_cast<std::uint8_t>(c));
    for (char c : auth) Put(static_cast<std::uint8_t>(c));
    Put(SubBlocks(data));
    return *this;
  }
  GifBuilder& Comment(std::string_view text) {
    Put({0x21, 0xFE});
    Put(SubBlocks(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    return *this;
  }
  GifBuilder& CommentBytes(std::span<const std::uint8_t> data) {
    Put({0x21, 0xFE});
    Put(SubBlocks(data));
    return *this;
  }
  // A plain-text extension (12-byte header block, then text sub-blocks).
  GifBuilder& PlainText(std::string_view text) {
    Put({0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0});
    Put(SubBlocks(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    return *this;
  }

  GifBuilder& Gce(const GceSpec& gce) {
    const bool has_transparent = gce.transparent >= 0;
    const std::uint8_t packed = static_cast<std::uint8_t>(((gce.disposal & 7) << 2) | (gce.user_input ? 2 : 0) |
                                                          (has_transparent ? 1 : 0));
    Put({0x21, 0xF9, static_cast<std::uint8_t>(gce.block_size), packed});
    PutU16(gce.delay_cs);
    Put(static_cast<std::uint8_t>(has_transparent ? gce.transparent : 0));
    Put(0);
    return *this;
  }

  GifBuilder& Image(const ImageSpec& image) {
    Put(0x2C);
    PutU16(image.left);
    PutU16(image.top);
    PutU16(image.width);
    PutU16(image.height);
    std::uint8_t packed = image.interlaced ? 0x40 : 0;
    int table_entries = has_global_ ? static_cast<int>(PaddedSize(global_.size())) : 256;
    if (!image.local_palette.empty()) {
      packed |= static_cast<std::uint8_t>(0x80 | ColorTableSizeCode(image.local_palette.size()));
      table_entries = static_cast<int>(PaddedSize(image.local_palette.size()));
    }
    Put(packed);
    if (!image.local_palette.empty()) PutTable(image.local_palette);

    const int min_code_size = image.min_code_size > 0 ? image.min_code_size
                                                       : MinCodeSizeFor(static_cast<std::size_t>(table_entries));
    Put(static_cast<std::uint8_t>(min_code_size));
    std::vector<std::uint8_t> data;
    if (image.raw_data) {
      data = *image.raw_data;
    } else {
      data = LzwEncode(StoredOrder(image), min_code_size);
    }
    Put(SubBlocks(data, image.sub_block_size, image.sub_block_sizes));
    return *this;
  }

  // Any bytes, as they stand.
  GifBuilder& Raw(std::span<const std::uint8_t> bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  GifBuilder& Raw(std::initializer_list<std::uint8_t> bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  GifBuilder& Trailer() {
    Put(0x3B);
    return *this;
  }
  // Keeps only the first `length` bytes of the whole file (header included).
  GifBuilder& TruncateTo(std::size_t length) {
    truncate_to_ = length;
    return *this;
  }
  // Drops the last `count` bytes of the whole file.
  GifBuilder& DropLast(std::size_t count) {
    const std::size_t n = Size();
    truncate_to_ = count >= n ? 0 : n - count;
    return *this;
  }

  // The header block: signature, version, logical screen, global table.
  std::vector<std::uint8_t> Header() const {
    std::vector<std::uint8_t> out = {'G', 'I', 'F'};
    for (char c : version_) out.push_back(static_cast<std::uint8_t>(c));  // (an insert here trips a false GCC 12 -O2 warning)
    out.push_back(static_cast<std::uint8_t>(width_ & 0xFF));
    out.push_back(static_cast<std::uint8_t>((width_ >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(height_ & 0xFF));
    out.push_back(static_cast<std::uint8_t>((height_ >> 8) & 0xFF));
    std::uint8_t packed = 0;
    if (has_global_) packed = static_cast<std::uint8_t>(0x80 | 0x70 | ColorTableSizeCode(global_.size()));
    if (packed_override_) packed = *packed_override_;
    out.push_back(packed);
    out.push_back(background_);
    out.push_back(aspect_);
    if (has_global_) AppendTable(out, global_);
    return out;
  }

  // Bytes written so far, header included: an offset for the next block.
  std::size_t Size() const { return Header().size() + body_.size(); }

  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out = Header();
    out.insert(out.end(), body_.begin(), body_.end());
    if (truncate_to_ && *truncate_to_ < out.size()) out.resize(*truncate_to_);
    return out;
  }

  // Writes the file and returns its path.
  std::filesystem::path WriteTo(const std::filesystem::path& path) const {
    const std::vector<std::uint8_t> bytes = Bytes();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
    return path;
  }

 private:
  static std::size_t PaddedSize(std::size_t entries) { return std::size_t{2} << ColorTableSizeCode(entries); }

  static void AppendTable(std::vector<std::uint8_t>& out, const std::vector<Rgb>& colors) {
    const std::size_t padded = PaddedSize(colors.size());
    for (std::size_t i = 0; i < padded; ++i) {
      const Rgb c = i < colors.size() ? colors[i] : Rgb{};
      out.push_back(c.r);
      out.push_back(c.g);
      out.push_back(c.b);
    }
  }
  void PutTable(const std::vector<Rgb>& colors) { AppendTable(body_, colors); }

  static std::vector<std::uint8_t> StoredOrder(const ImageSpec& image) {
    if (!image.interlaced) return image.indices;
    std::vector<std::uint8_t> stored;
    stored.reserve(image.indices.size());
    const std::size_t width = static_cast<std::size_t>(std::max(0, image.width));
    for (int y : InterlacedRowOrder(image.height)) {
      const std::size_t at = static_cast<std::size_t>(y) * width;
      if (at + width > image.indices.size()) break;
      stored.insert(stored.end(), image.indices.begin() + static_cast<std::ptrdiff_t>(at),
                    image.indices.begin() + static_cast<std::ptrdiff_t>(at + width));
    }
    return stored;
  }

  void Put(std::uint8_t byte) { body_.push_back(byte); }
  void Put(std::initializer_list<std::uint8_t> bytes) { body_.insert(body_.end(), bytes.begin(), bytes.end()); }
  void Put(const std::vector<std::uint8_t>& bytes) { body_.insert(body_.end(), bytes.begin(), bytes.end()); }
  void PutU16(int value) {
    body_.push_back(static_cast<std::uint8_t>(value & 0xFF));
    body_.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  }

  int width_;
  int height_;
  std::string version_;
  bool has_global_ = false;
  std::vector<Rgb> global_;
  std::uint8_t background_ = 0;
  std::uint8_t aspect_ = 0;
  std::optional<std::uint8_t> packed_override_;
  std::vector<std::uint8_t> body_;
  std::optional<std::size_t> truncate_to_;
};

}  // namespace velmora::test
