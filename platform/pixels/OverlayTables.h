// The per-index tables of a bitmap's overlay, and the view Bitmap's code
// works through. Internal to Bitmap.cpp and BitmapCombine.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/pixels/Bitmap.h"

namespace velmora {

struct OverlayTables {
  // pixel = (base AND keep[index]) OR set[index]; the fill entries where the
  // picture has no pixel. Values are colours, or 0 / 1 on a mono bitmap.
  // The small fields come first, beside the set table's first entries: most
  // combines read the flag and the fills and no more than a few dozen
  // entries, and a step meets these tables cold.
  std::uint32_t keep_fill = 0;
  std::uint32_t set_fill = 0;
  // Every keep entry and keep_fill are 0: the base under the overlay does
  // not matter (keep is then left unwritten).
  bool keeps_nothing = true;
  alignas(16) std::array<std::uint32_t, 256> set;  // vector-aligned, as at the start
  std::array<std::uint32_t, 256> keep;
};

// Tables from the thread's pool (none of them initialised).
OverlayTablesPtr AcquireOverlayTables();

struct OverlayTableView {
  const std::uint32_t* keep;  // nullptr: keeps nothing
  const std::uint32_t* set;
  std::uint32_t keep_fill;
  std::uint32_t set_fill;
};

namespace overlay_rows {

template <typename D>
inline void FillWithView(D* out, const OverlayTableView& view, int count) {
  if (count <= 0) return;
  if (view.keep) {
    pixels::KeepSetRow<D>(out, static_cast<D>(view.keep_fill), static_cast<D>(view.set_fill),
                          static_cast<std::size_t>(count));
  } else {
    pixels::FillRow<D>(out, static_cast<D>(view.set_fill), static_cast<std::size_t>(count));
  }
}

// Applies an overlay to the columns [begin, end) of bitmap row y, which lie
// inside its rectangle; out[0] is column `begin` and holds the base values.
template <typename D>
inline void ApplyOverlayRow(const DecodedPicture& picture, int origin_x, int origin_y,
                            const OverlayTableView& view, int y, int begin, int end, D* out) {
  const std::int64_t picture_y = std::int64_t{y} - origin_y;
  std::int64_t inside_begin = begin;
  std::int64_t inside_end = begin;  // columns [inside_begin, inside_end) have picture pixels
  if (picture_y >= 0 && picture_y < picture.height() && picture.row_present(static_cast<int>(picture_y))) {
    inside_begin = std::clamp<std::int64_t>(origin_x, begin, end);
    inside_end = std::clamp<std::int64_t>(std::int64_t{origin_x} + picture.width(), inside_begin, end);
  }
  if (inside_begin >= inside_end) {
    FillWithView(out, view, end - begin);
    return;
  }
  FillWithView(out, view, static_cast<int>(inside_begin - begin));
  const std::uint8_t* index = picture.row(static_cast<int>(picture_y)).data() + (inside_begin - origin_x);
  D* at = out + (inside_begin - begin);
  const auto count = static_cast<std::size_t>(inside_end - inside_begin);
  if (view.keep) {
    pixels::KeepSetLookUpRow<D>(at, index, view.keep, view.set, count);
  } else {
    pixels::LookUpRow<D>(at, index, view.set, count);
  }
  FillWithView(out + (inside_end - begin), view, static_cast<int>(end - inside_end));
}

}  // namespace overlay_rows

// What the raster code needs to know of a picture: its index facts (kept
// by the picture, or for a compressed one by the thread's RasterCache).
struct PictureFacts {
  bool complete;    // every row decoded
  int index_bound;  // every index is below this; a multiple of 8, 8 .. 256
};
PictureFacts FactsOf(const DecodedPicture& picture);

// Table entries at and beyond a picture's index bound are never looked up,
// so table work stops there; blocks of 8 keep the loops vector code.

// out[i] = fn(in[i]) and out[i] = fn(out[i], in[i]), for two tables that are
// not one another.
template <typename Fn>
inline void TableMap(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound, Fn fn) {
  for (int block = 0; block < bound; block += 8) {
    for (int k = 0; k < 8; ++k) out[block + k] = fn(in[block + k]);
  }
}
template <typename Fn>
inline void TableZip(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound, Fn fn) {
  for (int block = 0; block < bound; block += 8) {
    for (int k = 0; k < 8; ++k) out[block + k] = fn(out[block + k], in[block + k]);
  }
}
inline void TableFill(std::uint32_t* __restrict out, std::uint32_t value, int bound) {
  for (int block = 0; block < bound; block += 8) {
    for (int k = 0; k < 8; ++k) out[block + k] = value;
  }
}

// The loops above for the tables a combine works on, out of line in two
// builds: the x86-64 baseline's and, where the processor has it, AVX2's,
// which does a block of 8 entries in one vector. Chosen once (the first
// call asks the processor; see OverlayTables.cpp).
namespace table_loops {

struct Loops {
  // out = in; out = (in == key); out = in ? one : zero
  void (*copy)(std::uint32_t*, const std::uint32_t*, int) noexcept;
  void (*to_mono)(std::uint32_t*, const std::uint32_t*, int, std::uint32_t key) noexcept;
  void (*to_color)(std::uint32_t*, const std::uint32_t*, int, std::uint32_t one, std::uint32_t zero) noexcept;
  // out = out AND in; out OR in; in AND NOT out
  void (*and_with)(std::uint32_t*, const std::uint32_t*, int) noexcept;
  void (*or_with)(std::uint32_t*, const std::uint32_t*, int) noexcept;
  void (*erase_with)(std::uint32_t*, const std::uint32_t*, int) noexcept;
  void (*fill)(std::uint32_t*, std::uint32_t value, int) noexcept;
};

enum class Build { Baseline, Avx2 };
// The loops of one build; nullptr when the processor lacks it.
const Loops* LoopsOf(Build build) noexcept;
// The fastest build this processor has.
const Loops& Best() noexcept;

inline const Loops& Chosen() noexcept {
  static const Loops& loops = Best();
  return loops;
}

}  // namespace table_loops

// Both gather their answer in one lane per column of a block and look at
// the lanes once at the end: vector code with no reduction inside the loop.
// AllEqual first looks at the first block alone: most tables differ there.
inline bool AllEqual(const std::uint32_t* values, int bound, std::uint32_t value) {
  if (bound <= 0) return true;
  std::uint32_t first = 0;
  for (int k = 0; k < 8; ++k) first |= values[k] ^ value;
  if (first != 0) return false;
  std::uint32_t differ[8] = {};
  for (int block = 8; block < bound; block += 8) {
    for (int k = 0; k < 8; ++k) differ[k] |= values[block + k] ^ value;
  }
  std::uint32_t any = 0;
  for (std::uint32_t lane : differ) any |= lane;
  return any == 0;
}

inline bool AllBilevel(const std::uint32_t* values, int bound) {
  std::uint32_t odd[8] = {};
  for (int block = 0; block < bound; block += 8) {
    for (int k = 0; k < 8; ++k) odd[k] |= static_cast<std::uint32_t>(!pixels::IsBilevel(values[block + k]));
  }
  std::uint32_t any = 0;
  for (std::uint32_t lane : odd) any |= lane;
  return any == 0;
}

// The colours of a picture's indices over `back` (as ColorsOver gives them)
// below its index bound, kept by the thread's RasterCache for the two
// pictures drawn last: the reference stays valid while no third picture (or
// colour) is looked up on this thread. (A picture without a transparent
// index gives its own palette, valid as long as the picture.)
const std::array<Color, 256>& PictureColorsOver(const DecodedPicture& picture, Color back);

}  // namespace velmora
