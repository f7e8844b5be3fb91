// The colour-key mask builder. The source is copied into a one-bit image
// (key colour -> 1, every other colour -> 0), which is then copied onto the
// destination (1 -> its background colour, 0 -> its foreground colour).
#include "raster/TransparentBitblt.h"

#include "platform/Error.h"
#include "platform/gdi/Gdi.h"
#include "platform/base/Rounding.h"

namespace velmora::TransparentBitblt {

void BuildColorMask(PictureSurface& SourceBox, PictureSurface& DestBox, std::int32_t KeyColor) {
  const gdi::ScopedDC scratch(gdi::CreateCompatibleDC(gdi::kNoDC));
  if (!scratch) return;
  const int width = RoundToInt32(SourceBox.ScaleWidth());
  const int height = RoundToInt32(SourceBox.ScaleHeight());
  // A new memory context holds a one-pixel monochrome image, so the mask
  // image made compatible with it is monochrome too.
  const gdi::ScopedBitmap mask(gdi::CreateCompatibleBitmap(scratch.get(), width, height));
  if (!mask) return;
  const gdi::ScopedSelection selection(scratch.get(), mask.get());
  if (!selection) Raise(ErrorCode::RasterFailure);

  const Color key = KeyColor == -1 ? SourceBox.BackColor() : static_cast<Color>(KeyColor);
  const gdi::HDC source = SourceBox.hDC();  // the same context for the three calls below
  const Color previous_back = gdi::SetBkColor(source, key);
  const bool to_mask = gdi::BitBlt(scratch.get(), 0, 0, width, height, source, 0, 0, gdi::SRCCOPY);
  gdi::SetBkColor(source, previous_back);
  if (!to_mask) gdi::RaiseRasterFailure();
  if (!gdi::BitBlt(DestBox.hDC(), 0, 0, width, height, scratch.get(), 0, 0, gdi::SRCCOPY)) {
    gdi::RaiseRasterFailure();
  }
  DestBox.Refresh();
}

}  // namespace velmora::TransparentBitblt
