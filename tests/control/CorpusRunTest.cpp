// Real animated GIFs played through one cycle: every frame the display shows
// must equal ImageMagick's coalesced rendering of that frame over white.
#include <filesystem>

#include "tests/control/ControlFixture.h"
#include "tests/support/ReferenceFrames.h"

namespace velmora::test {
namespace {

// Keeps the raw pixels of every image the host is shown.
class PixelHost : public HostLink {
 public:
  // Each row is fetched through display.row(y) and packed against the one before it, so pixel (x,
  // y) of the kept image is at y * width + x however the view lays out its own rows.
  void Present(const DisplayView& display) override {
    RgbImage image{display.width, display.height, {}};
    // The cast widens the first factor, so the product is computed in size_t and not in int.
    image.pixels.resize(static_cast<std::size_t>(display.width) * display.height);
    for (int y = 0; y < display.height; ++y) {
      std::copy_n(display.row(y), display.width, image.pixels.data() + static_cast<std::size_t>(y) * display.width);
    }
    shown.push_back(std::move(image));
  }
  std::vector<RgbImage> shown;
};

// first_frame counts from 0, and pixels covers that frame alone, since comparing ends at the first
// frame that differs.
struct Difference {
  int first_frame = -1;  // -1: identical
  std::size_t pixels = 0;
};

// Sizes are compared before pixels, which keeps the index into got[i].pixels in range. The frame
// counts come last, so a wrong frame is reported ahead of a missing one. With 3 frames got, 5
// wanted and the first 3 equal, the result is {3, 0}: frame index 3 is the first without a
// partner.
Difference Compare(const std::vector<RgbImage>& got, const std::vector<RgbImage>& want) {
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (got[i].width != want[i].width || got[i].height != want[i].height) {
      return {static_cast<int>(i), want[i].pixels.size()};
    }
    std::size_t differing = 0;
    for (std::size_t p = 0; p < want[i].pixels.size(); ++p) differing += got[i].pixels[p] != want[i].pixels[p];
    if (differing) return {static_cast<int>(i), differing};
  }
  if (got.size() != want.size()) return {static_cast<int>(std::min(got.size(), want.size())), 0};
  return {};
}

class CorpusRun : public ManualClockTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CorpusRun, OneCycleMatchesImageMagickFrameForFrame) {
  if (!ImageMagickAvailable()) GTEST_SKIP() << "ImageMagick is not installed at " << kImageMagick;
  const std::filesystem::path file = GetParam();
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not here (the shared corpus sits beside CI's clone)";
  const std::vector<RgbImage> want = ImageMagickFrames(file);
  // With no reference frames and none shown, Compare would find nothing different and the test
  // would pass without having checked a pixel.
  ASSERT_FALSE(want.empty()) << "ImageMagick rendered nothing for " << file;

  PixelHost host;
  Kestrix control(&host);
  control.LoadFile(file.string(), false);
  ASSERT_EQ(control.FrameCount(), static_cast<std::int32_t>(want.size())) << file;
  // A one-frame file is already on show after LoadFile, so the loop may have nothing to do. If the
  // loop runs out of ticks early, it ends here and Compare reports the missing frames.
  while (host.shown.size() < want.size() && loop().AdvanceToNextTick()) {
  }
  const Difference difference = Compare(host.shown, want);
  EXPECT_EQ(difference.first_frame, -1) << file << ": frame " << difference.first_frame + 1 << " differs in "
                                        << difference.pixels << " pixels";
  control.StopAnimate(false, false);
}

INSTANTIATE_TEST_SUITE_P(
    RealFiles, CorpusRun,
    ::testing::Values(VELMORA_SOURCE_DIR "/tests/data/peterdn/animated_transparent_frame_restorebackground_loop.gif",
                      VELMORA_SOURCE_DIR "/tests/data/peterdn/animated_transparent_frame_restoreprev_loop.gif",
                      VELMORA_SOURCE_DIR "/tests/data/peterdn/animated_transparent_restoreprev_loop.gif",
                      VELMORA_SHARED_DIR "/corpus/public/debian-dokuwiki/throbber.gif",
                      VELMORA_SHARED_DIR "/corpus/public/debian-gtk-3-examples/floppybuddy.gif",
                      VELMORA_SHARED_DIR "/corpus/public/pillow-tests-images/dispose_bgnd_transparency.gif",
                      VELMORA_SHARED_DIR "/corpus/public/npm-gifwrap/rnaples-offsets-public.gif",
                      VELMORA_SHARED_DIR "/corpus/public/wuffs-test-data/animated-red-blue.gif"));

}  // namespace
}  // namespace velmora::test
