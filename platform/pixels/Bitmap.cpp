// Bitmap storage: the base and overlay layers, reads through them, and the
// folding of an overlay into stored pixels when something writes them.
#include "platform/pixels/Bitmap.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "platform/pixels/BitLookUp.h"
#include "platform/Error.h"
#include "platform/base/Limits.h"
#include "platform/pixels/OverlayTables.h"
#include "platform/pixels/PixelRowsWide.h"
#include "platform/pixels/RasterCache.h"

namespace velmora {
namespace {

using overlay_rows::ApplyOverlayRow;
using pixels::FillRow;
using pixels::IsBilevel;
using pixels::NarrowBilevel;
using pixels::WidenBilevel;

// The folds the wide look-ups take: from a few hundred pixels (below, the
// tables' split costs more than it saves) to about a megabyte of colours
// (beyond, the fold streams from memory, and the scalar loop keeps pace
// with it better: measured slower on a 1024 x 768 frame).
constexpr std::int64_t kWideFoldAtLeast = 256;
constexpr std::int64_t kWideFoldAtMost = 256 * 1024;

}  // namespace

void OverlayTablesReturn::operator()(OverlayTables* tables) const noexcept {
  std::unique_ptr<OverlayTables> owned(tables);
  if (RasterCache* cache = RasterCache::ExistingForThisThread()) cache->GiveTables(owned);
}

OverlayTablesPtr AcquireOverlayTables() {
  if (RasterCache* cache = RasterCache::ForThisThread()) {
    if (std::unique_ptr<OverlayTables> pooled = cache->TakeTables()) return OverlayTablesPtr(pooled.release());
  }
  try {
    return OverlayTablesPtr(std::make_unique_for_overwrite<OverlayTables>().release());
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode::OutOfMemory);
  }
}

PictureFacts FactsOf(const DecodedPicture& picture) {
  // A picture held as indices keeps its own facts; a compressed one's are
  // kept by the thread's cache.
  DecodedPicture::IndexFacts facts{};
  RasterCache* cache = picture.is_compressed() ? RasterCache::ForThisThread() : nullptr;
  facts = cache ? cache->FactsOf(picture) : picture.index_facts();
  return {facts.complete, std::min(256, (facts.largest + 8) / 8 * 8)};
}

const std::array<Color, 256>& PictureColorsOver(const DecodedPicture& picture, Color back) {
  // With no transparent index the colours are the palette's own, whatever the back.
  if (picture.transparent_index() < 0) return picture.palette().colors;
  bool found = false;
  RasterCache* cache = RasterCache::ForThisThread();
  RasterCache::Colors& entry =
      cache ? cache->ColorsOf(picture, back, found) : RasterCache::SpareColors(picture, back, found);
  if (found) return entry.colors;
  // Only the entries below the picture's index bound are ever looked up:
  // the palette's colours there, with the transparent index showing `back`
  // (what ColorsOver gives, without copying all 256 twice).
  const int bound = FactsOf(picture).index_bound;
  std::copy_n(picture.palette().colors.begin(), bound, entry.colors.begin());
  const int transparent = picture.transparent_index();
  if (transparent >= 0 && transparent < bound) entry.colors[static_cast<std::size_t>(transparent)] = back;
  return entry.colors;
}

Bitmap::Bitmap(PixelFormat format, int width, int height, Color fill)
    : format_(format), width_(width), height_(height) {
  CheckedPixelCount(width, height);
  fill &= kColorBits;
  uniform_ = format_ == PixelFormat::Mono ? (fill == kWhite ? 1u : 0u) : fill;
}

void Bitmap::Reset(PixelFormat format, int width, int height, Color fill) {
  CheckedPixelCount(width, height);
  // Mostly an emptied object (a spare) is reset, which has nothing to let go
  // of. A uniform base holds no storage, and tables come only with a picture.
  if (has_overlay()) DropOverlay();
  if (base_ != Base::Uniform) ReleaseBase();
  format_ = format;
  width_ = width;
  height_ = height;
  fill &= kColorBits;
  uniform_ = format_ == PixelFormat::Mono ? (fill == kWhite ? 1u : 0u) : fill;
  changes_.StartAnew();
  repeatable_.reset();
  combines_ = 0;
}

Bitmap::~Bitmap() = default;
Bitmap::Bitmap(Bitmap&& other) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&& other) noexcept = default;

OverlayTableView Bitmap::ViewOf(const Overlay& overlay) const {
  if (!overlay.tables) {
    const auto& colors = PictureColorsOver(*overlay.picture, overlay.back);
    return {nullptr, colors.data(), 0, overlay.back};
  }
  const OverlayTables& tables = *overlay.tables;
  return {tables.keeps_nothing ? nullptr : tables.keep.data(), tables.set.data(), tables.keep_fill,
          tables.set_fill};
}

bool Bitmap::overlay_ignores_base() const noexcept { return !overlay_.tables || overlay_.tables->keeps_nothing; }

bool Bitmap::is_virtual() const noexcept { return base_ == Base::Uniform || has_overlay(); }

Bitmap::Layout Bitmap::layout() const noexcept {
  return {base_, has_overlay(), has_overlay() && !overlay_ignores_base()};
}

std::size_t Bitmap::storage_bytes() const noexcept {
  return wide_.capacity() * sizeof(Color) + narrow_.capacity() + (overlay_.tables ? sizeof(OverlayTables) : 0);
}

// --- Storage changes that keep every pixel's value ---

void Bitmap::StoreBase(bool bilevel, bool overwritten) {
  assert(base_ == Base::Uniform);
  const auto count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  // Under an overlay that covers everything and ignores the base, the base
  // values are never seen: no need to write them.
  const bool hidden = overwritten || (has_overlay() && overlay_.rect == whole() && overlay_ignores_base());
  if (format_ == PixelFormat::Mono || (bilevel && IsBilevel(uniform_))) {
    narrow_ = pixels::ByteBuffer::Acquire(count);
    const auto value = static_cast<std::uint8_t>(format_ == PixelFormat::Mono ? uniform_ : NarrowBilevel(uniform_));
    if (!hidden) std::fill_n(narrow_.data(), count, value);
    base_ = Base::Bilevel;
  } else {
    // Rows lent out and let go of are taken up again unless the borrower
    // may be reading them.
    if (loan_.kept && !loan_.frozen && loan_.kept.capacity() >= count) {
      wide_ = std::move(loan_.kept);
    } else {
      wide_ = pixels::ColorBuffer::Acquire(count);
    }
    if (!hidden) std::fill_n(wide_.data(), count, uniform_);
    base_ = Base::Full;
  }
}

void Bitmap::WidenBase() {
  assert(format_ == PixelFormat::Color && base_ == Base::Bilevel);
  const auto count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  pixels::ColorBuffer wide = pixels::ColorBuffer::Acquire(count);
  const std::uint8_t* from = narrow_.data();
  Color* to = wide.data();
  for (std::size_t i = 0; i < count; ++i) to[i] = WidenBilevel(from[i]);
  wide_ = std::move(wide);
  narrow_.Release();
  base_ = Base::Full;
}

void Bitmap::EnsureBaseFor(bool bilevel_values) {
  if (base_ == Base::Uniform) {
    StoreBase(bilevel_values);
  } else if (format_ == PixelFormat::Color && base_ == Base::Bilevel && !bilevel_values) {
    WidenBase();
  }
}

void Bitmap::ReleaseBase() noexcept {
  KeepLentRows();
  wide_.Release();
  narrow_.Release();
  base_ = Base::Uniform;
  uniform_ = 0;
}

// --- Lending ---

const Color* Bitmap::Lend() {
  assert(format_ == PixelFormat::Color);
  loan_.frozen = false;
  Materialize();
  // The previous loan ends: its rows are either these or no longer read.
  if (loan_.kept.data() != wide_.data()) loan_.kept.Release();
  loan_.rows = wide_.data();
  return loan_.rows;
}

void Bitmap::EndLoan() noexcept {
  loan_.kept.Release();
  loan_.rows = nullptr;
  loan_.frozen = false;
}

void Bitmap::KeepLentRows() noexcept {
  if (loan_.rows != nullptr && wide_ && wide_.data() == loan_.rows) loan_.kept = std::move(wide_);
}

void Bitmap::BeforeWrite() {
  if (!loan_.frozen || loan_.rows == nullptr || !wide_ || wide_.data() != loan_.rows) return;
  const auto count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  pixels::ColorBuffer copy = pixels::ColorBuffer::Acquire(count);
  std::copy_n(wide_.data(), count, copy.data());
  loan_.kept = std::move(wide_);
  wide_ = std::move(copy);
}

bool Bitmap::OverlayIsBilevel() const {
  if (format_ == PixelFormat::Mono) return true;
  const OverlayTableView view = ViewOf(overlay_);
  const int bound = overlay_.bound;
  if (!IsBilevel(view.set_fill) || !AllBilevel(view.set, bound)) return false;
  return !view.keep || (IsBilevel(view.keep_fill) && AllBilevel(view.keep, bound));
}

inline bool Bitmap::PictureCovers(const Overlay& overlay, const Rect& area) noexcept {
  const DecodedPicture& picture = *overlay.picture;
  const std::int64_t picture_left = std::int64_t{area.left} - overlay.origin_x;
  const std::int64_t picture_top = std::int64_t{area.top} - overlay.origin_y;
  return overlay.complete && picture_left >= 0 && picture_top >= 0 &&
         picture_left + area.width() <= picture.width() && picture_top + area.height() <= picture.height() &&
         picture.row_present(static_cast<int>(picture_top));  // a compressed picture may not decompress now
}

const std::uint8_t* Bitmap::PictureIndices(const Overlay& overlay, int x, int y) noexcept {
  return overlay.picture->row(y - overlay.origin_y).data() + (x - overlay.origin_x);
}

bool Bitmap::FoldBitsRect(const Overlay& overlay, const OverlayTableView& view, const Rect& area) {
  // Worth making the bit tables (a pass over the tables' entries) only when
  // the area is several times larger.
  constexpr std::int64_t kPixelsPerEntry = 4;
  if (std::int64_t{area.width()} * area.height() < kPixelsPerEntry * overlay.bound) return false;
  const std::uint32_t full = domain_mask();
  pixels::BitTable keep;
  pixels::BitTable set;
  if (!pixels::MakeBitTable(view.set, overlay.bound, full, set)) return false;
  if (view.keep && !pixels::MakeBitTable(view.keep, overlay.bound, full, keep)) return false;
  const auto one = static_cast<std::uint8_t>(full);
  const auto count = static_cast<std::size_t>(area.width());
  const std::uint8_t* index = PictureIndices(overlay, area.left, area.top);
  const auto index_stride = static_cast<std::size_t>(overlay.picture->width());
  for (int y = area.top; y < area.bottom; ++y, index += index_stride) {
    std::uint8_t* out = NarrowRow(y) + area.left;
    if (view.keep) {
      pixels::KeepSetBitsRow(out, index, keep, set, one, count);
    } else {
      pixels::LookUpBitsRow(out, index, set, one, count);
    }
  }
  return true;
}

void Bitmap::FoldRect(const Overlay& overlay, const Rect& area) {
  if (area.empty()) return;
  const OverlayTableView view = ViewOf(overlay);
  const DecodedPicture& picture = *overlay.picture;
  if (PictureCovers(overlay, area)) {
    // The usual case: the picture covers the area with every row decoded,
    // so each row is one look-up pass.
    const auto count = static_cast<std::size_t>(area.width());
    if (base_ != Base::Full && FoldBitsRect(overlay, view, area)) return;
    // A complete picture's rows lie one after another.
    const std::uint8_t* index = PictureIndices(overlay, area.left, area.top);
    const auto index_stride = static_cast<std::size_t>(picture.width());
    const std::int64_t pixels = std::int64_t{area.width()} * area.height();
    if (base_ == Base::Full && pixels >= kWideFoldAtLeast && pixels <= kWideFoldAtMost) {
      // 64 pixels at a time where the processor can, once the tables are
      // split into planes.
      pixels::WideColorTables wide;
      if (pixels::MakeWideColorTables(view.keep, view.set, overlay.bound, wide)) {
        pixels::LookUpWideRows(WideRow(area.top) + area.left, static_cast<std::size_t>(width_), index, index_stride,
                               count, area.height(), wide);
        return;
      }
    }
    // Any index that leaves the pixel as it is will do: the picture's
    // transparent index is one on the display after the mask (no search
    // through the tables for it).
    const int transparent = picture.transparent_index();
    int kept = -1;
    if (base_ == Base::Full && view.keep) {
      kept = transparent >= 0 && transparent < overlay.bound &&
                     (view.keep[transparent] & kColorBits) == kColorBits && view.set[transparent] == 0
                 ? transparent
                 : pixels::KeepingIndex(view.keep, view.set, overlay.bound, kColorBits);
    }
    for (int y = area.top; y < area.bottom; ++y, index += index_stride) {
      if (base_ == Base::Full) {
        Color* out = WideRow(y) + area.left;
        if (kept >= 0) {
          pixels::KeepSetLookUpRowSkipping<Color>(out, index, view.keep, view.set, count,
                                                  static_cast<std::uint8_t>(kept));
        } else if (view.keep) {
          pixels::KeepSetLookUpRow<Color>(out, index, view.keep, view.set, count);
        } else {
          pixels::LookUpRow<Color>(out, index, view.set, count);
        }
      } else {
        std::uint8_t* out = NarrowRow(y) + area.left;
        if (view.keep) {
          pixels::KeepSetLookUpRow<std::uint8_t>(out, index, view.keep, view.set, count);
        } else {
          pixels::LookUpRow<std::uint8_t>(out, index, view.set, count);
        }
      }
    }
    return;
  }
  for (int y = area.top; y < area.bottom; ++y) {
    if (base_ == Base::Full) {
      ApplyOverlayRow<Color>(picture, overlay.origin_x, overlay.origin_y, view, y, area.left, area.right,
                             WideRow(y) + area.left);
    } else {
      ApplyOverlayRow<std::uint8_t>(picture, overlay.origin_x, overlay.origin_y, view, y, area.left, area.right,
                                    NarrowRow(y) + area.left);
    }
  }
}

void Bitmap::FoldOverlay() {
  if (!has_overlay()) return;
  BeforeWrite();
  // A base of 32-bit colours takes any overlay as it is.
  if (base_ != Base::Full) EnsureBaseFor(OverlayIsBilevel());
  FoldRect(overlay_, overlay_.rect);
  DropOverlay();
}

void Bitmap::FoldOverlayOutside(const Rect& kept) {
  if (!has_overlay()) return;
  const Rect& r = overlay_.rect;
  if (kept.contains(r)) return;
  assert(base_ != Base::Uniform);
  if (!r.intersects(kept)) {
    FoldRect(overlay_, r);
  } else {
    const Rect inner{std::max(r.left, kept.left), std::max(r.top, kept.top), std::min(r.right, kept.right),
                     std::min(r.bottom, kept.bottom)};
    FoldRect(overlay_, {r.left, r.top, r.right, inner.top});
    FoldRect(overlay_, {r.left, inner.bottom, r.right, r.bottom});
    FoldRect(overlay_, {r.left, inner.top, inner.left, inner.bottom});
    FoldRect(overlay_, {inner.right, inner.top, r.right, inner.bottom});
  }
}

void Bitmap::DropOverlay() noexcept {
  overlay_.picture.reset();
  overlay_.tables.reset();
}

void Bitmap::SettleForReading() {
  if (!has_overlay() || overlay_ignores_base()) return;
  try {
    FoldOverlay();
  } catch (const Error&) {
    // No storage for the base: the overlay stays, and reads compute it.
  }
}

void Bitmap::Materialize() {
  if (format_ == PixelFormat::Color) {
    // Straight to 32-bit colours, with any overlay folded into them: not
    // into bi-level bytes first that are then widened.
    if (base_ == Base::Uniform) {
      StoreBase(false);
    } else if (base_ == Base::Bilevel) {
      WidenBase();
    }
  }
  FoldOverlay();
  if (base_ == Base::Uniform) StoreBase(true);  // mono
}

// --- Whole-bitmap changes ---

void Bitmap::Fill(Color color) {
  color &= kColorBits;
  if (has_overlay()) DropOverlay();
  if (base_ != Base::Uniform) ReleaseBase();
  uniform_ = format_ == PixelFormat::Mono ? (color == kWhite ? 1u : 0u) : color;
  changes_.Note(whole());
}

void Bitmap::ShowPictureOver(const PictureRef& picture, Color back) {
  assert(format_ == PixelFormat::Color);
  if (picture && overlay_.picture == picture && !overlay_.tables && base_ == Base::Uniform &&
      overlay_.origin_x == 0 && overlay_.origin_y == 0 &&
      overlay_.rect == Rect{0, 0, std::min(width_, picture->width()), std::min(height_, picture->height())} &&
      !picture->is_compressed()) {
    // The picture shown already, over another colour (a frame slot's image
    // when its background changes): only the colour is new. The facts of a
    // picture held as indices never change once it is made. (The overlay's
    // rectangle is never empty.)
    back &= kColorBits;
    uniform_ = back;
    overlay_.back = back;
    changes_.Note(whole());
    return;
  }
  ShowPictureAfresh(picture, back);
}

void Bitmap::ShowPictureAfresh(const PictureRef& picture, Color back) {
  Fill(back);
  if (!picture) return;
  const Rect rect{0, 0, std::min(width_, picture->width()), std::min(height_, picture->height())};
  if (rect.empty()) return;
  if (picture->holds_colors()) {
    // No tables for a picture of colours: its pixels go into plain storage.
    const Color shown_back = back & kColorBits;
    for (int y = rect.top; y < rect.bottom; ++y) {
      const std::span<const Color> from = picture->color_row(y);
      const std::span<Color> to = ColorRow(y);
      for (int x = rect.left; x < rect.right; ++x) to[x] = from[x] == kTransparentPixel ? shown_back : from[x];
    }
    return;
  }
  overlay_.picture = picture;
  overlay_.origin_x = 0;
  overlay_.origin_y = 0;
  overlay_.rect = rect;
  overlay_.back = back & kColorBits;
  const PictureFacts facts = FactsOf(*overlay_.picture);
  overlay_.bound = facts.index_bound;
  overlay_.complete = facts.complete;
}

void Bitmap::Resize(int width, int height, Color fill) {
  if (width == width_ && height == height_) return;
  CheckedPixelCount(width, height);
  fill &= kColorBits;
  const std::uint32_t value = format_ == PixelFormat::Mono ? (fill == kWhite ? 1u : 0u) : fill;
  if (base_ == Base::Uniform && uniform_ == value) {
    // Every pixel outside the overlay is the new fill already: the kept part
    // of the overlay is all that stays.
    if (has_overlay()) {
      Rect& r = overlay_.rect;
      r.right = std::min(r.right, width);
      r.bottom = std::min(r.bottom, height);
      if (r.empty()) DropOverlay();
    }
    width_ = width;
    height_ = height;
    changes_.Note(whole());
    return;
  }
  Bitmap resized(format_, width, height, fill);
  const int keep_width = std::min(width, width_);
  const int keep_height = std::min(height, height_);
  resized.CopyRect(0, 0, keep_width, keep_height, *this, 0, 0);
  // Still the same bitmap to whoever follows its changes: every pixel changed.
  // A loan outlives the old storage.
  ChangeLog history = std::move(changes_);
  KeepLentRows();
  Loan loan = std::move(loan_);
  *this = std::move(resized);
  changes_ = std::move(history);
  loan_ = std::move(loan);
  repeatable_.reset();
  changes_.Note(whole());
}

void Bitmap::FillRect(int x, int y, int width, int height, Color color) {
  const std::int64_t left = std::max<std::int64_t>(0, x);
  const std::int64_t top = std::max<std::int64_t>(0, y);
  const std::int64_t right = std::min<std::int64_t>(width_, std::int64_t{x} + std::max(0, width));
  const std::int64_t bottom = std::min<std::int64_t>(height_, std::int64_t{y} + std::max(0, height));
  if (left >= right || top >= bottom) return;
  color &= kColorBits;
  const std::uint32_t value = format_ == PixelFormat::Mono ? (color == kWhite ? 1u : 0u) : color;
  const Rect area{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)};
  BeforeWrite();
  CombineConstant(area, value, RasterOp::Copy);
  changes_.Note(area);
}

// --- Rows ---

std::span<Color> Bitmap::ColorRow(int y) {
  assert(format_ == PixelFormat::Color && y >= 0 && y < height_);
  Materialize();
  BeforeWrite();
  changes_.Note({0, y, width_, y + 1});
  return {WideRow(y), static_cast<std::size_t>(width_)};
}

std::span<std::uint8_t> Bitmap::MonoRow(int y) {
  assert(format_ == PixelFormat::Mono && y >= 0 && y < height_);
  Materialize();
  changes_.Note({0, y, width_, y + 1});
  return {NarrowRow(y), static_cast<std::size_t>(width_)};
}

const Color* Bitmap::ReadColorRow(int y, int x, int count, Color* scratch) const {
  assert(format_ == PixelFormat::Color && y >= 0 && y < height_ && x >= 0 && count >= 0 && x + count <= width_);
  const int end = x + count;
  const bool overlaid = has_overlay() && y >= overlay_.rect.top && y < overlay_.rect.bottom &&
                        x < overlay_.rect.right && overlay_.rect.left < end;
  if (base_ == Base::Full && !overlaid) return WideRow(y) + x;
  const auto n = static_cast<std::size_t>(count);
  const bool base_hidden = overlaid && overlay_.rect.left <= x && end <= overlay_.rect.right && overlay_ignores_base();
  if (base_hidden) {
    // The overlay alone decides every pixel of the segment.
  } else if (base_ == Base::Full) {
    std::copy_n(WideRow(y) + x, n, scratch);
  } else if (base_ == Base::Bilevel) {
    const std::uint8_t* from = NarrowRow(y) + x;
    for (std::size_t i = 0; i < n; ++i) scratch[i] = WidenBilevel(from[i]);
  } else {
    FillRow<Color>(scratch, uniform_, n);
  }
  if (overlaid) {
    const int begin = std::max(x, overlay_.rect.left);
    const int stop = std::min(end, overlay_.rect.right);
    ApplyOverlayRow<Color>(*overlay_.picture, overlay_.origin_x, overlay_.origin_y, ViewOf(overlay_), y, begin, stop,
                           scratch + (begin - x));
  }
  return scratch;
}

const std::uint8_t* Bitmap::ReadMonoRow(int y, int x, int count, std::uint8_t* scratch) const {
  assert(format_ == PixelFormat::Mono && y >= 0 && y < height_ && x >= 0 && count >= 0 && x + count <= width_);
  const int end = x + count;
  const bool overlaid = has_overlay() && y >= overlay_.rect.top && y < overlay_.rect.bottom &&
                        x < overlay_.rect.right && overlay_.rect.left < end;
  if (base_ != Base::Uniform && !overlaid) return NarrowRow(y) + x;
  const auto n = static_cast<std::size_t>(count);
  if (base_ != Base::Uniform) {
    std::copy_n(NarrowRow(y) + x, n, scratch);
  } else {
    FillRow<std::uint8_t>(scratch, static_cast<std::uint8_t>(uniform_), n);
  }
  if (overlaid) {
    const int begin = std::max(x, overlay_.rect.left);
    const int stop = std::min(end, overlay_.rect.right);
    ApplyOverlayRow<std::uint8_t>(*overlay_.picture, overlay_.origin_x, overlay_.origin_y, ViewOf(overlay_), y, begin,
                                  stop, scratch + (begin - x));
  }
  return scratch;
}

void Bitmap::CopyArea(const pixels::Area& area, Color* out, std::size_t stride) const {
  const Rect part = pixels::Intersection(area, whole());
  if (part.empty()) return;
  ReadRect(part, out + static_cast<std::size_t>(part.top) * stride + static_cast<std::size_t>(part.left), stride);
}

void Bitmap::ReadRect(const pixels::Area& part, Color* out, std::size_t stride) const {
  assert(format_ == PixelFormat::Color && whole().contains(part));
  if (part.empty()) return;
  const auto count = static_cast<std::size_t>(part.width());
  if (base_ == Base::Full && !has_overlay()) {
    for (int y = part.top; y < part.bottom; ++y, out += stride) std::copy_n(WideRow(y) + part.left, count, out);
    return;
  }
  if (has_overlay() && overlay_ignores_base() && overlay_.rect.contains(part) && PictureCovers(overlay_, part)) {
    // An opaque picture decides every pixel: one look-up pass a row.
    const OverlayTableView view = ViewOf(overlay_);
    const std::uint8_t* index = PictureIndices(overlay_, part.left, part.top);
    const auto index_stride = static_cast<std::size_t>(overlay_.picture->width());
    for (int y = part.top; y < part.bottom; ++y, index += index_stride, out += stride) {
      pixels::LookUpRow<Color>(out, index, view.set, count);
    }
    return;
  }
  for (int y = part.top; y < part.bottom; ++y, out += stride) {
    // Computed rows land in `out` itself; stored rows come back as a pointer.
    const Color* read = ReadColorRow(y, part.left, part.width(), out);
    if (read != out) std::copy_n(read, count, out);
  }
}

void Bitmap::WriteRect(int x, int y, int width, int height, const Color* rows, std::size_t stride) {
  assert(format_ == PixelFormat::Color && x >= 0 && y >= 0);
  const std::int64_t right = std::min<std::int64_t>(width_, std::int64_t{x} + std::max(0, width));
  const std::int64_t bottom = std::min<std::int64_t>(height_, std::int64_t{y} + std::max(0, height));
  if (x >= right || y >= bottom) return;
  const Rect area{x, y, static_cast<int>(right), static_cast<int>(bottom)};
  BeforeWrite();
  if (has_overlay() && overlay_.rect.intersects(area)) {
    if (area.contains(overlay_.rect)) {
      DropOverlay();
    } else {
      FoldOverlay();
    }
  }
  if (base_ == Base::Uniform) {
    StoreBase(false, area == whole());
  } else if (base_ == Base::Bilevel) {
    WidenBase();
  }
  const auto count = static_cast<std::size_t>(area.width());
  for (int row = area.top; row < area.bottom; ++row, rows += stride) std::copy_n(rows, count, WideRow(row) + area.left);
  changes_.Note(area);
}

Color Bitmap::PixelAt(int x, int y) const {
  assert(x >= 0 && x < width_ && y >= 0 && y < height_);
  if (format_ == PixelFormat::Mono) {
    std::uint8_t scratch;
    return *ReadMonoRow(y, x, 1, &scratch) ? kWhite : kBlack;
  }
  Color scratch;
  return *ReadColorRow(y, x, 1, &scratch);
}

}  // namespace velmora
