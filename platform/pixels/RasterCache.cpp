// The raster engine's per-thread cache (see RasterCache.h for its rules).
#include "platform/pixels/RasterCache.h"

#include <algorithm>
#include <new>

#include "platform/Error.h"
#include "platform/pixels/OverlayTables.h"

namespace velmora {
namespace {

// Keeps pixel buffers, overlay tables, picture colours and picture facts on one thread for reuse,
// so none of it needs a lock. The first request builds the holder, which publishes its cache
// through the thread's pointer and withdraws it when the thread ends. Buffers and tables move out
// to a taker and back by ownership transfer, while colours and rows are lent by reference. This
// flag has no destructor, so it can still be read after the holder is gone.
thread_local bool t_cache_gone = false;

struct Holder {
  RasterCache cache;
  Holder() noexcept { raster_cache_detail::t_cache = &cache; }
  ~Holder() {
    // Cleared before the cache member is destroyed, so anything released from here on no longer
    // finds the cache.
    raster_cache_detail::t_cache = nullptr;
    t_cache_gone = true;
  }
};

}  // namespace

RasterCache* raster_cache_detail::MakeForThisThread() noexcept {
  // Without this test, a late call would get the address of the already destroyed holder.
  if (t_cache_gone) return nullptr;
  thread_local Holder holder;
  return &holder.cache;
}

RasterCache::RasterCache() noexcept {
  // Reserved now, so that giving back never allocates; without the room
  // nothing is kept.
  try {
    colors_.reserve(kMaxBuffersPerType);
    bytes_.reserve(kMaxBuffersPerType);
    tables_.reserve(kMaxTables);
  } catch (const std::bad_alloc&) {
  }
}

RasterCache::~RasterCache() = default;

template <>
std::vector<RasterCache::Pooled<Color>>& RasterCache::List<Color>() noexcept {
  return colors_;
}
template <>
std::vector<RasterCache::Pooled<std::uint8_t>>& RasterCache::List<std::uint8_t>() noexcept {
  return bytes_;
}

template <typename Pixel>
std::unique_ptr<Pixel[]> RasterCache::TakeBuffer(std::size_t count, std::size_t& capacity) noexcept {
  auto& entries = List<Pixel>();
  auto best = entries.end();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    // Best fit: with capacities 100, 400 and 250 and a count of 200, the 250 is taken. The strict
    // comparison keeps the first of equals.
    if (it->capacity >= count && (best == entries.end() || it->capacity < best->capacity)) best = it;
  }
  if (best == entries.end()) return nullptr;
  std::unique_ptr<Pixel[]> pixels = std::move(best->pixels);
  capacity = best->capacity;
  pooled_bytes_ -= best->capacity * sizeof(Pixel);
  entries.erase(best);
  return pixels;
}

template <typename Pixel>
void RasterCache::GiveBuffer(std::unique_ptr<Pixel[]>& pixels, std::size_t capacity) noexcept {
  const std::size_t bytes = capacity * sizeof(Pixel);
  // On the early returns the buffer is not moved, so it still belongs to the caller.
  if (bytes > kMaxBufferBytes) return;
  auto& entries = List<Pixel>();
  // Make room by dropping the smallest buffers: the large ones are the
  // ones worth keeping.
  while (!entries.empty() && (entries.size() >= kMaxBuffersPerType || pooled_bytes_ + bytes > kMaxBufferBytes)) {
    const auto smallest = std::min_element(entries.begin(), entries.end(),
                                           [](const auto& a, const auto& b) { return a.capacity < b.capacity; });
    pooled_bytes_ -= smallest->capacity * sizeof(Pixel);
    entries.erase(smallest);
  }
  // Reached with a full list when the constructor's reserve failed and the capacity is 0; pushing
  // would then allocate inside a noexcept function.
  if (entries.size() == entries.capacity()) return;
  entries.push_back({std::move(pixels), capacity});
  pooled_bytes_ += bytes;
}

template std::unique_ptr<Color[]> RasterCache::TakeBuffer<Color>(std::size_t, std::size_t&) noexcept;
template std::unique_ptr<std::uint8_t[]> RasterCache::TakeBuffer<std::uint8_t>(std::size_t, std::size_t&) noexcept;
template void RasterCache::GiveBuffer<Color>(std::unique_ptr<Color[]>&, std::size_t) noexcept;
template void RasterCache::GiveBuffer<std::uint8_t>(std::unique_ptr<std::uint8_t[]>&, std::size_t) noexcept;

std::unique_ptr<OverlayTables> RasterCache::TakeTables() noexcept {
  if (tables_.empty()) return nullptr;
  std::unique_ptr<OverlayTables> tables = std::move(tables_.back());
  tables_.pop_back();
  return tables;
}

void RasterCache::GiveTables(std::unique_ptr<OverlayTables>& tables) noexcept {
  if (tables_.size() < std::min(kMaxTables, tables_.capacity())) tables_.push_back(std::move(tables));
}

RasterCache::Colors& RasterCache::ColorsOf(const DecodedPicture& picture, Color back, bool& found) noexcept {
  return picture_colors_.Find(picture, back, found);
}

RasterCache::Colors& RasterCache::SpareColors(const DecodedPicture& picture, Color back, bool& found) noexcept {
  thread_local ColorPair spare;  // trivially destroyed: there until the thread's storage goes
  return spare.Find(picture, back, found);
}

RasterCache::Colors& RasterCache::ColorPair::Find(const DecodedPicture& picture, Color back, bool& found) noexcept {
  for (int i = 0; i < 2; ++i) {
    Colors& entry = entries[static_cast<std::size_t>(i)];
    // The handle is compared as well as the address, because a later picture may be built at the
    // same address.
    if (entry.picture == &picture && entry.handle == picture.handle() && entry.back == back) {
      used_last = i;
      found = true;
      return entry;
    }
  }
  // Replace the entry not used last, so the two most recent stay valid.
  used_last = 1 - used_last;
  // If A sits in entry 1 and B in entry 0, a hit on A sets used_last to 1, so a new C replaces B
  // and A's reference stays good.
  Colors& entry = entries[static_cast<std::size_t>(used_last)];
  entry.picture = &picture;
  entry.handle = picture.handle();
  entry.back = back;
  // The key is already stored, so the caller must fill the colours now; the next look-up will
  // report them as found.
  found = false;
  return entry;
}

DecodedPicture::IndexFacts RasterCache::FactsOf(const DecodedPicture& picture) noexcept {
  // Handles 5 and 69 share place 5, and the later one overwrites the earlier. An unused place
  // holds a null picture and so never matches.
  Facts& entry = facts_[picture.handle() % kFactPlaces];
  if (entry.picture != &picture || entry.handle != picture.handle()) {
    entry = {&picture, picture.handle(), picture.index_facts()};
  }
  return entry.facts;
}

RasterCache::Rows& RasterCache::RowsFor(std::size_t count) {
  try {
    // The rows only grow, and growing may move them, so pointers from an earlier call must not be
    // kept.
    if (rows_.colors.size() < count) rows_.colors.resize(count);
    if (rows_.bytes.size() < count) rows_.bytes.resize(count);
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode::OutOfMemory);
  }
  return rows_;
}

}  // namespace velmora
