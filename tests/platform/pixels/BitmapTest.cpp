// Bitmap storage: a colour bitmap showing a picture over a colour computes its
// pixels on read, and must give exactly what real storage would give, before
// and after resizing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/PlatformTestSupport.h"

namespace velmora::test {
namespace {

// Checks that bitmaps which compute their pixels on read cannot be told apart from bitmaps that
// hold them. The tests show a picture over a colour, resize, fill or write pixels, and compare the
// result with an expected image or with a second bitmap put through the same steps. Materialize
// gives such a second bitmap real storage, and ReadsAlike compares the two through whole-image
// reads and row reads. Storage size and is_virtual are checked as well, since right pixels alone
// would not show which representation produced them.
constexpr Color kBack = 0x224466;
constexpr Color kOther = 0x99AABB;

// 5 x 3 picture, index 2 transparent.
PictureRef FivebyThree() {
  // Indices 2 and 3 are both white in the palette but only 2 is transparent, so transparency has
  // to go by index, not by colour. In the top row 0, 1, 2, 3, 0 the third pixel shows the colour
  // behind while the fourth stays white.
  return MakePicture(5, 3, {0, 1, 2, 3, 0, 2, 2, 1, 0, 3, 3, 0, 1, 2, 2},
                     {0x0000FF, 0x00FF00, 0xFFFFFF, 0xFFFFFF}, 2);
}

// Forces real storage without changing any pixel.
void Materialize(Bitmap& bitmap) {
  // An empty bitmap has no pixel (0, 0) to read or write back.
  if (bitmap.width() == 0 || bitmap.height() == 0) return;
  const Color first = bitmap.PixelAt(0, 0);
  // Asking for a writable row is what forces the storage; writing back the value just read leaves
  // the image as it was.
  bitmap.ColorRow(0)[0] = first;
}

::testing::AssertionResult ReadsAlike(const Bitmap& computed, const Bitmap& stored) {
  auto same = SameImage(ReadBitmap(computed), ReadBitmap(stored));
  if (!same) return same;
  // Row reads from every starting column, as copies with clipping make them.
  std::vector<Color> scratch(static_cast<std::size_t>(computed.width()) + 1);
  for (int y = 0; y < computed.height(); ++y) {
    for (int x = 0; x < computed.width(); ++x) {
      const int count = computed.width() - x;
      // The comparison goes through the returned pointer rather than scratch, so it holds wherever
      // the row read leaves its pixels.
      const Color* got = computed.ReadColorRow(y, x, count, scratch.data());
      for (int i = 0; i < count; ++i) {
        if (got[i] != stored.PixelAt(x + i, y)) {
          return ::testing::AssertionFailure() << "row read from (" << x << ", " << y << ") at +" << i << ": got "
                                               << Hex(got[i]) << ", want " << Hex(stored.PixelAt(x + i, y));
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Bitmap, PictureOverColourReadsAsThePictureWithTransparentPixelsInTheColour) {
  const PictureRef picture = FivebyThree();
  // Starts in kOther, so a pixel the showing failed to replace would stand out against kBack. At 6
  // x 4 the last column and last row lie outside the 5 x 3 picture and must read as kBack.
  Bitmap bitmap(PixelFormat::Color, 6, 4, kOther);
  bitmap.ShowPictureOver(picture, kBack);
  EXPECT_TRUE(bitmap.is_virtual());
  EXPECT_EQ(bitmap.storage_bytes(), 0u);
  EXPECT_TRUE(SameImage(ReadBitmap(bitmap), PictureOver(*picture, 6, 4, kBack)));
}

TEST(Bitmap, ThePictureShownAgainOverAnotherColourReadsAsIfShownAfresh) {
  // A frame slot's image shows its picture over white, then over black: the
  // second showing must leave nothing of the first, whatever came between.
  struct Case {
    const char* name;
    void (*between)(Bitmap&);
  };
  const Case cases[] = {
      {"nothing between", [](Bitmap&) {}},
      {"shrunk past the picture", [](Bitmap& b) { b.Resize(3, 2, kBack); }},
      {"shrunk, then grown in the colour", [](Bitmap& b) { b.Resize(3, 2, kBack); b.Resize(6, 4, kBack); }},
      {"a pixel written", [](Bitmap& b) { b.ColorRow(1)[1] = 0x010203; }},
      {"a box filled", [](Bitmap& b) { b.FillRect(0, 0, 2, 2, 0x0A0B0C); }},
  };
  const PictureRef picture = FivebyThree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap bitmap(PixelFormat::Color, 6, 4, kOther);
    bitmap.ShowPictureOver(picture, kBack);
    c.between(bitmap);
    // Taken after the step between, so the change area checked below has to come from the second
    // showing alone.
    const std::uint64_t before = bitmap.changes().serial();
    bitmap.ShowPictureOver(picture, kOther);
    // Sized from the bitmap, because two of the steps resize it and one leaves it at 3 x 2.
    Bitmap fresh(PixelFormat::Color, bitmap.width(), bitmap.height());
    fresh.ShowPictureOver(picture, kOther);
    EXPECT_TRUE(ReadsAlike(bitmap, fresh));
    // Holds even after the pixel write, which needed real storage: the new showing has to let that
    // storage go.
    EXPECT_EQ(bitmap.storage_bytes(), 0u);
    // Every pixel may have changed, so every follower takes them all again.
    EXPECT_EQ(bitmap.changes().Since(before, {}), (pixels::Area{0, 0, bitmap.width(), bitmap.height()}));
    // And back to the first colour.
    bitmap.ShowPictureOver(picture, kBack);
    fresh.ShowPictureOver(picture, kBack);
    EXPECT_TRUE(ReadsAlike(bitmap, fresh));
  }
}

TEST(Bitmap, MissingRowsOfAPictureShowTheColour) {
  // Every index is 0 and there is no transparent one, so the colour can only come through where a
  // row is missing.
  auto picture = std::make_shared<DecodedPicture>(
      2, 3, std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0},
      std::make_shared<Palette>(Palette{{0x0000FF}}), -1);
  // One entry per picture row, false meaning the row was not decoded; here that is the middle row.
  const bool decoded[] = {true, false, true};
  picture->MarkRowsMissing(decoded);
  Bitmap bitmap(PixelFormat::Color, 2, 3);
  bitmap.ShowPictureOver(picture, kBack);
  EXPECT_TRUE(SameImage(ReadBitmap(bitmap), Image::Generate(2, 3, [](int, int y) {
                          return y == 1 ? kBack : Color{0x0000FF};
                        })));
}

TEST(Bitmap, ComputedPixelsMatchStoredPixelsAcrossResizes) {
  struct Step {
    int width, height;
    Color fill;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The names describe the 4 x 4 start; from 7 x 5 some of the same steps shrink instead. Pixels
  // cut off must not return: after 2 x 2 and then 6 x 4, pixel (3, 0) is kBack, although the
  // picture has opaque white there.
  const Case cases[] = {
      {"unchanged", {}},
      {"same size", {{4, 4, kBack}}},
      {"grow wider than before, same colour", {{6, 4, kBack}}},
      {"shrink", {{3, 1, kBack}}},
      {"shrink then grow, same colour", {{2, 2, kBack}, {6, 4, kBack}}},
      {"grow past the picture, same colour", {{4, 2, kBack}, {8, 5, kBack}}},
      {"grow, other colour", {{8, 5, kOther}}},
      {"to nothing and back", {{0, 0, kBack}, {6, 4, kBack}}},
      {"shrink, other colour, grow", {{3, 3, kOther}, {7, 4, kBack}}},
  };
  const PictureRef picture = FivebyThree();
  struct Size {
    int width, height;
  };
  // Narrower than the picture, and wider and taller than it.
  for (const Size start : {Size{4, 4}, Size{7, 5}})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", from " + std::to_string(start.width) + " x " + std::to_string(start.height));
    Bitmap computed(PixelFormat::Color, start.width, start.height);
    Bitmap stored(PixelFormat::Color, start.width, start.height);
    computed.ShowPictureOver(picture, kBack);
    stored.ShowPictureOver(picture, kBack);
    Materialize(stored);
    // Without real storage here, the comparisons below would set computed pixels against computed
    // pixels and prove nothing.
    ASSERT_FALSE(stored.is_virtual());
    ASSERT_TRUE(ReadsAlike(computed, stored));
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::to_string(step.width) + " x " + std::to_string(step.height) + " fill " + Hex(step.fill));
      computed.Resize(step.width, step.height, step.fill);
      stored.Resize(step.width, step.height, step.fill);
      ASSERT_EQ(computed.width(), step.width);
      ASSERT_EQ(computed.height(), step.height);
      EXPECT_TRUE(ReadsAlike(computed, stored));
    }
  }
}

TEST(Bitmap, ResizeKeepsTheTopLeftAndFillsNewPixels) {
  Bitmap bitmap(PixelFormat::Color, 2, 2, kBack);
  bitmap.ColorRow(0)[1] = 0x010203;
  bitmap.ColorRow(1)[0] = 0x040506;
  // Growing from 2 x 2 to 3 x 3 adds the third column and third row in kOther; the four old pixels
  // keep their places and values.
  bitmap.Resize(3, 3, kOther);
  EXPECT_TRUE(SameImage(ReadBitmap(bitmap), Image::Generate(3, 3, [](int x, int y) {
                          if (x == 1 && y == 0) return Color{0x010203};
                          if (x == 0 && y == 1) return Color{0x040506};
                          if (x < 2 && y < 2) return kBack;
                          return kOther;
                        })));
  Bitmap mono(PixelFormat::Mono, 2, 1, kWhite);
  // Mono rows hold 1 for white and 0 for black, so this blackens the second pixel and leaves (0,
  // 0) as the only white one after the resize.
  mono.MonoRow(0)[1] = 0;
  mono.Resize(3, 2, kBlack);
  EXPECT_TRUE(SameImage(ReadBitmap(mono), Image::Generate(3, 2, [](int x, int y) {
                          return x == 0 && y == 0 ? kWhite : kBlack;
                        })));
}

TEST(Bitmap, FillAndDrawing) {
  Bitmap bitmap(PixelFormat::Color, 8192, 8192, kBack);
  EXPECT_EQ(bitmap.storage_bytes(), 0u) << "a plain colour costs no pixel storage";
  EXPECT_EQ(bitmap.PixelAt(8191, 8191), kBack);
  // Shrinks first, so the write that follows needs storage for six pixels rather than some 67
  // million.
  bitmap.Resize(3, 2, kBack);
  bitmap.ColorRow(1)[2] = kOther;
  EXPECT_FALSE(bitmap.is_virtual());
  EXPECT_EQ(bitmap.PixelAt(2, 1), kOther);
  EXPECT_EQ(bitmap.PixelAt(1, 1), kBack);
  bitmap.Fill(0x123456);
  EXPECT_TRUE(SameImage(ReadBitmap(bitmap), Image(3, 2, 0x123456)));

  Bitmap mono(PixelFormat::Mono, 2, 1);
  mono.Fill(kWhite);
  EXPECT_TRUE(SameImage(ReadBitmap(mono), Image(2, 1, kWhite)));
  mono.Fill(0xFFFFFE);  // only pure white is a 1
  EXPECT_TRUE(SameImage(ReadBitmap(mono), Image(2, 1, kBlack)));
}

}  // namespace
}  // namespace velmora::test
