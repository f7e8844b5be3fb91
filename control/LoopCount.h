// The loop count a GIF asks for in its NETSCAPE2.0 (or ANIMEXTS1.0)
// application extension: 0 = loop forever, n = play once and repeat n times.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace velmora {

// The count of the first such extension at a block boundary; nothing when the
// file has none (it then plays once).
std::optional<std::int32_t> FindLoopCount(std::span<const std::uint8_t> data) noexcept;

}  // namespace velmora
