// Everything the raster engine keeps on a thread between operations, in one
// object: pooled pixel buffers and overlay tables, the colours of the
// pictures drawn last, the facts of compressed pictures, and the rows one
// operation computes. Its rules of lifetime are these, and only here:
//
//  - One cache a thread, made at the thread's first raster work and
//    destroyed when the thread ends. Bitmaps may outlive it (released by
//    another thread-local's destructor): ForThisThread() then answers
//    nullptr, releases free their storage at once and nothing is kept.
//    A thread that never took from its cache keeps nothing it releases.
//  - A buffer or table set taken from the cache belongs to the taker until
//    it is given back; given back, it waits for the next taker on the same
//    thread (none of its contents initialised), within a fixed number and
//    byte budget. A thread gives back only to its own cache.
//  - The colours of a picture over a background (ColorsOf) stay valid
//    until two other pictures' (or backgrounds') colours are looked up on
//    the thread: an operation between two pictures needs both at once.
//    Once the cache is gone they are worked out into SpareColors(), a pair
//    that lasts as long as the thread, with the same rule.
//  - Compressed pictures' facts are remembered in a fixed number of places
//    by handle; the rows of an operation (Rows) are valid during it only.
//
// Per-thread state kept elsewhere, none of it raster state: the decoder's
// cache of decompressed pictures (Picture.h), the picture loader's read
// buffer and last palette, the GDI handle table with its spare bitmap
// objects (which makes this cache first, so that the cache outlives them),
// and each thread's event loop.
//
// Internal to the raster engine: hosts never see it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Color.h"
#include "platform/gif/Picture.h"

namespace velmora {

struct OverlayTables;

class RasterCache;

namespace raster_cache_detail {
// The thread's cache while it exists: one plain thread-local read on the
// way in, inline (reaching thread-local storage from a shared library is a
// call of its own already).
inline thread_local RasterCache* t_cache = nullptr;
// Makes the thread's cache at its first use; nullptr once it is gone.
RasterCache* MakeForThisThread() noexcept;
}  // namespace raster_cache_detail

class RasterCache {
 public:
  // This thread's cache; nullptr once the thread's cache is gone.
  static RasterCache* ForThisThread() noexcept {
    if (RasterCache* cache = raster_cache_detail::t_cache) return cache;
    return raster_cache_detail::MakeForThisThread();
  }
  // The same, but nullptr too while the thread has made none (what gives
  // back uses: a thread that never took anything keeps nothing).
  static RasterCache* ExistingForThisThread() noexcept { return raster_cache_detail::t_cache; }

  RasterCache() noexcept;
  ~RasterCache();
  RasterCache(const RasterCache&) = delete;
  RasterCache& operator=(const RasterCache&) = delete;

  // --- Pixel buffers ---
  static constexpr std::size_t kMaxBuffersPerType = 6;
  static constexpr std::size_t kMaxBufferBytes = std::size_t{64} << 20;
  // The smallest pooled buffer of at least `count` pixels (its capacity
  // in `capacity`), or nullptr.
  template <typename Pixel>
  std::unique_ptr<Pixel[]> TakeBuffer(std::size_t count, std::size_t& capacity) noexcept;
  template <typename Pixel>
  void GiveBuffer(std::unique_ptr<Pixel[]>& pixels, std::size_t capacity) noexcept;
  std::size_t pooled_bytes() const noexcept { return pooled_bytes_; }
  std::size_t pooled_buffers() const noexcept { return colors_.size() + bytes_.size(); }

  // --- Overlay tables ---
  std::unique_ptr<OverlayTables> TakeTables() noexcept;
  void GiveTables(std::unique_ptr<OverlayTables>& tables) noexcept;

  // --- Colours of a picture over a background ---
  struct Colors {
    const DecodedPicture* picture = nullptr;
    std::uint32_t handle = 0;
    Color back = 0;
    std::array<Color, 256> colors;
  };
  // The entry for (picture, back); `found` false: a fresh entry (the one
  // not used last) that the caller fills.
  Colors& ColorsOf(const DecodedPicture& picture, Color back, bool& found) noexcept;
  // The same without a cache (after it is gone).
  static Colors& SpareColors(const DecodedPicture& picture, Color back, bool& found) noexcept;

  // --- Facts of compressed pictures ---
  DecodedPicture::IndexFacts FactsOf(const DecodedPicture& picture) noexcept;

  // --- Rows computed during one operation ---
  struct Rows {
    std::vector<Color> colors;
    std::vector<std::uint8_t> bytes;
  };
  // At least `count` of each; OutOfMemory when they cannot be had.
  Rows& RowsFor(std::size_t count);
  Rows& rows() noexcept { return rows_; }

 private:
  template <typename Pixel>
  struct Pooled {
    std::unique_ptr<Pixel[]> pixels;
    std::size_t capacity;
  };
  template <typename Pixel>
  std::vector<Pooled<Pixel>>& List() noexcept;

  struct Facts {
    const DecodedPicture* picture = nullptr;
    std::uint32_t handle = 0;
    DecodedPicture::IndexFacts facts{};
  };
  static constexpr std::size_t kMaxTables = 8;
  static constexpr std::uint32_t kFactPlaces = 64;

  std::vector<Pooled<Color>> colors_;
  std::vector<Pooled<std::uint8_t>> bytes_;
  std::size_t pooled_bytes_ = 0;
  std::vector<std::unique_ptr<OverlayTables>> tables_;
  struct ColorPair {
    std::array<Colors, 2> entries;
    int used_last = 0;
    Colors& Find(const DecodedPicture& picture, Color back, bool& found) noexcept;
  };
  ColorPair picture_colors_;
  std::array<Facts, kFactPlaces> facts_;
  Rows rows_;
};

}  // namespace velmora
