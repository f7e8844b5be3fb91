// Finding the loop count: a walk over the blocks after the header, skipping
// images and other extensions by their sub-block chains.
#include "control/LoopCount.h"

#include <cstring>

#include "frames/GifStructure.h"

namespace velmora {
namespace {

// Offset after the chain of sub-blocks that starts at `at`; 0 when the data
// ends first.
std::size_t SkipSubBlocks(std::span<const std::uint8_t> data, std::size_t at) noexcept {
  while (at < data.size()) {
    const std::size_t length = data[at];
    if (length == 0) return at + 1;
    at += 1 + length;
  }
  return 0;
}

}  // namespace

std::optional<std::int32_t> FindLoopCount(std::span<const std::uint8_t> data) noexcept {
  std::size_t at = frames::HeaderBlockLength(data);
  if (at < 13) return std::nullopt;
  while (at < data.size()) {
    const std::uint8_t introducer = data[at];
    if (introducer == 0x21 && at + 1 < data.size()) {
      const std::uint8_t label = data[at + 1];
      std::size_t chain = at + 2;
      if (label == 0xFF && chain + 12 <= data.size() && data[chain] == 11) {
        const std::uint8_t* id = &data[chain + 1];
        const bool looping = std::memcmp(id, "NETSCAPE2.0", 11) == 0 || std::memcmp(id, "ANIMEXTS1.0", 11) == 0;
        const std::size_t sub = chain + 12;
        if (looping && sub + 3 < data.size() && data[sub] >= 3 && data[sub + 1] == 1) {
          return static_cast<std::int32_t>(data[sub + 2] | (data[sub + 3] << 8));
        }
        chain = sub;
      }
      at = SkipSubBlocks(data, chain);
      if (at == 0) return std::nullopt;
    } else if (introducer == 0x2C && at + 10 <= data.size()) {
      const std::uint8_t packed = data[at + 9];
      std::size_t next = at + 10;
      if (packed & 0x80) next += 3u * (1u << ((packed & 0x07) + 1));
      next += 1;  // LZW minimum code size
      at = next < data.size() ? SkipSubBlocks(data, next) : 0;
      if (at == 0) return std::nullopt;
    } else {
      return std::nullopt;  // the trailer, or a break in the structure
    }
  }
  return std::nullopt;
}

}  // namespace velmora
