// Floating-point surface values become 32-bit or 16-bit integers by rounding
// to nearest, halves to even; out of range is an overflow.
#pragma once

#include <cstdint>

namespace velmora {

std::int32_t RoundToInt32(double value);  // Overflow error when out of range
std::int16_t ToInt16(std::int32_t value);  // Overflow error when out of range

}  // namespace velmora
