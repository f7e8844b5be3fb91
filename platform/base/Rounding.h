// Floating-point surface values become 32-bit or 16-bit integers by rounding
// to nearest, halves to even; out of range is an overflow.
#pragma once

#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

// The rounding with its range check, out of line: what the inline one below
// hands on when its one conversion cannot tell the answer.
std::int32_t RoundToInt32Checked(double value);  // Overflow error when out of range

// Surface geometry is rounded several times a frame step, so the usual case
// is one conversion where the processor has it: it rounds in the current
// mode (to nearest, halves to even, unless changed), as nearbyint does, and
// gives the lowest value for anything out of range or not a number. That
// value, a true answer too, is left to the checked rounding to tell apart.
inline std::int32_t RoundToInt32(double value) {
#if defined(__SSE2__)
  const std::int32_t rounded = _mm_cvtsd_si32(_mm_set_sd(value));
  if (rounded != std::numeric_limits<std::int32_t>::min()) [[likely]] return rounded;
#endif
  return RoundToInt32Checked(value);
}

std::int16_t ToInt16(std::int32_t value);  // Overflow error when out of range

}  // namespace velmora
