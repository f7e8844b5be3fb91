// The delay of a frame slot, read from its tag (the decimal text in ms that
// the loader writes): the one reading for the frame step and for Frame().
// Empty for a tag that is not wholly a number; both callers then report
// TypeMismatch.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/gdi/PictureSurface.h"

namespace velmora {

inline std::optional<std::int32_t> DelayOf(const PictureSurface& slot) {
  const std::string& tag = slot.Tag();
  std::int32_t delay_ms = 0;
  const auto [end, status] = std::from_chars(tag.data(), tag.data() + tag.size(), delay_ms);
  if (status != std::errc() || end != tag.data() + tag.size()) return std::nullopt;
  return delay_ms;
}

}  // namespace velmora
