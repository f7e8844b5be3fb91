// Loops in blocks of a fixed length, which the compiler turns into vector
// code even at its cheapest vectorising level: the block length, and the
// running maxima the decoder and the raster engine both take of index rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::pixels {

inline constexpr std::size_t kBlock = 32;

// columns[k] = the largest of columns[k] and every row[j] with j % kBlock == k.
inline void ColumnMaxima(std::uint8_t* __restrict columns, const std::uint8_t* __restrict row, std::size_t count) {
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    for (std::size_t k = 0; k < kBlock; ++k) columns[k] = columns[k] > row[i + k] ? columns[k] : row[i + k];
  }
  for (std::size_t k = 0; i < count; ++i, ++k) columns[k] = columns[k] > row[i] ? columns[k] : row[i];
}

}  // namespace velmora::pixels
