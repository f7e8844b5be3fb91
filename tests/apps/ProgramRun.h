// Test helper: runs the built kestrix program and small programs beside it,
// and builds the GIFs the program tests share.
#pragma once

#include <string>
#include <vector>

#include "tests/apps/Process.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {

inline ProcessResult RunKestrix(std::vector<std::string> args, ProcessOptions options = {}) {
  args.insert(args.begin(), KESTRIX_PROGRAM);
  return RunProcess(args, options);
}

// Lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Four frames on a 12 x 10 screen: a full first frame, then frames with
// offsets, transparency (pure white and pure black among the opaque colours)
// and each disposal method the control acts on. A looping block comes
// first, as in most animations, so every frame starts at its own graphic
// control extension.
inline Bytes FourFrameGif() {
  const std::vector<Rgb> palette = {{0, 0, 0}, {255, 255, 255}, {200, 30, 30}, {30, 200, 30},
                                    {30, 30, 200}, {250, 250, 0}, {0, 200, 200}, {255, 0, 255}};
  Bytes indices_a(12 * 10);
  for (std::size_t i = 0; i < indices_a.size(); ++i) indices_a[i] = static_cast<std::uint8_t>((i / 3) % 4 + 1);
  Bytes ring(5 * 4, 2);
  ring[6] = 7;  // transparent holes
  ring[7] = 7;
  ring[12] = 0;  // pure black stays opaque
  Bytes corner(4 * 3);
  for (std::size_t i = 0; i < corner.size(); ++i) corner[i] = i % 2 ? 7 : static_cast<std::uint8_t>(1 + i % 5);
  return GifBuilder(12, 10)
      .GlobalPalette(palette)
      .Netscape()
      .Gce({.delay_cs = 7, .disposal = 1})
      .Image({.left = 0, .top = 0, .width = 12, .height = 10, .indices = indices_a})
      .Gce({.delay_cs = 25, .disposal = 2, .transparent = 7})
      .Image({.left = 3, .top = 2, .width = 5, .height = 4, .indices = ring})
      .Gce({.delay_cs = 3, .disposal = 3, .transparent = 7})
      .Image({.left = 8, .top = 7, .width = 4, .height = 3, .indices = corner})
      .Gce({.delay_cs = 100, .disposal = 0, .transparent = 7})
      .Image({.left = 1, .top = 1, .width = 4, .height = 3, .indices = corner})
      .Trailer()
      .Bytes();
}

inline Bytes OneFrameGif() {
  return GifBuilder(3, 2)
      .GlobalPalette({{10, 20, 30}, {40, 50, 60}})
      .Gce({.delay_cs = 50, .disposal = 0})
      .Image({.left = 0, .top = 0, .width = 3, .height = 2, .indices = {0, 1, 0, 1, 0, 1}})
      .Trailer()
      .Bytes();
}

// One 3 x 3 frame, transparent but for its centre pixel (200, 100, 50), so a
// background colour shows around it.
inline Bytes CentrePixelGif() {
  Bytes indices(9, 0);
  indices[4] = 1;
  return GifBuilder(3, 3)
      .GlobalPalette({{1, 2, 3}, {200, 100, 50}})
      .Gce({.delay_cs = 10, .transparent = 0})
      .Image({.width = 3, .height = 3, .indices = indices})
      .Trailer()
      .Bytes();
}

}  // namespace velmora::test
