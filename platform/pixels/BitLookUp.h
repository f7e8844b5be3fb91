// Look-ups of picture indices through tables whose every entry is 0 or one
// value (the masks' tables): the table becomes 256 bits, and a row is looked
// up 16 or 32 indices at a time with byte shuffles where the processor has
// them. Internal to the bitmap code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::pixels {

// Bit i of the table: entry i is not 0.
struct BitTable {
  alignas(32) std::uint8_t bytes[32];
};

// The table's first `bound` entries (a multiple of 8; the rest count as 0)
// as bits. False when some entry is neither 0 nor `full`.
bool MakeBitTable(const std::uint32_t* table, int bound, std::uint32_t full, BitTable& bits) noexcept;

// dest[i] = set bit of index[i] ? one : 0.
void LookUpBitsRow(std::uint8_t* dest, const std::uint8_t* index, const BitTable& set, std::uint8_t one,
                   std::size_t count) noexcept;
// dest[i] = (keep bit ? dest[i] : 0) | (set bit ? one : 0).
void KeepSetBitsRow(std::uint8_t* dest, const std::uint8_t* index, const BitTable& keep, const BitTable& set,
                    std::uint8_t one, std::size_t count) noexcept;

// Which loops the look-ups use: the best the processor has unless a test
// asks for another. Returns false (and changes nothing) when the processor
// lacks it.
enum class BitKernels { Portable, Ssse3, Avx2 };
bool UseBitKernels(BitKernels kernels) noexcept;

}  // namespace velmora::pixels
