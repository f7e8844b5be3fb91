// GIF's variable-width LZW, fast enough to encode tens of megapixels of noise
// in a fraction of a second: the string table is an open-addressing hash with
// a generation stamp per entry, so a clear code costs nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::bench {

// The LZW data of an image (before it is cut into sub-blocks): a clear code
// first, a clear code whenever the table is full (one code early, as giflib's
// own encoder does), end-of-information last. Indices must be below
// 2^min_code_size; min_code_size is 2..8.
std::vector<std::uint8_t> EncodeLzw(std::span<const std::uint8_t> indices, int min_code_size);

}  // namespace velmora::bench
