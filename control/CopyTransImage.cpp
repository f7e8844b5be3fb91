// Transparent compositing of the frame in slot CurrentFrame onto the display.
// The slot is looked at over white and over black: a pixel is transparent
// exactly when it shows white over white and black over black, so opaque
// pure white and pure black pixels replace what is under them.
#include <string>

#include "control/Children.h"
#include "control/Kestrix.h"
#include "platform/Error.h"
#include "platform/gdi/Gdi.h"
#include "platform/base/Rounding.h"
#include "raster/TransparentBitblt.h"

namespace velmora {
namespace {

void Blit(gdi::HDC dest, int x, int y, int width, int height, gdi::HDC source, std::uint32_t rop) {
  if (!gdi::BitBlt(dest, x, y, width, height, source, 0, 0, rop)) gdi::RaiseRasterFailure();
}

}  // namespace

void Kestrix::CopyTransImage() {
  Children& c = *children_;
  PictureSurface& slot = c.Image1(c.CurrentFrame);
  // A frame kept compressed whose pixels cannot be had now (memory ran short)
  // would be drawn as nothing: the step fails instead.
  if (const PictureRef& picture = slot.Picture(); picture && !picture->pixels_available()) {
    Raise(ErrorCode::OutOfMemory, "frame " + std::to_string(c.CurrentFrame) + " (its pixels cannot be decompressed)");
  }

  PrepareStepSurfaces(c, slot);
  slot.BackColor(kWhite);
  TransparentBitblt::BuildColorMask(slot, c.Picture5, -1);  // mask A: white where the slot shows white
  slot.BackColor(kBlack);
  TransparentBitblt::BuildColorMask(slot, c.Picture2, -1);  // mask B: white where the slot shows black

  const int width = RoundToInt32(slot.ScaleWidth());
  const int height = RoundToInt32(slot.ScaleHeight());
  const int x = RoundToInt32(slot.Left());
  const int y = RoundToInt32(slot.Top());

  // White exactly where both masks are white: the transparent pixels.
  Blit(c.Picture5.hDC(), 0, 0, c.module.GifWidth, c.module.GifHeight, c.Picture2.hDC(), gdi::SRCAND);
  // The sprite: the frame's pixels where opaque, black where transparent.
  Blit(c.Picture6.hDC(), 0, 0, width, height, c.Picture5.hDC(), gdi::SRCCOPY);
  Blit(c.Picture6.hDC(), 0, 0, width, height, slot.hDC(), gdi::SRCERASE);
  c.Picture6.Refresh();
  // Black out the opaque pixels on the display, then paint the sprite in.
  Blit(c.Picture7.hDC(), x, y, width, height, c.Picture5.hDC(), gdi::SRCAND);
  Blit(c.Picture7.hDC(), x, y, width, height, c.Picture6.hDC(), gdi::SRCPAINT);
}

}  // namespace velmora
