// Pixel buffers that come back to the thread's raster cache when released
// (see RasterCache.h), so the work surfaces of the frame step and the mask
// builder's scratch images get their storage without a trip through the
// allocator (and, for large ones, without fresh pages to fault in). Buffers
// are not initialised: whoever takes one writes every pixel it later reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/Color.h"

namespace velmora::pixels {

template <typename Pixel>
class PixelBuffer {
 public:
  PixelBuffer() noexcept = default;
  // At least `count` pixels; from the pool when one there is large enough.
  // Throws OutOfMemory when the storage cannot be had.
  static PixelBuffer Acquire(std::size_t count);

  ~PixelBuffer() { Release(); }
  PixelBuffer(PixelBuffer&& other) noexcept
      : pixels_(std::move(other.pixels_)), capacity_(std::exchange(other.capacity_, 0)) {}
  PixelBuffer& operator=(PixelBuffer&& other) noexcept {
    if (this != &other) {
      Release();
      pixels_ = std::move(other.pixels_);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  // Gives the storage back to the pool (or frees it when the pool is full).
  void Release() noexcept {
    if (pixels_) ReleaseToPool();
  }

  Pixel* data() noexcept { return pixels_.get(); }
  const Pixel* data() const noexcept { return pixels_.get(); }
  std::size_t capacity() const noexcept { return capacity_; }
  explicit operator bool() const noexcept { return pixels_ != nullptr; }

 private:
  PixelBuffer(std::unique_ptr<Pixel[]> pixels, std::size_t capacity) noexcept
      : pixels_(std::move(pixels)), capacity_(capacity) {}
  void ReleaseToPool() noexcept;

  std::unique_ptr<Pixel[]> pixels_;
  std::size_t capacity_ = 0;
};

using ColorBuffer = PixelBuffer<Color>;
using ByteBuffer = PixelBuffer<std::uint8_t>;

// What the calling thread's pool holds right now (for tests and probes).
std::size_t PooledBytes() noexcept;
std::size_t PooledBuffers() noexcept;
inline constexpr std::size_t kMaxPooledBuffersPerType = 6;  // RasterCache::kMaxBuffersPerType

}  // namespace velmora::pixels
