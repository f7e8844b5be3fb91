// Pixel buffers that come back to the thread's raster cache when released
// (RasterCache keeps them, within its budget); a thread whose cache is gone
// frees them at once.
#include "platform/pixels/PixelPool.h"

#include <new>

#include "platform/Error.h"
#include "platform/pixels/RasterCache.h"

namespace velmora::pixels {

template <typename Pixel>
PixelBuffer<Pixel> PixelBuffer<Pixel>::Acquire(std::size_t count) {
  if (count == 0) count = 1;
  if (RasterCache* cache = RasterCache::ForThisThread()) {
    std::size_t capacity = 0;
    if (std::unique_ptr<Pixel[]> pooled = cache->TakeBuffer<Pixel>(count, capacity)) {
      return PixelBuffer(std::move(pooled), capacity);
    }
  }
  try {
    return PixelBuffer(std::make_unique_for_overwrite<Pixel[]>(count), count);
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode::OutOfMemory);
  }
}

template <typename Pixel>
void PixelBuffer<Pixel>::ReleaseToPool() noexcept {
  if (RasterCache* cache = RasterCache::ExistingForThisThread()) cache->GiveBuffer<Pixel>(pixels_, capacity_);
  pixels_.reset();
  capacity_ = 0;
}

template class PixelBuffer<Color>;
template class PixelBuffer<std::uint8_t>;

std::size_t PooledBytes() noexcept {
  const RasterCache* cache = RasterCache::ExistingForThisThread();
  return cache ? cache->pooled_bytes() : 0;
}

std::size_t PooledBuffers() noexcept {
  const RasterCache* cache = RasterCache::ExistingForThisThread();
  return cache ? cache->pooled_buffers() : 0;
}

}  // namespace velmora::pixels
