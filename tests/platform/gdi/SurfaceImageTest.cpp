// A surface's image object made on first use and given up again: whatever
// happened to the surface while it had none, the image it then makes reads
// exactly as that of a surface whose image was there all along; and an
// image something drew on is never given up.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/platform/PlatformTestSupport.h"

namespace velmora::test {
namespace {

constexpr Color kBack = 0x336699;

// 6 x 5, index 2 transparent.
PictureRef SixByFive() {
  std::vector<std::uint8_t> indices(30);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % 3);
  return MakePicture(6, 5, std::move(indices), {0x0000FF, 0x00FF00, 0xFFFFFF}, 2);
}

struct Step {
  std::string name;
  std::function<void(PictureSurface&)> apply;
  bool draws = false;  // leaves more than the picture over the colour
};

const std::vector<Step>& Steps() {
  static const std::vector<Step> steps = {
      {"picture larger than the surface", [](PictureSurface& s) { s.Picture(SixByFive()); }},
      {"wider, where the picture reaches", [](PictureSurface& s) { s.Width(8); }},
      {"taller, where the picture reaches", [](PictureSurface& s) { s.Height(7); }},
      {"new back colour", [](PictureSurface& s) { s.BackColor(0x102030); }},
      {"narrower", [](PictureSurface& s) { s.Width(3); }},
      {"wider past the picture", [](PictureSurface& s) { s.Move(1, 1, 9, 7); }},
      {"cleared", [](PictureSurface& s) { s.Cls(); }},
      {"a filled box", [](PictureSurface& s) { s.LineFilledBox(1, 1, 2, 1, 0xABCDEF); }, true},
      {"wider again", [](PictureSurface& s) { s.Width(10); }},
      {"repainted", [](PictureSurface& s) { s.BackColor(kBack); }},
      {"a copy into its context", [](PictureSurface& s) {
         const auto source = MakeSurface(2, 2, 0x445566);
         ASSERT_TRUE(gdi::BitBlt(s.hDC(), 3, 2, 2, 2, source->hDC(), 0, 0, gdi::SRCCOPY));
       }, true},
      {"another picture", [](PictureSurface& s) { s.Picture(MakePicture(2, 2, {0, 1, 1, 0}, {0x111111, 0x222222})); }},
      {"a colour of its context changed", [](PictureSurface& s) { gdi::SetBkColor(s.hDC(), 0x777777); }, true},
      {"no picture", [](PictureSurface& s) { s.Picture(nullptr); }},
  };
  return steps;
}

void SameImageAfterEveryPrefix(bool auto_size) {
  const std::vector<Step>& steps = Steps();
  for (std::size_t count = 1; count <= steps.size(); ++count) {
    SCOPED_TRACE("after \"" + steps[count - 1].name + "\"");
    SurfaceSettings settings;
    settings.width = 4;
    settings.height = 3;
    settings.back_color = kBack;
    settings.auto_size = auto_size;
    PictureSurface lazy(settings);
    PictureSurface made(settings);
    for (std::size_t i = 0; i < count; ++i) {
      steps[i].apply(lazy);
      steps[i].apply(made);
      const bool given_up = lazy.ReleaseImage();
      if (steps[i].draws) {
        EXPECT_FALSE(given_up) << "\"" << steps[i].name << "\" was given up";
      }
      (void)made.image();
    }
    EXPECT_EQ(lazy.Width(), made.Width());
    EXPECT_TRUE(SameImage(ReadBitmap(lazy.image()), ReadBitmap(made.image())));
    EXPECT_EQ(gdi::GetBkColor(lazy.hDC()), gdi::GetBkColor(made.hDC()));
  }
}

TEST(SurfaceImage, MadeAgainItReadsAsIfItHadBeenThereAllAlong) { SameImageAfterEveryPrefix(false); }

TEST(SurfaceImage, AnAutoSizedSurfaceToo) { SameImageAfterEveryPrefix(true); }

TEST(SurfaceImage, ASurfaceOnlyAskedAboutMakesNone) {
  const std::size_t contexts = gdi::LiveSurfaceContextCount();
  auto surface = MakeSurface(300, 200, kBack);
  surface->Picture(SixByFive());
  surface->Move(5, 6, 320, 240);
  surface->BackColor(0x010203);
  surface->Refresh();  // no presenter: nothing reads it
  EXPECT_FALSE(surface->image_made());
  EXPECT_EQ(gdi::LiveSurfaceContextCount(), contexts + 1) << "its context exists all the same";
  EXPECT_EQ(surface->image().PixelAt(0, 0), 0x0000FF);
  EXPECT_TRUE(surface->image_made());
  EXPECT_TRUE(surface->ReleaseImage());
  EXPECT_FALSE(surface->image_made());
}

// The image object one surface gives up is what the next surface made on
// the thread gets: it must come as a new image (its size, picture and
// colour), and a copy from it must take its pixels, not the old ones.
TEST(SurfaceImage, AGivenUpObjectServesTheNextSurfaceAsANewImage) {
  constexpr int kSide = 100;  // large enough for a repeated copy to be remembered
  std::vector<std::uint8_t> stripes(kSide * kSide);
  for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = static_cast<std::uint8_t>(i / kSide % 2);
  const PictureRef first = MakePicture(kSide, kSide, stripes, {0x0000FF, 0x00FF00});
  const PictureRef second = MakePicture(kSide, kSide, stripes, {0x112233, 0x445566});
  auto destination = MakeSurface(kSide, kSide, kWhite);
  auto a = MakeSurface(kSide, kSide, kBack);
  a->Picture(first);
  ASSERT_TRUE(gdi::BitBlt(destination->hDC(), 0, 0, kSide, kSide, a->hDC(), 0, 0, gdi::SRCCOPY));
  ASSERT_TRUE(a->ReleaseImage());
  for (const auto& [width, height, back] : {std::tuple{kSide, kSide, kBack}, std::tuple{7, 3, Color{0x0A0B0C}}}) {
    auto b = MakeSurface(width, height, back);
    b->Picture(second);
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    EXPECT_TRUE(SameImage(ReadBitmap(b->image()), PictureOver(*second, width, height, back)));
    EXPECT_EQ(gdi::GetBkColor(b->hDC()), back);
    ASSERT_TRUE(gdi::BitBlt(destination->hDC(), 0, 0, width, height, b->hDC(), 0, 0, gdi::SRCCOPY));
    const Image shown = ReadBitmap(destination->image());
    const Image copied = Image::Generate(width, height, [&](int x, int y) { return shown.at(x, y); });
    EXPECT_TRUE(SameImage(copied, PictureOver(*second, width, height, back))) << "the copy was taken as done";
    ASSERT_TRUE(b->ReleaseImage());
  }
}

}  // namespace
}  // namespace velmora::test
