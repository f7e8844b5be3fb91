// Reads single pixels of a window straight from an X server: fast enough to
// watch an animation change frames. Kept apart from the tests, whose headers
// do not mix with Xlib's macros.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::test {

class WindowPixels {
 public:
  explicit WindowPixels(const std::string& display);
  ~WindowPixels();
  WindowPixels(const WindowPixels&) = delete;
  WindowPixels& operator=(const WindowPixels&) = delete;

  // 0xRRGGBB of pixel (x, y) of the window, or nothing when it cannot be read.
  std::optional<std::uint32_t> At(unsigned long window, int x, int y);

 private:
  void* display_ = nullptr;
};

}  // namespace velmora::test
