// The inner loops of the raster work, one row at a time: the four raster
// operations between rows or with a constant, and the look-up of a picture's
// indices through per-index tables. Plain loops over 32-bit colours or bytes,
// written in blocks of a fixed length so the compiler turns them into vector
// code even at its cheapest vectorising level; the table look-ups are gathers
// and stay scalar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/Color.h"
#include "platform/base/Area.h"
#include "platform/base/Blocks.h"

namespace velmora {

// The raster operations of BitBlt, on every bit of a pixel value.
enum class RasterOp : std::uint8_t {
  Copy,   // D = S
  And,    // D = D AND S
  Erase,  // D = S AND (NOT D)
  Paint,  // D = D OR S
};

namespace pixels {

// Values keep to their domain (24 colour bits, a mono bit, or a byte that is
// 0x00 or 0xFF) under every operation: NOT D only ever meets an S that has
// no bits outside the domain.
template <RasterOp op, typename T>
constexpr T Apply(T dest, T source) noexcept {
  if constexpr (op == RasterOp::Copy) {
    return source;
  } else if constexpr (op == RasterOp::And) {
    return static_cast<T>(dest & source);
  } else if constexpr (op == RasterOp::Erase) {
    return static_cast<T>(source & ~dest);
  } else {
    return static_cast<T>(dest | source);
  }
}

// The same for a run-time operation (for single values and tables).
template <typename T>
constexpr T ApplyOp(RasterOp op, T dest, T source) noexcept {
  switch (op) {
    case RasterOp::Copy: return Apply<RasterOp::Copy, T>(dest, source);
    case RasterOp::And: return Apply<RasterOp::And, T>(dest, source);
    case RasterOp::Erase: return Apply<RasterOp::Erase, T>(dest, source);
    case RasterOp::Paint: break;
  }
  return Apply<RasterOp::Paint, T>(dest, source);
}

// Calls fn.template operator()<op>() for the run-time operation `op`, so each
// operation gets a loop of its own.
template <typename Fn>
void WithOp(RasterOp op, Fn&& fn) {
  switch (op) {
    case RasterOp::Copy: fn.template operator()<RasterOp::Copy>(); return;
    case RasterOp::And: fn.template operator()<RasterOp::And>(); return;
    case RasterOp::Erase: fn.template operator()<RasterOp::Erase>(); return;
    case RasterOp::Paint: fn.template operator()<RasterOp::Paint>(); return;
  }
}

// dest[i] = op(dest[i], convert(source[i])).
template <RasterOp op, typename D, typename S, typename Convert>
inline void CombineRow(D* __restrict dest, const S* __restrict source, std::size_t count, Convert convert) {
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    for (std::size_t k = 0; k < kBlock; ++k) dest[i + k] = Apply<op, D>(dest[i + k], convert(source[i + k]));
  }
  for (; i < count; ++i) dest[i] = Apply<op, D>(dest[i], convert(source[i]));
}

// dest[i] = op(dest[i], value).
template <RasterOp op, typename D>
inline void CombineRowWith(D* __restrict dest, D value, std::size_t count) {
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    for (std::size_t k = 0; k < kBlock; ++k) dest[i + k] = Apply<op, D>(dest[i + k], value);
  }
  for (; i < count; ++i) dest[i] = Apply<op, D>(dest[i], value);
}

// dest[i] = (dest[i] AND keep) OR set: what an overlay does where it has no
// picture pixel.
template <typename D>
inline void KeepSetRow(D* __restrict dest, D keep, D set, std::size_t count) {
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    for (std::size_t k = 0; k < kBlock; ++k) dest[i + k] = static_cast<D>((dest[i + k] & keep) | set);
  }
  for (; i < count; ++i) dest[i] = static_cast<D>((dest[i] & keep) | set);
}

template <typename D>
inline void FillRow(D* __restrict dest, D value, std::size_t count) {
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    for (std::size_t k = 0; k < kBlock; ++k) dest[i + k] = value;
  }
  for (; i < count; ++i) dest[i] = value;
}

// Keeps the compiler from packing the scalar results of table look-ups into
// vectors lane by lane (through the stack, much slower than plain stores):
// the value is opaque to it, but stays in its register.
template <typename T>
inline void KeepScalar(T& value) noexcept {
  asm("" : "+r"(value));
}

// Eight indices at a time, read as one 64-bit word.
inline std::uint64_t EightIndices(const std::uint8_t* index) noexcept {
  std::uint64_t eight;
  std::memcpy(&eight, index, sizeof eight);
  return eight;  // little-endian: index[k] is byte k
}

// dest[i] = set[index[i]]: a picture row through a table of 32-bit values,
// each narrowed to the destination's type (a bi-level colour's low byte is
// its byte form).
template <typename D>
inline void LookUpRow(D* __restrict dest, const std::uint8_t* __restrict index, const std::uint32_t* __restrict set,
                      std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint64_t eight = EightIndices(index + i);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      D value = static_cast<D>(set[(eight >> (8 * k)) & 0xFF]);
      KeepScalar(value);
      dest[i + k] = value;
    }
  }
  for (; i < count; ++i) dest[i] = static_cast<D>(set[index[i]]);
}

// dest[i] = (dest[i] AND keep[index[i]]) OR set[index[i]]; with kSkipKept,
// eight pixels that all have the index `kept` are passed over, neither read
// nor written.
template <typename D, bool kSkipKept>
inline void KeepSetLookUpRows(D* __restrict dest, const std::uint8_t* __restrict index,
                              const std::uint32_t* __restrict keep, const std::uint32_t* __restrict set,
                              std::size_t count, std::uint8_t kept) {
  const std::uint64_t all_kept = 0x0101010101010101ull * kept;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint64_t eight = EightIndices(index + i);
    if constexpr (kSkipKept) {
      if (eight == all_kept) continue;
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const auto at = static_cast<std::size_t>((eight >> (8 * k)) & 0xFF);
      D value = static_cast<D>((dest[i + k] & keep[at]) | set[at]);
      KeepScalar(value);
      dest[i + k] = value;
    }
  }
  for (; i < count; ++i) dest[i] = static_cast<D>((dest[i] & keep[index[i]]) | set[index[i]]);
}

// dest[i] = (dest[i] AND keep[index[i]]) OR set[index[i]].
template <typename D>
inline void KeepSetLookUpRow(D* __restrict dest, const std::uint8_t* __restrict index,
                             const std::uint32_t* __restrict keep, const std::uint32_t* __restrict set,
                             std::size_t count) {
  KeepSetLookUpRows<D, false>(dest, index, keep, set, count, 0);
}

// An index below `bound` whose entries leave a pixel of the domain `full`
// as it is (keep all of it, set nothing), as a picture's transparent index
// is in the display's tables after the AND with the mask; -1 when none is.
inline int KeepingIndex(const std::uint32_t* keep, const std::uint32_t* set, int bound, std::uint32_t full) noexcept {
  for (int i = 0; i < bound; ++i) {
    if ((keep[i] & full) == full && set[i] == 0) return i;
  }
  return -1;
}

// KeepSetLookUpRow for tables under which `kept` leaves a pixel as it is:
// eight pixels that all have that index are skipped, neither read nor
// written (the transparent parts of a frame drawn over the display).
template <typename D>
inline void KeepSetLookUpRowSkipping(D* __restrict dest, const std::uint8_t* __restrict index,
                                     const std::uint32_t* __restrict keep, const std::uint32_t* __restrict set,
                                     std::size_t count, std::uint8_t kept) {
  KeepSetLookUpRows<D, true>(dest, index, keep, set, count, kept);
}

// A bi-level byte (0x00 or 0xFF) as a colour, and back.
constexpr Color WidenBilevel(std::uint8_t value) noexcept { return Color{value} * 0x010101u; }
constexpr std::uint8_t NarrowBilevel(Color value) noexcept { return static_cast<std::uint8_t>(value); }
constexpr bool IsBilevel(Color value) noexcept { return value == kBlack || value == kWhite; }

}  // namespace pixels
}  // namespace velmora
