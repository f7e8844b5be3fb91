// Ceilings that keep a hostile file from turning into a huge allocation.
#pragma once

#include <cstdint>

namespace velmora {

// Largest surface, bitmap or picture the platform allocates (8192 x 8192).
inline constexpr std::int64_t kMaxSurfacePixels = std::int64_t{1} << 26;

// The check below out of line, with its errors.
std::int64_t CheckedPixelCountOrRaise(std::int64_t width, std::int64_t height);

// Throws InvalidPropertyValue for a negative side, and OutOfMemory when
// width x height (computed in 64 bits) is beyond kMaxSurfacePixels; returns
// the pixel count otherwise. Every bitmap reset asks: a size in range is
// answered inline.
inline std::int64_t CheckedPixelCount(std::int64_t width, std::int64_t height) {
  if (static_cast<std::uint64_t>(width) <= static_cast<std::uint64_t>(kMaxSurfacePixels) &&
      static_cast<std::uint64_t>(height) <= static_cast<std::uint64_t>(kMaxSurfacePixels) &&
      width * height <= kMaxSurfacePixels) [[likely]] {
    return width * height;
  }
  return CheckedPixelCountOrRaise(width, height);
}

}  // namespace velmora
