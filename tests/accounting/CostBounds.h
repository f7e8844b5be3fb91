// What one load and its playback may cost at the peak, whatever the file
// claims: the bounds the decompression-bomb tests check one by one and the
// regression replay holds every kept input to. Memory is counted as the bytes
// held through operator new (every pixel store goes that way).
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/Color.h"
#include "platform/base/Limits.h"

namespace velmora::test {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// Everything a load holds apart from pixel stores and the file itself:
// slots, palettes, names.
inline constexpr std::size_t kLoadOverheadBytes = 16 * kMiB;
// The work surfaces of one control at the logical screen's size: the display,
// two masks and the sprite.
inline constexpr std::size_t kScreenSurfaces = 4;
// A decoded frame holds its own rectangle at one byte a pixel. The pictures
// one load keeps together stay within four surface limits...
inline constexpr std::size_t kMaxLoadPictureBytes = 4 * static_cast<std::size_t>(kMaxSurfacePixels);
// ...and on top of them at most two rectangles at the limit are alive for a
// moment: a picture being decoded (or refused), and the one-byte-a-pixel
// mask of a frame being composited.
inline constexpr std::size_t kMaxPassingBytes = 2 * static_cast<std::size_t>(kMaxSurfacePixels);

// CPU time a load and its playback may take, with the sanitizers on: the
// worst of them takes a few seconds there, so only a hang or a quadratic walk
// gets this far.
inline constexpr double kMaxLoadCpuSeconds = 20;

// CPU time the process has used so far, user and system.
inline double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The most a load of a file of `file_bytes` bytes with a logical screen of
// width x height, and its playback, may hold at once: the file (read whole,
// and written out frame by frame), the screen-sized surfaces (never beyond
// the surface limit), the pictures and what passes through.
inline std::size_t MaxPeakBytes(std::int64_t width, std::int64_t height, std::size_t file_bytes) {
  const std::int64_t screen = std::min(std::max<std::int64_t>(width, 0) * std::max<std::int64_t>(height, 0),
                                       kMaxSurfacePixels);
  return 2 * file_bytes + kScreenSurfaces * static_cast<std::size_t>(screen) * sizeof(Color) +
         kMaxLoadPictureBytes + kMaxPassingBytes + kLoadOverheadBytes;
}

}  // namespace velmora::test
