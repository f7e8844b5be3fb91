// The display fold's look-ups of picture indices through colour tables, 64
// pixels at a time, where the processor has byte permutes over whole 512-bit
// registers (AVX-512 VBMI): each of a colour's three bytes is looked up in a
// 256-byte plane of the table, and the three are interleaved into colours.
// The scalar loops of PixelRows.h do a load and a store a pixel, which is
// what bounds a fold of a picture's rows into a display; these do a few
// instructions per 64 pixels. Chosen once; without the instructions (or for
// tables they cannot take) the callers use the scalar loops. Internal to the
// bitmap code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Color.h"

namespace velmora::pixels {

// A pair of tables, pixel = (pixel AND keep[index]) OR set[index], split
// into byte planes. Entries at and beyond the bound are 0 (never looked up).
struct WideColorTables {
  alignas(64) std::uint8_t planes[3][256];  // byte p of set[i]
  // Bit 7: keep[i] keeps the whole pixel and set[i] is 0 (the pixel stays
  // as it is); bit 6: keep[i] keeps the whole pixel.
  alignas(64) std::uint8_t flags[256];
  int bound = 0;       // 8 .. 256
  bool keeps = false;  // some keep entry is not 0
};

// The tables below `bound` (a multiple of 8, at most 256) as planes, with
// no keep table (null) or one. False when the wide loops cannot take them
// (nothing is made): the processor lacks the instructions, a set entry has
// bits beyond the 24 colour bits, or a keep entry is neither 0 nor every
// colour bit.
bool MakeWideColorTables(const std::uint32_t* keep, const std::uint32_t* set, int bound,
                         WideColorTables& tables) noexcept;

// dest[i] = (dest[i] AND keep[index[i]]) OR set[index[i]] with the tables
// MakeWideColorTables made, for `rows` rows of `count` pixels (rows lie
// `dest_stride` pixels and `index_stride` indices apart); pixels the tables
// leave as they are are not written. Every index is below the tables' bound.
void LookUpWideRows(Color* dest, std::size_t dest_stride, const std::uint8_t* index, std::size_t index_stride,
                    std::size_t count, int rows, const WideColorTables& tables) noexcept;

// Whether the wide loops run: on when the processor has them, unless a test
// turned them off. Returns false (and changes nothing) when asked to turn
// them on without the instructions.
bool UseWideLookUps(bool on) noexcept;

}  // namespace velmora::pixels
