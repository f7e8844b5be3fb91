// Size checks and the rounding of surface values.
#include <cmath>
#include <limits>

#include "platform/Error.h"
#include "platform/base/Limits.h"
#include "platform/base/Rounding.h"

namespace velmora {

std::int64_t CheckedPixelCountOrRaise(std::int64_t width, std::int64_t height) {
  // Tested first, so -1 x 2^27 raises InvalidPropertyValue, not OutOfMemory.
  if (width < 0 || height < 0) Raise(ErrorCode::InvalidPropertyValue);
  // With both sides at most 2^26, the product is at most 2^52 and cannot overflow. A side beyond
  // that raises even when the other is 0.
  if (width > kMaxSurfacePixels || height > kMaxSurfacePixels) Raise(ErrorCode::OutOfMemory);
  const std::int64_t pixels = width * height;
  if (pixels > kMaxSurfacePixels) Raise(ErrorCode::OutOfMemory);
  return pixels;
}

std::int32_t RoundToInt32Checked(double value) {
  // nearbyint rounds halves to even in the default rounding mode.
  const double rounded = std::nearbyint(value);
  // Written as a negated range test so that NaN, which fails every comparison, raises too.
  // 2147483647.5 rounds to 2147483648 and raises; -2147483648.5 rounds to -2147483648 and passes.
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
        rounded <= std::numeric_limits<std::int32_t>::max())) {
    Raise(ErrorCode::Overflow);
  }
  return static_cast<std::int32_t>(rounded);
}

std::int16_t ToInt16(std::int32_t value) {
  // -32768 passes, 32768 raises.
  if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
    Raise(ErrorCode::Overflow);
  }
  return static_cast<std::int16_t>(value);
}

}  // namespace velmora
