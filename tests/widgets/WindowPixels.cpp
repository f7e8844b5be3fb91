// Window pixels through Xlib's XGetImage.
#include "WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velmora::test {

WindowPixels::WindowPixels(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

WindowPixels::~WindowPixels() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<std::uint32_t> WindowPixels::At(unsigned long window, int x, int y) {
  if (!display_) return std::nullopt;
  // A window that is gone makes an X error: reported as no pixel, not fatal.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XImage* image = XGetImage(static_cast<Display*>(display_), window, x, y, 1, 1, AllPlanes, ZPixmap);
  XSetErrorHandler(previous);
  if (!image) return std::nullopt;
  const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
  XDestroyImage(image);
  return pixel;
}

}  // namespace velmora::test
