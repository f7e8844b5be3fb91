// Pixel storage of surfaces and raster objects. A bitmap is monochrome (one
// bit a pixel; 1 is white) or colour (Color values). What it shows is held in
// two layers, so that most raster work is done on 256-entry tables instead of
// on pixels:
//
//   base     one value for every pixel (no storage), or stored pixels: one
//            byte a pixel for mono, and for colour either one byte a pixel
//            (0x00 / 0xFF, while every pixel is pure black or pure white, as
//            on the mask surfaces) or a 32-bit colour a pixel;
//   overlay  optionally, a rectangle in which a decoded picture, placed at
//            some origin, decides each pixel through two per-index tables:
//            pixel = (base AND keep[index]) OR set[index]; where the picture
//            has no pixel the tables' fill entries apply. "A picture at the
//            origin over a colour" (a frame slot) is such an overlay.
//
// Every read computes the same value whatever the layers are, and anything
// that writes pixels another way first folds the overlay into the base; so
// every pixel is always exactly what straightforward storage would hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/pixels/ChangeLog.h"
#include "platform/Color.h"
#include "platform/gif/Picture.h"
#include "platform/pixels/PixelPool.h"
#include "platform/pixels/PixelRows.h"

namespace velmora {

enum class PixelFormat { Mono, Color };

// The colours of a raster operation between formats: colour -> mono marks
// source pixels equal to `source_back` with 1; mono -> colour gives 1
// `dest_back`, 0 `dest_text`. The defaults are the neutral ones (black,
// white, black) for copies that either keep one format or need no say.
struct FormatColors {
  Color source_back = kBlack;
  Color dest_back = kWhite;
  Color dest_text = kBlack;
};

// The tables of an overlay that are not simply a picture over a colour.
struct OverlayTables;
struct OverlayTableView;
struct OverlayTablesReturn {
  void operator()(OverlayTables* tables) const noexcept;
};
using OverlayTablesPtr = std::unique_ptr<OverlayTables, OverlayTablesReturn>;

class Bitmap {
 public:
  // How the pixels are held (for tests and probes; reads never depend on it).
  enum class Base : std::uint8_t { Uniform, Bilevel, Full };
  struct Layout {
    Base base;
    bool overlay;             // some rectangle is computed from a picture
    bool overlay_uses_base;   // ... and its pixels depend on the base under it
  };

  // Throws OutOfMemory beyond kMaxSurfacePixels; width, height >= 0.
  Bitmap(PixelFormat format, int width, int height, Color fill = kBlack);
  ~Bitmap();
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  PixelFormat format() const noexcept { return format_; }
  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }

  // As if newly made with these arguments (a new identity to change
  // followers), reusing the object; throws as the constructor does.
  void Reset(PixelFormat format, int width, int height, Color fill = kBlack);

  // Every pixel `color` (mono: 1 for white, 0 otherwise), without storage.
  void Fill(Color color);
  // Colour bitmaps only: the picture at the origin over `back`, computed on read.
  void ShowPictureOver(const PictureRef& picture, Color back);
  // New size; what stood in the kept top-left area stays, new pixels are
  // `fill` (also where a shown picture reaches beyond the old size).
  void Resize(int width, int height, Color fill);
  // Colour bitmaps: the rectangle at (x, y), clipped to the bitmap, in `color`.
  void FillRect(int x, int y, int width, int height, Color color);

  // Before the bitmap is read whole (as a display is, by its host): an
  // overlay whose pixels depend on the base under it is written into the
  // base, so the read is a plain copy and the next write need not fold it
  // again. An overlay that ignores the base stays: reading it is one table
  // look-up a pixel, as folding it would be. Pixels keep their values.
  void SettleForReading();

  // Every pixel into plain storage (for a copy that will be put back
  // whole: a plain copy goes back as rows, with no picture to fold later).
  void MakePlain() { Materialize(); }

  // Lends the pixels out (the display's to its host): every pixel into plain
  // 32-bit storage, whose rows (`width()` pixels each, top to bottom) are
  // returned. They stay readable until the next Lend, EndLoan or the
  // bitmap's end, whatever it does meanwhile: storage it lets go of is kept
  // for the borrower until then. While the loan is frozen (the borrower may
  // be reading) the lent rows are never written: the first write moves the
  // bitmap to a copy of them. Unfrozen, writes go into them in place (the
  // borrower is told of them before it reads again), and storage let go of
  // is taken up again. A new loan starts unfrozen. Colour bitmaps only;
  // OutOfMemory when the storage cannot be had.
  const Color* Lend();
  void FreezeLoan(bool frozen) noexcept { loan_.frozen = frozen; }
  void EndLoan() noexcept;
  bool loan_frozen() const noexcept { return loan_.frozen; }

  // True unless every pixel sits in plain storage.
  bool is_virtual() const noexcept;
  Layout layout() const noexcept;

  // Writable rows: the bitmap first becomes plain storage (32-bit colours, or
  // one byte 0 / 1 a pixel for mono); OutOfMemory when that cannot be had.
  // Mono rows must only ever hold 0 or 1.
  std::span<Color> ColorRow(int y);
  std::span<std::uint8_t> MonoRow(int y);

  // Reads `count` pixels of row y from x on. Returns a pointer to them: into
  // the bitmap's own storage, or into `scratch` (at least `count` long) when
  // they are computed. Colour rows give colours, mono rows 0 or 1.
  const Color* ReadColorRow(int y, int x, int count, Color* scratch) const;
  const std::uint8_t* ReadMonoRow(int y, int x, int count, std::uint8_t* scratch) const;

  // The colours of `area` (clipped to the bitmap) into `out`, a picture of
  // the whole bitmap's size whose rows lie `stride` pixels apart, each pixel
  // at its own position: how a host keeps a copy of a display up to date.
  void CopyArea(const pixels::Area& area, Color* out, std::size_t stride) const;
  // Colour bitmaps: the colours of `area` (inside the bitmap) into `out`,
  // whose rows lie `stride` pixels apart, the area's top-left pixel first.
  void ReadRect(const pixels::Area& area, Color* out, std::size_t stride) const;
  // Colour bitmaps: `width` x `height` colours from `rows` (rows `stride`
  // pixels apart) into the rectangle at (x, y) >= 0, clipped to the bitmap,
  // as one write: how pixels kept by ReadRect go back. OutOfMemory leaves
  // every pixel as it was.
  void WriteRect(int x, int y, int width, int height, const Color* rows, std::size_t stride);

  Color PixelAt(int x, int y) const;  // colour of a pixel, mono reads 0xFFFFFF or 0

  std::size_t storage_bytes() const noexcept;

  // Where the pixels changed lately (see ChangeLog). Every write is noted; a
  // row handed out by ColorRow or MonoRow counts as written when it is handed
  // out, so write it before the bitmap's next operation.
  const ChangeLog& changes() const noexcept { return changes_; }

  // The raster operation `op` from the width x height rectangle of `source`
  // at (source_x, source_y) onto this bitmap at (x, y); the rectangle lies
  // inside both, and `source` is another bitmap; `colors` apply between
  // formats. OutOfMemory leaves every pixel as it was. Copy, AND and OR done
  // again with the same source and arguments redo only what changed in
  // either bitmap since: the rest already holds the result.
  void Combine(int x, int y, int width, int height, const Bitmap& source, int source_x, int source_y, RasterOp op,
               const FormatColors& colors = {});
  // A plain copy of the width x height rectangle of `source` at (source_x,
  // source_y) to (x, y), clipped to both bitmaps (negative positions are
  // not clipped: callers place rectangles inside). As Combine otherwise.
  void CopyRect(int x, int y, int width, int height, const Bitmap& source, int source_x, int source_y);

 private:
  using Rect = pixels::Area;

  struct Overlay {
    PictureRef picture;  // null: no overlay
    int origin_x = 0;    // where the picture's pixel (0, 0) lies
    int origin_y = 0;
    Rect rect;           // inside the bitmap, not empty
    Color back = 0;      // no tables: the picture's colours over `back`
    int bound = 256;     // the picture's index bound: table entries beyond are never read
    bool complete = false;  // every row of the picture decoded
    OverlayTablesPtr tables;
  };

  // The tables of the overlay as plain arrays (for a picture over a colour,
  // computed from its palette).
  OverlayTableView ViewOf(const Overlay& overlay) const;

  bool has_overlay() const noexcept { return overlay_.picture != nullptr; }
  // ShowPictureOver but for a picture shown already: kept apart so that
  // call costs little.
  [[gnu::noinline]] void ShowPictureAfresh(const PictureRef& picture, Color back);
  bool overlay_ignores_base() const noexcept;
  Rect whole() const noexcept { return {0, 0, width_, height_}; }
  std::uint32_t domain_mask() const noexcept { return format_ == PixelFormat::Mono ? 1u : kColorBits; }

  // Storage changes that keep every pixel's value.
  // A uniform base becomes stored pixels (left unwritten when the caller
  // overwrites every one of them at once).
  void StoreBase(bool bilevel, bool overwritten = false);
  void WidenBase();              // bi-level bytes become 32-bit colours
  void EnsureBaseFor(bool bilevel_values);
  void ReleaseBase() noexcept;   // after every pixel of the base became irrelevant
  void FoldOverlay();            // the overlay written into the base, and gone
  void FoldOverlayOutside(const Rect& kept);  // only what lies outside `kept`; the overlay stays
  void DropOverlay() noexcept;
  void FoldRect(const Overlay& overlay, const Rect& area);
  // A narrow base's fold through bit tables, when they pay; false: not done.
  bool FoldBitsRect(const Overlay& overlay, const OverlayTableView& view, const Rect& area);
  // The overlay's picture has a decoded pixel at every point of `area`, and
  // where the indices of bitmap pixel (x, y) begin in it.
  static bool PictureCovers(const Overlay& overlay, const Rect& area) noexcept;
  static const std::uint8_t* PictureIndices(const Overlay& overlay, int x, int y) noexcept;
  void Materialize();
  bool OverlayIsBilevel() const;

  // Before storage is let go of: lent rows go to the loan instead.
  void KeepLentRows() noexcept;
  // Before pixels are written: under a frozen loan, off the lent rows.
  void BeforeWrite();

  // Base rows.
  Color* WideRow(int y) noexcept { return wide_.data() + static_cast<std::size_t>(y) * width_; }
  const Color* WideRow(int y) const noexcept { return wide_.data() + static_cast<std::size_t>(y) * width_; }
  std::uint8_t* NarrowRow(int y) noexcept { return narrow_.data() + static_cast<std::size_t>(y) * width_; }
  const std::uint8_t* NarrowRow(int y) const noexcept {
    return narrow_.data() + static_cast<std::size_t>(y) * width_;
  }

  // The latest Copy, AND and OR operations done onto this bitmap, so that
  // doing one again redoes only what changed (see Combine). Any write in
  // between is in the change logs, so they never go stale.
  struct RepeatableCombine {
    std::uint64_t used = 0;  // 0: empty; else when it was last done (for replacing the oldest)
    std::uint64_t source_id = 0;
    std::uint64_t source_serial = 0;  // the source's and this bitmap's
    std::uint64_t dest_serial = 0;    // changes seen when it was done
    Rect region;
    int source_x = 0;
    int source_y = 0;
    RasterOp op = RasterOp::Copy;
    Color source_back = 0;
    Color dest_back = 0;
    Color dest_text = 0;
  };

  // The pieces of Combine (BitmapCombine.cpp).
  // Combine of one area as a plan and its execution: the area is cut into
  // pieces by the source's layers (PlanPieces), every piece's action is
  // chosen and its storage prepared without changing a pixel (Prepare*),
  // and only then are the pieces written (ExecutePiece).
  struct Source;
  struct CombinePlan;
  struct Piece;
  void CombineArea(const Rect& region, const Bitmap& source, int source_x, int source_y, RasterOp op,
                   Color source_back, Color dest_back, Color dest_text);
  // The usual shape, done without the plan; false (nothing done): not that shape.
  bool CombineStraight(const Rect& region, const Bitmap& source, int source_x, int source_y, RasterOp op,
                       Color source_back, Color dest_back, Color dest_text);
  void PlanPieces(CombinePlan& plan, const Rect& region, const Bitmap& source, int source_x, int source_y,
                  RasterOp op, Color source_back, Color dest_back, Color dest_text) const;
  void PreparePiece(CombinePlan& plan, Piece& piece);
  void PrepareUniform(CombinePlan& plan, Piece& piece);
  void PrepareTable(CombinePlan& plan, Piece& piece);
  void PrepareRows(CombinePlan& plan, Piece& piece);
  void MakeTablesExplicit();
  void ExecutePiece(CombinePlan& plan, Piece& piece);
  // After a combine set the overlay's tables: what they leave of the base is taken in or dropped.
  void SettleOverlayTables();
  void PlaceOverlay(CombinePlan& plan, const Piece& piece);
  void OverlayOverBase(const Piece& piece);
  void CombineRows(const Rect& part, const Source& source, RasterOp op);
  void CombineConstant(const Rect& part, std::uint32_t value, RasterOp op);
  void CombineTables(const Source& source, RasterOp op);

  PixelFormat format_;
  int width_;
  int height_;
  Base base_ = Base::Uniform;
  std::uint32_t uniform_ = 0;  // the base's value while it is Uniform
  pixels::ColorBuffer wide_;   // Full base
  pixels::ByteBuffer narrow_;  // Bilevel base (0x00 / 0xFF), or mono bits
  Overlay overlay_;
  ChangeLog changes_;
  // Made by the first combine worth remembering: most bitmaps (a frame slot's)
  // are never the target of one, and need not carry it.
  std::unique_ptr<std::array<RepeatableCombine, 4>> repeatable_;
  std::uint64_t combines_ = 0;
  struct Loan {
    const Color* rows = nullptr;  // the lent rows; null: none lent
    pixels::ColorBuffer kept;     // the lent rows once the base let them go
    bool frozen = false;
  } loan_;
};

}  // namespace velmora
