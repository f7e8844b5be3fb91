// The delay of a frame slot, read from its tag (the decimal text in ms that
// the loader writes): the one reading for the frame step and for Frame().
// Empty for a tag that is not wholly a number; both callers then report
// TypeMismatch.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gdi/PictureSurface.h"

namespace velmora {

inline std::optional<std::int32_t> DelayOf(const PictureSurface& slot) { return slot.TagNumber(); }

}  // namespace velmora
