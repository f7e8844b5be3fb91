// Test and benchmark helper: GIF's variable-width LZW encoder, the one both
// the tests' GIF builder and the benchmarks' generated corpus use. Fast
// enough to encode tens of megapixels of noise in a fraction of a second:
// the string table is an open-addressing hash with a generation stamp per
// entry, so a clear code costs nothing.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace velmora::test {
namespace lzw_encoder {

inline constexpr std::uint32_t kMaxCode = 4095;  // codes are at most 12 bits
inline constexpr int kTableBits = 14;             // 16384 slots for at most 4096 strings
inline constexpr std::uint32_t kTableMask = (1u << kTableBits) - 1;

struct Slot {
  std::uint32_t key = 0;    // prefix code << 8 | next index
  std::uint32_t stamp = 0;  // the table generation that wrote it; 0 = never
  std::uint16_t code = 0;
};

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Put(std::uint32_t code, int width) {
    buffer_ |= std::uint64_t{code} << count_;
    count_ += width;
    while (count_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(buffer_ & 0xFF));
      buffer_ >>= 8;
      count_ -= 8;
    }
  }
  void Flush() {
    if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(buffer_ & 0xFF));
    buffer_ = 0;
    count_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t buffer_ = 0;
  int count_ = 0;
};

}  // namespace lzw_encoder

// The LZW data of an image (before it is cut into sub-blocks): a clear code
// first, a clear code whenever the table is full (one code early, as giflib's
// own encoder does), end-of-information last. Indices must be below
// 2^min_code_size; min_code_size is 2..8.
inline std::vector<std::uint8_t> LzwEncode(std::span<const std::uint8_t> indices, int min_code_size) {
  if (min_code_size < 2 || min_code_size > 8) throw std::invalid_argument("LZW minimum code size must be 2..8");
  const std::uint32_t clear_code = 1u << min_code_size;
  const std::uint32_t end_code = clear_code + 1;

  std::vector<std::uint8_t> out;
  out.reserve(indices.size() + indices.size() / 2 + 16);  // noise grows by about a half
  lzw_encoder::BitWriter bits(out);
  std::vector<lzw_encoder::Slot> table(std::size_t{1} << lzw_encoder::kTableBits);
  std::uint32_t stamp = 1;
  int code_width = min_code_size + 1;
  std::uint32_t next_code = end_code + 1;

  // As giflib's encoder does: the width grows right after a code is written,
  // once the next code to be assigned no longer fits, so the end code too is
  // written at the width the decoder expects.
  const auto emit = [&](std::uint32_t code) {
    bits.Put(code, code_width);
    if (next_code >= (1u << code_width) && code_width < 12) ++code_width;
  };

  emit(clear_code);
  if (!indices.empty()) {
    std::uint32_t prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
      const std::uint32_t value = indices[i];
      const std::uint32_t key = (prefix << 8) | value;
      std::uint32_t at = (key * 2654435761u) >> (32 - lzw_encoder::kTableBits);
      bool found = false;
      while (table[at].stamp == stamp) {
        if (table[at].key == key) {
          found = true;
          break;
        }
        at = (at + 1) & lzw_encoder::kTableMask;
      }
      if (found) {
        prefix = table[at].code;
        continue;
      }
      emit(prefix);
      if (next_code >= lzw_encoder::kMaxCode) {
        emit(clear_code);
        ++stamp;
        code_width = min_code_size + 1;
        next_code = end_code + 1;
      } else {
        table[at] = lzw_encoder::Slot{key, stamp, static_cast<std::uint16_t>(next_code)};
        ++next_code;
      }
      prefix = value;
    }
    emit(prefix);
  }
  emit(end_code);
  bits.Flush();
  return out;
}

}  // namespace velmora::test
