// The raster operations between two bitmaps. The rectangle is cut where the
// source's overlay begins and ends; each piece then takes the cheapest road
// its representations allow:
//
//   source one value       the operation with a constant (on the tables of a
//                          destination overlay of the same rectangle, or on
//                          the base, or on the base's single value);
//   source picture tables  the destination becomes, or its overlay of the
//                          same picture and rectangle is combined into, an
//                          overlay: 256 table entries instead of the pixels;
//   anything else          row by row over stored pixels, with loops for
//                          each pair of row types.
//
// Every change that may allocate keeps the value of every pixel (storing a
// uniform base, widening bi-level bytes, folding an overlay) and is made for
// all pieces before any piece writes, so running out of memory leaves the
// destination as it was.
#include <algorithm>
#include <cassert>
#include <memory>
#include <new>
#include <vector>

#include "platform/pixels/Bitmap.h"
#include "platform/Error.h"
#include "platform/pixels/OverlayTables.h"
#include "platform/pixels/RasterCache.h"

namespace velmora {
namespace {

using pixels::Apply;
using pixels::ApplyOp;
using pixels::CombineRow;
using pixels::CombineRowWith;
using pixels::IsBilevel;
using pixels::NarrowBilevel;
using pixels::WidenBilevel;

enum class Conversion : std::uint8_t { Same, ColorToMono, MonoToColor };

// Rows computed for one piece (a source row read through its layers, or a
// picture row through tables) live in the thread's raster cache, sized
// before any piece writes; a thread whose cache is gone does no such work.
void ReserveScratch(std::size_t count) {
  RasterCache* cache = RasterCache::ForThisThread();
  if (!cache) Raise(ErrorCode::OutOfMemory);
  cache->RowsFor(count);
}

// The table loops: up to two blocks here, more through the loops built for
// the processor (a call costs more than a loop of one or two blocks).
constexpr int kLoopsInline = 16;

void CopyTable(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound) {
  if (bound > kLoopsInline) return table_loops::Chosen().copy(out, in, bound);
  TableMap(out, in, bound, [](std::uint32_t entry) { return entry; });
}
void FillTable(std::uint32_t* __restrict out, std::uint32_t value, int bound) {
  if (bound > kLoopsInline) return table_loops::Chosen().fill(out, value, bound);
  TableFill(out, value, bound);
}
void AndTables(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound) {
  if (bound > kLoopsInline) return table_loops::Chosen().and_with(out, in, bound);
  TableZip(out, in, bound, [](std::uint32_t d, std::uint32_t s) { return d & s; });
}
void OrTables(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound) {
  if (bound > kLoopsInline) return table_loops::Chosen().or_with(out, in, bound);
  TableZip(out, in, bound, [](std::uint32_t d, std::uint32_t s) { return d | s; });
}
void EraseTables(std::uint32_t* __restrict out, const std::uint32_t* __restrict in, int bound) {
  if (bound > kLoopsInline) return table_loops::Chosen().erase_with(out, in, bound);
  TableZip(out, in, bound, Apply<RasterOp::Erase, std::uint32_t>);
}

// A source table in the destination's format (inline: a step converts
// four, and the call cost more than picking the loop).
[[gnu::always_inline]] inline void ConvertTable(Conversion conversion, const std::uint32_t* from, std::uint32_t* to,
                                                int bound, Color key, Color one, Color zero) {
  if (conversion == Conversion::ColorToMono) {
    if (bound > kLoopsInline) return table_loops::Chosen().to_mono(to, from, bound, key);
    TableMap(to, from, bound, [key](std::uint32_t color) { return color == key ? 1u : 0u; });
  } else {
    if (bound > kLoopsInline) return table_loops::Chosen().to_color(to, from, bound, one, zero);
    TableMap(to, from, bound, [one, zero](std::uint32_t bit) { return bit ? one : zero; });
  }
}

// Over a base of one value u, an overlay's pixel (u AND keep) OR set is a
// table entry of its own: the tables take u in, and the overlay no longer
// depends on the base (so no fold is needed before the bitmap is read).
void TakeInUniformBase(OverlayTables& tables, std::uint32_t u, int bound) {
  TableZip(tables.set.data(), tables.keep.data(), bound,
           [u](std::uint32_t set, std::uint32_t keep) { return (u & keep) | set; });
  tables.set_fill = (u & tables.keep_fill) | tables.set_fill;
  tables.keep_fill = 0;
  tables.keeps_nothing = true;
}

}  // namespace

struct Bitmap::Source {
  enum class Kind : std::uint8_t { Uniform, Table, Rows };
  Kind kind = Kind::Uniform;
  // Uniform: the value, in the destination's domain.
  std::uint32_t value = 0;
  // Table: a picture placed at an origin in destination coordinates, its
  // indices through `table` (destination domain), `value` where it has none.
  const PictureRef* picture = nullptr;
  int origin_x = 0;
  int origin_y = 0;
  const std::uint32_t* table = nullptr;
  // Rows: source pixel = destination pixel + (dx, dy).
  const Bitmap* bitmap = nullptr;
  int dx = 0;
  int dy = 0;
  bool from_base = false;  // the piece lies outside the source's overlay
  Conversion conversion = Conversion::Same;
  Color key = 0;   // colour -> mono: the colour that gives 1
  Color one = 0;   // mono -> colour: what 1 and 0 become
  Color zero = 0;
  // Every value is pure black or pure white (a colour destination may then
  // keep its bi-level bytes).
  bool bilevel = false;
  // Table: the picture has a pixel at every point of the piece, so `value`
  // is never seen.
  bool fill_hidden = false;
  int bound = 256;        // Table: the picture's index bound
  bool complete = false;  // Table: every row of the picture decoded
};

namespace {

// What one piece will do, decided (and prepared for) before any piece writes.
enum class Action : std::uint8_t {
  Nothing,         // the piece already holds the result
  SetUniform,      // the piece is the whole bitmap and the result one value
  Constant,        // base rows with a constant
  Rows,            // base rows with source rows
  TableRows,       // base rows with a picture through tables
  SetOverlay,      // the piece becomes an overlay of the source's picture
  NewOverlay,      // an overlay over the base: AND or OR with the tables
  CombineOverlay,  // the destination's overlay of this piece takes the operation
};

}  // namespace

struct Bitmap::Piece {
  Rect area;
  const Source* source;
  RasterOp op;
  Action action;
  bool drop_overlay;     // the old overlay lies inside the piece and goes
  std::uint32_t result;  // SetUniform
};

// The pieces of one area and what they read. Both sources share the offset
// and the conversion; the overlay's part comes last.
struct Bitmap::CombinePlan {
  Source base_source;     // what the source's base gives, outside its overlay
  Source overlay_source;  // what the source's overlay gives
  std::array<std::uint32_t, 256> table;  // the overlay's table converted to this format
  Piece pieces[5];
  int piece_count = 0;
  // Made while preparing: the tables of an overlay one piece will make,
  // the widest row a piece computes, whether some piece drops the overlay.
  OverlayTablesPtr spare;
  std::size_t widest_rows = 0;
  bool overlay_goes = false;
};

void Bitmap::CopyRect(int x, int y, int width, int height, const Bitmap& source, int source_x, int source_y) {
  assert(x >= 0 && y >= 0 && source_x >= 0 && source_y >= 0);
  width = std::min({width, width_ - x, source.width_ - source_x});
  height = std::min({height, height_ - y, source.height_ - source_y});
  if (width <= 0 || height <= 0) return;
  Combine(x, y, width, height, source, source_x, source_y, RasterOp::Copy);
}

void Bitmap::Combine(int x, int y, int width, int height, const Bitmap& source, int source_x, int source_y,
                     RasterOp operation, const FormatColors& colors) {
  assert(&source != this);
  if (width <= 0 || height <= 0) return;
  if (loan_.frozen) BeforeWrite();  // (its first question, asked here without a call)
  const Rect region{x, y, x + width, y + height};
  assert(region.left >= 0 && region.top >= 0 && region.right <= width_ && region.bottom <= height_);
  const Color source_back = colors.source_back & kColorBits;
  const Color dest_back = colors.dest_back & kColorBits;
  const Color dest_text = colors.dest_text & kColorBits;

  // D = S, D AND S and D OR S give the same result when done twice: after
  // the first, only pixels that changed in either bitmap since can differ.
  // Below this size redoing all of it costs no more than finding out what
  // changed: such a combine (nearly every one of a small frame's step) is
  // simply done.
  constexpr std::int64_t kWorthRemembering = 8192;
  // The combine of a part, by the straight road where it can go, noted in
  // the change log whether or not it completes (inline in both places, as
  // the straight road is: a small frame's step makes nine of these).
  const auto combine_part = [&](const Rect& part, int from_x, int from_y) __attribute__((always_inline)) {
    try {
      if (!CombineStraight(part, source, from_x, from_y, operation, source_back, dest_back, dest_text)) {
        CombineArea(part, source, from_x, from_y, operation, source_back, dest_back, dest_text);
      }
    } catch (...) {
      changes_.NoteNotEmpty(part);  // nothing should have changed; the log errs on the safe side
      throw;
    }
    changes_.NoteNotEmpty(part);
  };
  if (operation == RasterOp::Erase || std::int64_t{width} * height < kWorthRemembering) {
    combine_part(region, source_x, source_y);
    return;
  }

  RepeatableCombine* memo = nullptr;
  Rect todo = region;
  if (!repeatable_) {
    try {
      repeatable_ = std::make_unique<std::array<RepeatableCombine, 4>>();
    } catch (const std::bad_alloc&) {
      // Without memory for the memo the combine is simply done in full.
    }
  }
  if (repeatable_) {
    const auto same = [&](const RepeatableCombine& m) {
      return m.used != 0 && m.source_id == source.changes_.id() && m.region == region && m.source_x == source_x &&
             m.source_y == source_y && m.op == operation && m.source_back == source_back &&
             m.dest_back == dest_back && m.dest_text == dest_text;
    };
    memo = &(*repeatable_)[0];
    for (RepeatableCombine& m : *repeatable_) {
      if (same(m)) {
        memo = &m;
        break;
      }
      if (m.used < memo->used) memo = &m;
    }
    if (same(*memo)) {
      Rect moved = source.changes_.Since(memo->source_serial, Rect{0, 0, source.width_, source.height_});
      const int dx = source_x - x;
      const int dy = source_y - y;
      if (!moved.empty()) moved = {moved.left - dx, moved.top - dy, moved.right - dx, moved.bottom - dy};
      todo = pixels::Intersection(region, pixels::Bounds(changes_.Since(memo->dest_serial, whole()), moved));
    }
  }
  if (!todo.empty()) combine_part(todo, source_x + (todo.left - x), source_y + (todo.top - y));
  if (memo) {
    *memo = {++combines_, source.changes_.id(), source.changes_.serial(), changes_.serial(), region, source_x,
             source_y,    operation,            source_back,              dest_back,          dest_text};
  }
}

void Bitmap::CombineArea(const Rect& region, const Bitmap& source, int source_x, int source_y, RasterOp operation,
                         Color source_back, Color dest_back, Color dest_text) {
  CombinePlan plan;
  PlanPieces(plan, region, source, source_x, source_y, operation, source_back, dest_back, dest_text);
  // Decide and prepare every piece; nothing visible changes here.
  for (int p = 0; p < plan.piece_count; ++p) PreparePiece(plan, plan.pieces[p]);
  if (plan.widest_rows) ReserveScratch(plan.widest_rows);
  for (int p = 0; p < plan.piece_count; ++p) ExecutePiece(plan, plan.pieces[p]);
}

// Inline: every combine that leaves an overlay ends here.
inline void Bitmap::SettleOverlayTables() {
  OverlayTables& tables = *overlay_.tables;
  if (base_ == Base::Uniform && !tables.keeps_nothing) TakeInUniformBase(tables, uniform_, overlay_.bound);
  // Under an overlay that covers everything and ignores the base, the
  // base's pixels are never seen again.
  // (A base already released, as a new mask's is, is left alone.)
  if (overlay_.rect == whole() && tables.keeps_nothing && (base_ != Base::Uniform || uniform_ != 0)) ReleaseBase();
}

// The shape of nearly every copy of a frame step: the source's picture,
// through tables that ignore the base under it, covers the whole area, so
// the plan would be one piece of a picture through a table; and the
// destination takes it as its overlay, combines it into its overlay of the
// same picture, or puts it over its base. This is that piece, prepared and
// done as PlanPieces, PreparePiece, PrepareTable and ExecutePiece would,
// without the plan's general machinery: a frame step makes nine of these,
// so it is built into Combine, with no call of its own.
[[gnu::always_inline]] inline bool Bitmap::CombineStraight(const Rect& region, const Bitmap& source, int source_x,
                                                           int source_y, RasterOp operation, Color source_back,
                                                           Color dest_back, Color dest_text) {
  if (!source.has_overlay()) return false;
  const Overlay& over = source.overlay_;
  if (over.tables && !over.tables->keeps_nothing) return false;
  const int dx = source_x - region.left;
  const int dy = source_y - region.top;
  const Rect& rect = over.rect;
  if (rect.left > source_x || rect.top > source_y || rect.right - dx < region.right ||
      rect.bottom - dy < region.bottom) {
    return false;  // pieces outside the source's overlay
  }
  const DecodedPicture& picture = *over.picture;
  const std::int64_t origin_x = std::int64_t{over.origin_x} - dx;
  const std::int64_t origin_y = std::int64_t{over.origin_y} - dy;
  if (origin_x >= region.right || origin_x + picture.width() <= region.left || origin_y >= region.bottom ||
      origin_y + picture.height() <= region.top) {
    return false;  // only the fill shows
  }

  Source from;
  from.kind = Source::Kind::Table;
  from.conversion = format_ == source.format_        ? Conversion::Same
                    : format_ == PixelFormat::Mono ? Conversion::ColorToMono
                                                   : Conversion::MonoToColor;
  from.dx = dx;
  from.dy = dy;
  from.key = source_back;
  from.one = dest_back;
  from.zero = dest_text;
  from.picture = &over.picture;
  from.origin_x = static_cast<int>(origin_x);
  from.origin_y = static_cast<int>(origin_y);
  from.bound = over.bound;
  from.complete = over.complete;
  // Tables here keep nothing (see above), and a picture over a colour is
  // its colours over that colour: the view needs no call of its own.
  const OverlayTableView view =
      over.tables ? OverlayTableView{nullptr, over.tables->set.data(), over.tables->keep_fill, over.tables->set_fill}
                  : OverlayTableView{nullptr, PictureColorsOver(picture, over.back).data(), 0, over.back};
  std::array<std::uint32_t, 256> converted;
  from.table = view.set;
  from.value = view.set_fill;
  // A copy between formats converts the table straight into the overlay's
  // own (below); anything else reads it converted here.
  const bool convert_in_place = operation == RasterOp::Copy && from.conversion != Conversion::Same;
  if (from.conversion != Conversion::Same) {
    if (!convert_in_place) {
      ConvertTable(from.conversion, view.set, converted.data(), from.bound, source_back, dest_back, dest_text);
      from.table = converted.data();
    }
    from.value = from.conversion == Conversion::ColorToMono ? (view.set_fill == source_back ? 1u : 0u)
                                                            : (view.set_fill ? dest_back : dest_text);
  }

  // As PreparePiece: an operation whose result ignores the destination is a
  // copy. (Only this asks whether the fill shows.)
  RasterOp op = operation;
  if (op != RasterOp::Copy) {
    from.fill_hidden = origin_x <= region.left && origin_x + picture.width() >= region.right &&
                       origin_y <= region.top && origin_y + picture.height() >= region.bottom && over.complete;
    const std::uint32_t copying = op == RasterOp::Paint ? domain_mask() : 0;
    // (The first entry alone nearly always answers, without a call.)
    if ((from.value == copying || from.fill_hidden) && from.table[0] == copying &&
        AllEqual(from.table, from.bound, copying)) {
      op = RasterOp::Copy;
    }
  }
  // As PrepareTable: what the piece does, and its preparation (which keeps
  // every pixel's value).
  const auto matching = [&] {
    return has_overlay() && overlay_.picture.get() == over.picture.get() && overlay_.origin_x == from.origin_x &&
           overlay_.origin_y == from.origin_y && overlay_.rect == region;
  };
  Action action;
  OverlayTablesPtr spare;
  bool drop = false;
  if (op == RasterOp::Copy) {
    if (has_overlay() && !region.contains(overlay_.rect)) EnsureBaseFor(OverlayIsBilevel());
    drop = has_overlay() && region.contains(overlay_.rect);
    if (!has_overlay() || !overlay_.tables) spare = AcquireOverlayTables();
    action = Action::SetOverlay;
  } else if (matching() && (op != RasterOp::Erase || overlay_ignores_base())) {
    MakeTablesExplicit();
    action = Action::CombineOverlay;
  } else if (op != RasterOp::Erase) {
    FoldOverlay();
    spare = AcquireOverlayTables();
    action = Action::NewOverlay;
  } else {
    return false;  // rows through the tables: the plan's work
  }

  // As ExecutePiece and PlaceOverlay.
  if (action == Action::CombineOverlay) {
    CombineTables(from, op);
  } else {
    if (has_overlay()) {
      if (!drop) FoldOverlayOutside(region);
      if (!spare) spare = std::move(overlay_.tables);
    }
    // The same picture again (the usual case) keeps its reference as it is.
    if (overlay_.picture != over.picture) overlay_.picture = over.picture;
    overlay_.origin_x = from.origin_x;
    overlay_.origin_y = from.origin_y;
    overlay_.rect = region;
    overlay_.back = 0;
    overlay_.bound = from.bound;
    overlay_.complete = from.complete;
    assert(spare);
    overlay_.tables = std::move(spare);
    if (convert_in_place) {
      OverlayTables& set = *overlay_.tables;
      ConvertTable(from.conversion, view.set, set.set.data(), from.bound, source_back, dest_back, dest_text);
      set.set_fill = from.value;
      set.keep_fill = 0;
      set.keeps_nothing = true;
    } else if (action == Action::NewOverlay && op == RasterOp::And) {
      // The copy of the source's table and OverlayOverBase's AND in one:
      // the table becomes the keep table at once.
      OverlayTables& tables = *overlay_.tables;
      CopyTable(tables.keep.data(), from.table, from.bound);
      FillTable(tables.set.data(), 0, from.bound);
      tables.keep_fill = from.value;
      tables.set_fill = 0;
      tables.keeps_nothing = tables.keep_fill == 0 && AllEqual(tables.keep.data(), from.bound, 0);
    } else {
      CombineTables(from, RasterOp::Copy);
      if (action == Action::NewOverlay) OverlayOverBase(Piece{region, &from, op, action, false, 0});
    }
  }
  SettleOverlayTables();
  return true;
}

void Bitmap::PlanPieces(CombinePlan& plan, const Rect& region, const Bitmap& source, int source_x, int source_y,
                        RasterOp operation, Color source_back, Color dest_back, Color dest_text) const {
  const int x = region.left;
  const int y = region.top;
  const int dx = source_x - x;
  const int dy = source_y - y;
  const Conversion conversion = format_ == source.format_        ? Conversion::Same
                                : format_ == PixelFormat::Mono ? Conversion::ColorToMono
                                                               : Conversion::MonoToColor;
  // Set field by field: copying a half-written struct stalls the store buffer.
  const auto place = [&](Source& each) {
    each.dx = dx;
    each.dy = dy;
    each.conversion = conversion;
    each.key = source_back & kColorBits;
    each.one = dest_back & kColorBits;
    each.zero = dest_text & kColorBits;
  };
  const auto convert = [&](std::uint32_t value) -> std::uint32_t {
    switch (conversion) {
      case Conversion::ColorToMono: return value == (source_back & kColorBits) ? 1u : 0u;
      case Conversion::MonoToColor: return (value ? dest_back : dest_text) & kColorBits;
      case Conversion::Same: break;
    }
    return value;
  };
  const bool bilevel_conversion = conversion == Conversion::MonoToColor && IsBilevel(dest_back & kColorBits) &&
                                  IsBilevel(dest_text & kColorBits);

  Source& base_source = plan.base_source;
  bool base_source_made = false;
  const auto add = [&](const Rect& area, const Source* from) {
    if (area.empty()) return;
    if (from == &base_source && !base_source_made) {
      base_source_made = true;
      place(base_source);
      if (source.base_ == Base::Uniform) {
        base_source.kind = Source::Kind::Uniform;
        base_source.value = convert(source.uniform_);
      } else {
        base_source.kind = Source::Kind::Rows;
        base_source.bitmap = &source;
        base_source.from_base = true;
        base_source.bilevel =
            bilevel_conversion || (conversion == Conversion::Same && source.base_ == Base::Bilevel);
      }
    }
    plan.pieces[plan.piece_count++] = {area, from, operation, Action::Nothing, false, 0};
  };
  const Rect mapped = source.has_overlay()
                          ? Rect{source.overlay_.rect.left - dx, source.overlay_.rect.top - dy,
                                 source.overlay_.rect.right - dx, source.overlay_.rect.bottom - dy}
                          : Rect{};
  const Rect inner = pixels::Intersection(region, mapped);
  if (!source.has_overlay() || inner.empty()) {
    add(region, &base_source);
    return;
  }
  // The pieces: outside the source's overlay first, the overlay's part last.
  add({region.left, region.top, region.right, inner.top}, &base_source);
  add({region.left, inner.bottom, region.right, region.bottom}, &base_source);
  add({region.left, inner.top, inner.left, inner.bottom}, &base_source);
  add({inner.right, inner.top, region.right, inner.bottom}, &base_source);
  Source& overlay_source = plan.overlay_source;
  place(overlay_source);
  const OverlayTableView view = source.ViewOf(source.overlay_);
  if (view.keep != nullptr) {
    overlay_source.kind = Source::Kind::Rows;
    overlay_source.bitmap = &source;
    overlay_source.from_base = false;
    overlay_source.bilevel = bilevel_conversion;
    add(inner, &overlay_source);
    return;
  }
  const DecodedPicture& picture = *source.overlay_.picture;
  const std::int64_t origin_x = std::int64_t{source.overlay_.origin_x} - dx;
  const std::int64_t origin_y = std::int64_t{source.overlay_.origin_y} - dy;
  const bool picture_reaches = origin_x < inner.right && origin_x + picture.width() > inner.left &&
                               origin_y < inner.bottom && origin_y + picture.height() > inner.top;
  if (picture_reaches) {
    overlay_source.kind = Source::Kind::Table;
    overlay_source.picture = &source.overlay_.picture;
    overlay_source.origin_x = static_cast<int>(origin_x);
    overlay_source.origin_y = static_cast<int>(origin_y);
    overlay_source.bound = source.overlay_.bound;
    overlay_source.complete = source.overlay_.complete;
    // Within one format the source's own table serves as it is (it stays
    // valid for this call: see PictureColorsOver).
    overlay_source.table = view.set;
    if (conversion != Conversion::Same) {
      ConvertTable(conversion, view.set, plan.table.data(), overlay_source.bound, overlay_source.key,
                   overlay_source.one, overlay_source.zero);
      overlay_source.table = plan.table.data();
    }
    overlay_source.value = convert(view.set_fill);
    overlay_source.fill_hidden = origin_x <= inner.left && origin_x + picture.width() >= inner.right &&
                                 origin_y <= inner.top && origin_y + picture.height() >= inner.bottom &&
                                 source.overlay_.complete;
  } else {
    // Only the fill shows in this piece.
    overlay_source.kind = Source::Kind::Uniform;
    overlay_source.value = convert(view.set_fill);
  }
  add(inner, &overlay_source);
}

// --- Preparing: every change here keeps each pixel's value ---

// A picture-over-a-colour overlay gets tables of its own, so an operation
// can be combined into them.
void Bitmap::MakeTablesExplicit() {
  if (overlay_.tables) return;
  OverlayTablesPtr tables = AcquireOverlayTables();
  const auto& colors = PictureColorsOver(*overlay_.picture, overlay_.back);
  CopyTable(tables->set.data(), colors.data(), overlay_.bound);
  tables->set_fill = overlay_.back;
  tables->keep_fill = 0;
  tables->keeps_nothing = true;
  overlay_.tables = std::move(tables);
}

void Bitmap::PreparePiece(CombinePlan& plan, Piece& piece) {
  const Source& from = *piece.source;
  // An operation whose result does not depend on the destination is a
  // copy: AND with 0, OR with all bits set, and S AND NOT D with S = 0.
  if (from.kind != Source::Kind::Rows && piece.op != RasterOp::Copy) {
    const std::uint32_t copying = piece.op == RasterOp::Paint ? domain_mask() : 0;
    if ((from.value == copying || from.fill_hidden) &&
        (from.kind == Source::Kind::Uniform || AllEqual(from.table, from.bound, copying))) {
      piece.op = RasterOp::Copy;
    }
  }
  switch (from.kind) {
    case Source::Kind::Uniform: PrepareUniform(plan, piece); break;
    case Source::Kind::Table: PrepareTable(plan, piece); break;
    case Source::Kind::Rows: PrepareRows(plan, piece); break;
  }
}

void Bitmap::PrepareUniform(CombinePlan& plan, Piece& piece) {
  const Rect& area = piece.area;
  const RasterOp op = piece.op;
  if (has_overlay() && overlay_.rect.intersects(area)) {
    if (overlay_.rect == area &&
        (op == RasterOp::And || op == RasterOp::Paint || (op == RasterOp::Erase && overlay_ignores_base()))) {
      MakeTablesExplicit();
      piece.action = Action::CombineOverlay;
      return;
    }
    if (op == RasterOp::Copy && area.contains(overlay_.rect)) {
      piece.drop_overlay = plan.overlay_goes = true;
    } else {
      FoldOverlay();
    }
  }
  const std::uint32_t value = piece.source->value;
  if (base_ == Base::Uniform) {
    const std::uint32_t result = ApplyOp(op, uniform_, value);
    if (result == uniform_) {
      piece.action = Action::Nothing;
    } else if (area == whole()) {
      piece.action = Action::SetUniform;
      piece.result = result;
    } else {
      StoreBase(format_ == PixelFormat::Mono || (IsBilevel(uniform_) && IsBilevel(result)));
      piece.action = Action::Constant;
    }
  } else if (op == RasterOp::Copy && area == whole()) {
    piece.action = Action::SetUniform;
    piece.result = value;
  } else {
    if (format_ == PixelFormat::Color && base_ == Base::Bilevel && !IsBilevel(value)) WidenBase();
    piece.action = Action::Constant;
  }
}

void Bitmap::PrepareTable(CombinePlan& plan, Piece& piece) {
  const Source& from = *piece.source;
  const Rect& area = piece.area;
  const RasterOp op = piece.op;
  const bool matching = has_overlay() && overlay_.picture.get() == from.picture->get() &&
                        overlay_.origin_x == from.origin_x && overlay_.origin_y == from.origin_y &&
                        overlay_.rect == area;
  if (op == RasterOp::Copy) {
    if (has_overlay() && !area.contains(overlay_.rect)) EnsureBaseFor(OverlayIsBilevel());
    piece.drop_overlay = has_overlay() && area.contains(overlay_.rect);
    // The old overlay's tables serve the new one once it is folded (unless
    // another piece lets it go first).
    if (!has_overlay() || !overlay_.tables || plan.overlay_goes) plan.spare = AcquireOverlayTables();
    piece.action = Action::SetOverlay;
  } else if (matching && (op != RasterOp::Erase || overlay_ignores_base())) {
    MakeTablesExplicit();
    piece.action = Action::CombineOverlay;
  } else if (op != RasterOp::Erase) {
    // The old overlay goes into the base first, unless another piece lets
    // it go: it then lies inside that piece, which may have found its
    // result already in the base under it (folding would undo that).
    if (!plan.overlay_goes) FoldOverlay();
    plan.spare = AcquireOverlayTables();
    piece.action = Action::NewOverlay;
  } else {
    if (has_overlay() && overlay_.rect.intersects(area)) FoldOverlay();
    EnsureBaseFor(format_ == PixelFormat::Color && AllBilevel(from.table, from.bound) && IsBilevel(from.value));
    plan.widest_rows = std::max<std::size_t>(plan.widest_rows, static_cast<std::size_t>(area.width()));
    piece.action = Action::TableRows;
  }
}

void Bitmap::PrepareRows(CombinePlan& plan, Piece& piece) {
  const Rect& area = piece.area;
  if (has_overlay() && overlay_.rect.intersects(area)) {
    if (piece.op == RasterOp::Copy && area.contains(overlay_.rect)) {
      piece.drop_overlay = plan.overlay_goes = true;
    } else {
      FoldOverlay();
    }
  }
  if (base_ == Base::Uniform && piece.op == RasterOp::Copy && area == whole()) {
    StoreBase(piece.source->bilevel, true);  // every pixel is written below
  } else {
    EnsureBaseFor(piece.source->bilevel);
  }
  plan.widest_rows = std::max<std::size_t>(plan.widest_rows, static_cast<std::size_t>(area.width()));
  piece.action = Action::Rows;
}

// --- Executing: the one place a combine writes ---

void Bitmap::ExecutePiece(CombinePlan& plan, Piece& piece) {
  const bool makes_overlay = piece.action == Action::SetOverlay || piece.action == Action::NewOverlay;
  if (piece.drop_overlay && !makes_overlay) DropOverlay();
  switch (piece.action) {
    case Action::Nothing: break;
    case Action::SetUniform:
      ReleaseBase();
      uniform_ = piece.result;
      break;
    case Action::Constant: CombineConstant(piece.area, piece.source->value, piece.op); break;
    case Action::Rows:
    case Action::TableRows: CombineRows(piece.area, *piece.source, piece.op); break;
    case Action::SetOverlay:
    case Action::NewOverlay:
      PlaceOverlay(plan, piece);
      CombineTables(*piece.source, RasterOp::Copy);
      if (piece.action == Action::NewOverlay) OverlayOverBase(piece);
      break;
    case Action::CombineOverlay: CombineTables(*piece.source, piece.op); break;
  }
  if (piece.action == Action::SetOverlay || piece.action == Action::NewOverlay ||
      piece.action == Action::CombineOverlay) {
    SettleOverlayTables();
  }
}

// The piece's picture becomes the overlay. Whatever of the old overlay lies
// outside the piece goes into the base (prepared for); the new one takes
// its place, with the old one's tables or the plan's spare ones.
void Bitmap::PlaceOverlay(CombinePlan& plan, const Piece& piece) {
  if (has_overlay()) {
    if (!piece.drop_overlay) FoldOverlayOutside(piece.area);
    if (!plan.spare) plan.spare = std::move(overlay_.tables);
  }
  overlay_.picture = *piece.source->picture;
  overlay_.origin_x = piece.source->origin_x;
  overlay_.origin_y = piece.source->origin_y;
  overlay_.rect = piece.area;
  overlay_.back = 0;
  overlay_.bound = piece.source->bound;
  overlay_.complete = piece.source->complete;
  assert(plan.spare);
  overlay_.tables = std::move(plan.spare);
}

// An overlay over the base, from tables that hold the source's values: AND
// keeps the base where the table is 1, OR keeps all of it and sets the
// table's bits.
void Bitmap::OverlayOverBase(const Piece& piece) {
  OverlayTables& tables = *overlay_.tables;
  const int bound = piece.source->bound;
  const std::uint32_t all_bits = domain_mask();
  if (piece.op == RasterOp::And) {
    CopyTable(tables.keep.data(), tables.set.data(), bound);
    FillTable(tables.set.data(), 0, bound);
    tables.keep_fill = tables.set_fill;
    tables.set_fill = 0;
    tables.keeps_nothing = tables.keep_fill == 0 && AllEqual(tables.keep.data(), bound, 0);
  } else {
    FillTable(tables.keep.data(), all_bits, bound);
    tables.keep_fill = all_bits;
    tables.keeps_nothing = false;
  }
}

// op(overlay, source tables) for an overlay of exactly this piece's picture,
// origin and rectangle (Copy: the source's tables as they are).
void Bitmap::CombineTables(const Source& source, RasterOp op) {
  OverlayTables& tables = *overlay_.tables;
  const int bound = overlay_.bound;
  std::array<std::uint32_t, 256> same;
  const std::uint32_t* entries = source.table;
  if (source.kind != Source::Kind::Table) {
    FillTable(same.data(), source.value, bound);
    entries = same.data();
  }
  const std::uint32_t fill = source.value;
  switch (op) {
    case RasterOp::Copy:
      CopyTable(tables.set.data(), entries, bound);
      tables.set_fill = fill;
      tables.keep_fill = 0;
      tables.keeps_nothing = true;
      break;
    case RasterOp::And:
      AndTables(tables.set.data(), entries, bound);
      tables.set_fill &= fill;
      if (!tables.keeps_nothing) {
        AndTables(tables.keep.data(), entries, bound);
        tables.keep_fill &= fill;
        tables.keeps_nothing = tables.keep_fill == 0 && AllEqual(tables.keep.data(), bound, 0);
      }
      break;
    case RasterOp::Erase:
      assert(tables.keeps_nothing);
      EraseTables(tables.set.data(), entries, bound);
      tables.set_fill = Apply<RasterOp::Erase>(tables.set_fill, fill);
      break;
    case RasterOp::Paint:
      OrTables(tables.set.data(), entries, bound);
      tables.set_fill |= fill;
      break;
  }
}

void Bitmap::CombineConstant(const Rect& part, std::uint32_t value, RasterOp op) {
  // Called from Combine with the base prepared; from FillRect (a Copy) it
  // prepares the base itself.
  if (has_overlay() && overlay_.rect.intersects(part)) {
    if (op == RasterOp::Copy && part.contains(overlay_.rect)) {
      DropOverlay();
    } else {
      FoldOverlay();
    }
  }
  if (base_ == Base::Uniform) {
    const std::uint32_t result = ApplyOp(op, uniform_, value);
    if (result == uniform_) return;
    if (part == whole()) {
      uniform_ = result;
      return;
    }
    StoreBase(format_ == PixelFormat::Mono || (IsBilevel(uniform_) && IsBilevel(result)));
  } else if (op == RasterOp::Copy && part == whole()) {
    ReleaseBase();
    uniform_ = value;
    return;
  }
  if (format_ == PixelFormat::Color && base_ == Base::Bilevel && !IsBilevel(value)) WidenBase();
  const auto count = static_cast<std::size_t>(part.width());
  pixels::WithOp(op, [&]<RasterOp kOp>() {
    for (int y = part.top; y < part.bottom; ++y) {
      if (base_ == Base::Full) {
        CombineRowWith<kOp, Color>(WideRow(y) + part.left, value, count);
      } else {
        CombineRowWith<kOp, std::uint8_t>(NarrowRow(y) + part.left, static_cast<std::uint8_t>(value), count);
      }
    }
  });
}

void Bitmap::CombineRows(const Rect& part, const Source& source, RasterOp op) {
  const auto count = static_cast<std::size_t>(part.width());
  RasterCache::Rows& scratch = RasterCache::ForThisThread()->rows();  // reserved by ReserveScratch
  const bool dest_wide = base_ == Base::Full;
  const bool dest_mono = format_ == PixelFormat::Mono;
  const Color one = source.one;
  const Color zero = source.zero;
  const Color key = source.key;
  // colour -> mono from bi-level bytes: what 0x00 and 0xFF become
  const std::uint8_t mark_black = key == kBlack ? 1 : 0;
  const std::uint8_t mark_white = key == kWhite ? 1 : 0;

  pixels::WithOp(op, [&]<RasterOp kOp>() {
    for (int y = part.top; y < part.bottom; ++y) {
      Color* wide = dest_wide ? WideRow(y) + part.left : nullptr;
      std::uint8_t* narrow = dest_wide ? nullptr : NarrowRow(y) + part.left;

      if (source.kind == Source::Kind::Table) {
        // A picture row through the tables, in the destination's domain.
        const OverlayTableView view{nullptr, source.table, 0, source.value};
        if (dest_wide) {
          overlay_rows::ApplyOverlayRow<Color>(**source.picture, source.origin_x, source.origin_y, view, y,
                                               part.left, part.right, scratch.colors.data());
          CombineRow<kOp, Color, Color>(wide, scratch.colors.data(), count, [](Color c) { return c; });
        } else {
          overlay_rows::ApplyOverlayRow<std::uint8_t>(**source.picture, source.origin_x, source.origin_y, view, y,
                                                      part.left, part.right, scratch.bytes.data());
          CombineRow<kOp, std::uint8_t, std::uint8_t>(narrow, scratch.bytes.data(), count,
                                                      [](std::uint8_t b) { return b; });
        }
        continue;
      }

      // The source row: stored bytes, stored colours, or computed.
      const Bitmap& from = *source.bitmap;
      const int source_y = y + source.dy;
      const int source_x = part.left + source.dx;
      const std::uint8_t* bytes = nullptr;  // bi-level colour bytes or mono bits
      const Color* colors = nullptr;
      if (source.from_base && from.base_ == Base::Bilevel) {
        bytes = from.NarrowRow(source_y) + source_x;
      } else if (from.format_ == PixelFormat::Color) {
        colors = from.ReadColorRow(source_y, source_x, static_cast<int>(count), scratch.colors.data());
      } else {
        bytes = from.ReadMonoRow(source_y, source_x, static_cast<int>(count), scratch.bytes.data());
      }
      const bool source_mono = from.format_ == PixelFormat::Mono;

      if (dest_mono) {
        if (colors) {
          CombineRow<kOp, std::uint8_t, Color>(narrow, colors, count,
                                               [key](Color c) { return static_cast<std::uint8_t>(c == key); });
        } else if (!source_mono) {
          CombineRow<kOp, std::uint8_t, std::uint8_t>(
              narrow, bytes, count, [=](std::uint8_t b) { return b ? mark_white : mark_black; });
        } else {
          CombineRow<kOp, std::uint8_t, std::uint8_t>(narrow, bytes, count, [](std::uint8_t b) { return b; });
        }
      } else if (dest_wide) {
        if (colors) {
          CombineRow<kOp, Color, Color>(wide, colors, count, [](Color c) { return c; });
        } else if (!source_mono) {
          CombineRow<kOp, Color, std::uint8_t>(wide, bytes, count, [](std::uint8_t b) { return WidenBilevel(b); });
        } else {
          CombineRow<kOp, Color, std::uint8_t>(wide, bytes, count, [=](std::uint8_t b) { return b ? one : zero; });
        }
      } else {
        // Bi-level colour bytes; the source is known to be bi-level too.
        const std::uint8_t one_byte = NarrowBilevel(one);
        const std::uint8_t zero_byte = NarrowBilevel(zero);
        if (colors) {
          CombineRow<kOp, std::uint8_t, Color>(narrow, colors, count, [](Color c) { return NarrowBilevel(c); });
        } else if (!source_mono) {
          CombineRow<kOp, std::uint8_t, std::uint8_t>(narrow, bytes, count, [](std::uint8_t b) { return b; });
        } else {
          CombineRow<kOp, std::uint8_t, std::uint8_t>(
              narrow, bytes, count, [=](std::uint8_t b) { return b ? one_byte : zero_byte; });
        }
      }
    }
  });
}

}  // namespace velmora
