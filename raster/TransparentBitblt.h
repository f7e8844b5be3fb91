// The colour-key mask builder: marks every pixel of a source surface that has
// the key colour and paints the marks onto a destination surface, marked
// pixels in its background colour, the others in its foreground colour.
#pragma once

#include <cstdint>

#include "platform/gdi/PictureSurface.h"

namespace velmora::TransparentBitblt {

// KeyColor -1 stands for SourceBox's own BackColor. The mask lands at the
// destination's origin, SourceBox's scale size (rounded half to even), clipped.
// A scratch context or mask image that cannot be made draws nothing and
// reports nothing; property failures propagate.
void BuildColorMask(PictureSurface& SourceBox, PictureSurface& DestBox, std::int32_t KeyColor);

}  // namespace velmora::TransparentBitblt
