// The toolbox image embedded in the library: a 16 x 15 pixel, 16-colour BMP
// file image of a bird on a strip of film, drawn here in code.
#pragma once

#include <cstdint>
#include <span>

namespace velmora::server {

inline constexpr int kToolboxBitmapWidth = 16;
inline constexpr int kToolboxBitmapHeight = 15;

std::span<const std::uint8_t> ToolboxBitmapFile() noexcept;

}  // namespace velmora::server
