// The colour-key mask builder.
#include "raster/TransparentBitblt.h"
#include "tests/control/ControlFixture.h"

namespace velmora::test {
namespace {

using TransparentBitblt::BuildColorMask;

// Sets only the size and the two colours; the other settings keep their defaults.
SurfaceSettings Sized(double width, double height, Color back, Color fore = kBlack) {
  SurfaceSettings settings;
  settings.width = width;
  settings.height = height;
  settings.back_color = back;
  settings.fore_color = fore;
  return settings;
}

class ColorMask : public ManualClockTest {};

TEST_F(ColorMask, MarksExactlyTheKeyColour) {
  PictureSurface source(Sized(1, 1, kWhite));
  source.Picture(MakePicture({"WwKkR."}));
  // The surface starts one pixel wide, so it is widened to take in all six pixels of the picture.
  source.Width(6);
  PictureSurface dest(Sized(6, 1, Rgb(0, 0, 255), Rgb(0, 255, 0)));  // marks blue, others green
  struct Case {
    // -1 stands for the source's own back colour: the first two cases share it and mark different
    // pixels as that colour changes.
    std::int32_t key;
    Color back;
    std::string want;
  };
  // The third case marks only the second pixel, whose red is one step below white, so a near match
  // does not count. A transparent pixel is compared as the back colour it shows, which is why the
  // last one is marked in the first two cases.
  const Case cases[] = {
      {-1, kWhite, "BGGGGB"},  // white pixels and the transparent one showing white
      {-1, kBlack, "GGBGGB"},
      {static_cast<std::int32_t>(Rgb(254, 255, 255)), kBlack, "GBGGGG"},
      {static_cast<std::int32_t>(Rgb(255, 0, 0)), kWhite, "GGGGBG"},
  };
  // Both surfaces are reused, so each mask must fully replace the one before it.
  for (const Case& k : cases) {
    source.BackColor(k.back);
    BuildColorMask(source, dest, k.key);
    EXPECT_EQ(GridOf(dest.image()), std::vector<std::string>{k.want}) << "key " << k.key;
    EXPECT_EQ(gdi::LiveObjectCount(), 0u);
  }
}

// 10.5 gives 10 and 11.5 gives 12, where rounding halves up would give 11 and 12.
TEST_F(ColorMask, RoundsFractionalSizesHalfToEven) {
  struct Case {
    double width;
    int want_marked;
  };
  for (const Case& k : {Case{10.5, 10}, Case{11.5, 12}, Case{3.4, 3}, Case{3.6, 4}}) {
    PictureSurface source(Sized(k.width, 1, kWhite));  // every pixel white: all marked
    PictureSurface dest(Sized(16, 1, Rgb(255, 0, 255)));
    dest.BackColor(Rgb(0, 0, 255));
    // Drawn after the back colour changes, so the row starts magenta while marks come out blue.
    // For width 3.4 the result is three B and thirteen M.
    dest.LineFilledBox(0, 0, 15, 0, Rgb(255, 0, 255));
    BuildColorMask(source, dest, -1);
    EXPECT_EQ(GridOf(dest.image())[0], std::string(k.want_marked, 'B') + std::string(16 - k.want_marked, 'M'))
        << "width " << k.width;
  }
}

TEST_F(ColorMask, MaskSizeFollowsTheSourceAndIsClippedToTheDestination) {
  SurfaceSettings slot = Sized(1, 1, kWhite);
  slot.auto_size = true;  // a frame slot: takes its picture's size
  PictureSurface source(slot);
  source.Picture(MakePicture({"WR", "RW", "WW"}));
  // Smaller than the 2 by 3 picture both ways, so only the top two pixels of its left column, W
  // and R, reach the mask: marked green, then black.
  PictureSurface small(Sized(1, 2, kWhite, kBlack));
  small.BackColor(Rgb(0, 255, 0));
  BuildColorMask(source, small, -1);
  EXPECT_EQ(GridOf(small.image()), (std::vector<std::string>{"G", "K"}));

  PictureSurface large(Sized(3, 4, Rgb(255, 255, 0), kBlack));  // yellow before
  large.BackColor(kWhite);
  // Magenta appears in neither mask colour, so the third column and fourth row show that pixels
  // outside the source's size are not written.
  large.LineFilledBox(0, 0, 2, 3, Rgb(255, 0, 255));
  BuildColorMask(source, large, -1);
  EXPECT_EQ(GridOf(large.image()), (std::vector<std::string>{"WKM", "KWM", "WWM", "MMM"}));
}

TEST_F(ColorMask, EmptySourceLeavesTheDestinationAlone) {
  // 0.4 rounds to zero, so the last pair is as empty as the ones with an exact zero side.
  for (const auto& [width, height] : {std::pair{0.0, 3.0}, std::pair{3.0, 0.0}, std::pair{0.4, 0.4}}) {
    PictureSurface source(Sized(width, height, kWhite));
    PictureSurface dest(Sized(3, 3, Rgb(255, 0, 255)));
    BuildColorMask(source, dest, -1);
    EXPECT_EQ(GridOf(dest.image()), Blank(3, 3, 'M'));
    EXPECT_EQ(gdi::LiveObjectCount(), 0u);
  }
}

}  // namespace
}  // namespace velmora::test
