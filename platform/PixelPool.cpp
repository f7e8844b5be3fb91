// The per-thread pool of pixel buffers. It keeps a few released buffers of
// each pixel type, within a byte budget, and hands out the smallest one that
// is large enough. A thread's pool may be gone before the last bitmaps of
// that thread are destroyed; their storage is then simply freed.
#include "platform/PixelPool.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/Error.h"

namespace velmora::pixels {
namespace {

// Enough for the work surfaces of a few controls and the scratch images of
// a step; anything beyond goes back to the allocator.
constexpr std::size_t kMaxPooledBuffers = kMaxPooledBuffersPerType;
constexpr std::size_t kMaxPooledBytes = std::size_t{64} << 20;

thread_local bool pool_alive = false;

template <typename Pixel>
struct FreeList {
  struct Entry {
    std::unique_ptr<Pixel[]> pixels;
    std::size_t capacity;
  };
  std::vector<Entry> entries;
};

struct Pool {
  FreeList<Color> colors;
  FreeList<std::uint8_t> bytes;
  std::size_t pooled_bytes = 0;

  Pool() {
    colors.entries.reserve(kMaxPooledBuffers);
    bytes.entries.reserve(kMaxPooledBuffers);
    pool_alive = true;
  }
  ~Pool() { pool_alive = false; }

  template <typename Pixel>
  FreeList<Pixel>& List();
};

template <>
FreeList<Color>& Pool::List<Color>() {
  return colors;
}
template <>
FreeList<std::uint8_t>& Pool::List<std::uint8_t>() {
  return bytes;
}

Pool& ThisThreadPool() {
  thread_local Pool pool;
  return pool;
}

}  // namespace

template <typename Pixel>
PixelBuffer<Pixel> PixelBuffer<Pixel>::Acquire(std::size_t count) {
  if (count == 0) count = 1;
  Pool& pool = ThisThreadPool();
  auto& entries = pool.List<Pixel>().entries;
  auto best = entries.end();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->capacity >= count && (best == entries.end() || it->capacity < best->capacity)) best = it;
  }
  if (best != entries.end()) {
    PixelBuffer buffer(std::move(best->pixels), best->capacity);
    pool.pooled_bytes -= best->capacity * sizeof(Pixel);
    entries.erase(best);
    return buffer;
  }
  try {
    return PixelBuffer(std::make_unique_for_overwrite<Pixel[]>(count), count);
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode::OutOfMemory);
  }
}

template <typename Pixel>
void PixelBuffer<Pixel>::ReleaseToPool() noexcept {
  const std::size_t bytes = capacity_ * sizeof(Pixel);
  if (pool_alive) {
    Pool& pool = ThisThreadPool();
    auto& entries = pool.List<Pixel>().entries;
    if (bytes <= kMaxPooledBytes) {
      // Make room by dropping the smallest buffers: the large ones are the
      // ones worth keeping.
      while (!entries.empty() && (entries.size() >= kMaxPooledBuffers || pool.pooled_bytes + bytes > kMaxPooledBytes)) {
        const auto smallest = std::min_element(entries.begin(), entries.end(),
                                               [](const auto& a, const auto& b) { return a.capacity < b.capacity; });
        pool.pooled_bytes -= smallest->capacity * sizeof(Pixel);
        entries.erase(smallest);
      }
      // The reserve made in the pool's constructor means no allocation here.
      entries.push_back({std::move(pixels_), capacity_});
      pool.pooled_bytes += bytes;
    }
  }
  pixels_.reset();
  capacity_ = 0;
}

template class PixelBuffer<Color>;
template class PixelBuffer<std::uint8_t>;

std::size_t PooledBytes() noexcept { return pool_alive ? ThisThreadPool().pooled_bytes : 0; }

std::size_t PooledBuffers() noexcept {
  if (!pool_alive) return 0;
  const Pool& pool = ThisThreadPool();
  return pool.colors.entries.size() + pool.bytes.entries.size();
}

}  // namespace velmora::pixels
