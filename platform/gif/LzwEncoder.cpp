// The LZW encoder: an open-addressed table of (prefix code, index) pairs,
// cleared whenever it fills; the code stream is packed and cut into
// sub-blocks as it is written.
#include "platform/gif/LzwEncoder.h"

#include <algorithm>
#include <cstddef>

namespace velmora::gif {
namespace {

constexpr std::uint32_t kMaxCodes = 4096;
// Fewer than 4096 entries are ever held, so at least half the slots stay empty and a probe always
// ends.
constexpr std::size_t kTableSize = 8192;  // a power of two, twice the codes

class SubBlockWriter {
 public:
  explicit SubBlockWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // Packs codes lowest bit first. Fewer than 8 bits stay behind between calls, so a 12-bit code
  // always fits.
  void Code(std::uint32_t code, int width) {
    bits_ |= std::uint64_t{code} << count_;
    count_ += width;
    while (count_ >= 8) {
      Byte(static_cast<std::uint8_t>(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }

  // Call once, after the last code: pads the last byte with zero bits, fills in the open block's
  // length and adds the terminating zero length.
  void Finish() {
    if (count_ > 0) Byte(static_cast<std::uint8_t>(bits_ & 0xFF));
    if (block_at_ != kNoBlock) out_[block_at_] = static_cast<std::uint8_t>(out_.size() - block_at_ - 1);
    out_.push_back(0);
  }

 private:
  static constexpr std::size_t kNoBlock = static_cast<std::size_t>(-1);

  void Byte(std::uint8_t byte) {
    if (block_at_ == kNoBlock || out_.size() - block_at_ - 1 == 255) {
      if (block_at_ != kNoBlock) out_[block_at_] = 255;
      block_at_ = out_.size();
      out_.push_back(0);  // its length, set when the block is closed
    }
    out_.push_back(byte);
  }

  std::vector<std::uint8_t>& out_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
  // An index rather than a pointer, since out_ may reallocate as it grows.
  std::size_t block_at_ = kNoBlock;
};

}  // namespace

std::vector<std::uint8_t> EncodeLzwSubBlocks(std::span<const std::uint8_t> indices, int min_code_size) {
  const std::uint32_t clear_code = 1u << min_code_size;
  const std::uint32_t end_code = clear_code + 1;
  std::vector<std::uint8_t> out;
  out.reserve(indices.size() / 2 + 16);
  SubBlockWriter writer(out);

  // key = prefix << 8 | index, + 1 so that 0 marks an empty entry.
  std::vector<std::uint32_t> keys(kTableSize, 0);
  std::vector<std::uint16_t> codes(kTableSize, 0);
  int width = min_code_size + 1;
  std::uint32_t next_code = end_code + 1;
  const auto reset = [&] {
    std::fill(keys.begin(), keys.end(), 0u);
    width = min_code_size + 1;
    next_code = end_code + 1;
  };

  writer.Code(clear_code, width);
  // With no indices only the clear and end codes go out: for min_code_size 2, 4 and 5 in 3 bits
  // each make the bytes 1, 44, 0.
  if (!indices.empty()) {
    std::uint32_t prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
      const std::uint32_t value = indices[i];
      const std::uint32_t key = ((prefix << 8) | value) + 1;
      std::size_t slot = (key * 2654435761u) & (kTableSize - 1);
      while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) & (kTableSize - 1);
      if (keys[slot] == key) {
        prefix = codes[slot];
        continue;
      }
      writer.Code(prefix, width);
      // The pair that missed is not stored here, so 4094 is the highest code assigned.
      if (next_code >= kMaxCodes - 1) {
        writer.Code(clear_code, width);
        reset();
      } else {
        keys[slot] = key;
        codes[slot] = static_cast<std::uint16_t>(next_code++);
        // The decoder adds each entry one code later, hence > and not >=: at width 3, assigning
        // code 7 keeps 3 bits, assigning 8 moves to 4.
        if (next_code > (1u << width) && width < 12) ++width;
      }
      // The index that broke the match is not yet written, so it starts the next string.
      prefix = value;
    }
    writer.Code(prefix, width);
  }
  writer.Code(end_code, width);
  writer.Finish();
  return out;
}

}  // namespace velmora::gif
