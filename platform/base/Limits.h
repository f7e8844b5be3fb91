// Ceilings that keep a hostile file from turning into a huge allocation.
#pragma once

#include <cstdint>

namespace velmora {

// Largest surface, bitmap or picture the platform allocates (8192 x 8192).
inline constexpr std::int64_t kMaxSurfacePixels = std::int64_t{1} << 26;

// Throws OutOfMemory when width x height (computed in 64 bits) is negative or
// beyond kMaxSurfacePixels; returns the pixel count otherwise.
std::int64_t CheckedPixelCount(std::int64_t width, std::int64_t height);

}  // namespace velmora
