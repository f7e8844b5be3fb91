// GIF's variable-width LZW, encoded: indices into image data sub-blocks that
// the decoder (GifLzw.h) reads back exactly. Used to keep a composed frame
// compressed beyond the decoded-frame budget, as a frame of one image keeps
// the data its file holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::gif {

// The data sub-blocks (length bytes of at most 255, then a zero length) of
// `indices`, each below 2^min_code_size; min_code_size 2..8. A clear code
// starts the data and comes again whenever the table is full, one code early
// as giflib's encoder does, so that every decoder stays in step.
std::vector<std::uint8_t> EncodeLzwSubBlocks(std::span<const std::uint8_t> indices, int min_code_size);

}  // namespace velmora::gif
