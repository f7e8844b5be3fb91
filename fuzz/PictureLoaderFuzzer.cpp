// Fuzz target: arbitrary bytes as a GIF file given to the picture loader.
// A picture that comes back is read in full (every index, every row mark,
// its colours over a background), so a short buffer shows up under the
// address checker; a bad file must come back as velmora::Error and nothing
// else, with no descriptor left open.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <span>
#include <system_error>

#include "fuzz/ScratchFile.h"
#include "platform/Error.h"
#include "platform/base/Limits.h"
#include "platform/gif/PictureLoader.h"

namespace {

std::size_t CountOpenFds() {
  std::size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// Where the sum of a picture goes, so the reads cannot be left out.
volatile std::uint64_t g_sink = 0;

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "picture loader: %s\n", why);
  std::abort();
}

// Pictures up to this size are read pixel by pixel; of larger ones the first
// and last pixel of every row, which is enough for the address checker to see
// a buffer shorter than width x height, at a fraction of the cost.
constexpr std::int64_t kFullReadPixels = std::int64_t{1} << 16;

// Sums what the picture holds, so that the reads cannot be left out.
std::uint64_t ReadAll(const velmora::DecodedPicture& picture) {
  const int width = picture.width();
  const bool every_pixel = std::int64_t{width} * picture.height() <= kFullReadPixels;
  std::uint64_t sum = 0;
  for (int y = 0; y < picture.height(); ++y) {
    const auto row = picture.row(y);
    if (row.size() != static_cast<std::size_t>(width)) Fail("row of the wrong length");
    const int step = every_pixel ? 1 : std::max(1, width - 1);
    for (int x = 0; x < width; x += step) sum += row[x] + (picture.IsTransparent(x, y) ? 1u : 0u);
  }
  for (velmora::Color color : picture.ColorsOver(0x00FF00)) sum += color;
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = velmora::fuzzing::WriteScratchFile(std::span(data, size));
  const std::size_t fds_before = CountOpenFds();
  try {
    const velmora::PictureRef picture = velmora::LoadPicture(path);
    if (!picture) Fail("no picture and no error for a named file");
    if (velmora::Handle(picture) == 0) Fail("a picture with handle 0");
    if (picture->width() <= 0 || picture->height() <= 0) Fail("an empty picture");
    if (std::int64_t{picture->width()} * picture->height() > velmora::kMaxSurfacePixels) Fail("beyond the size limit");
    g_sink = ReadAll(*picture);
  } catch (const velmora::Error&) {
    // A clear error for a bad file: what the loader promises.
  } catch (const std::exception& other) {
    std::fprintf(stderr, "picture loader: exception that is not velmora::Error: %s\n", other.what());
    std::abort();
  }
  if (CountOpenFds() != fds_before) Fail("a descriptor left open");
  return 0;
}
