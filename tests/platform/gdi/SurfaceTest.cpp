// Picture surfaces: BackColor repaint over a picture, Cls, Refresh, the
// filled box, DrawStyle, Picture with auto-size, sizes and their limits.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/AllocationProbe.h"
#include "tests/platform/PlatformTestSupport.h"
#include "platform/base/Limits.h"

namespace velmora::test {
namespace {

// Colours carry red in the low byte, green in the next and blue above it, so 0x0000FF is red, not
// blue.
constexpr Color kRed = 0x0000FF;
constexpr Color kGreen = 0x00FF00;

// 3 x 2: red, transparent, green / transparent, transparent, red.
PictureRef SmallPicture() { return MakePicture(3, 2, {0, 2, 1, 2, 2, 0}, {kRed, kGreen, 0x777777}, 2); }

// The 129 x 105 size is only a starting value. With auto_size set, giving the slot a picture
// replaces it, which is why the tests below can compare against 3 x 2 images.
std::unique_ptr<PictureSurface> MakeSlot(Color back = kWhite) {
  SurfaceSettings settings;
  settings.width = 129;
  settings.height = 105;
  settings.back_color = back;
  settings.visible = false;
  settings.auto_size = true;
  return std::make_unique<PictureSurface>(settings);
}

TEST(Surface, BackColorShowsThePictureOverTheNewColourAndErasesDrawing) {
  auto slot = MakeSlot();
  const PictureRef picture = SmallPicture();
  slot->Picture(picture);
  ASSERT_TRUE(SameImage(ReadBitmap(slot->image()), PictureOver(*picture, 3, 2, kWhite)));

  // The last two numbers are offsets to the far corner, which is drawn as well. From (0, 0) with
  // offsets 2 and 1 the box covers all six pixels of the slot.
  slot->LineFilledBox(0, 0, 2, 1, 0x5A5A5A);  // drawn over opaque and transparent pixels
  ASSERT_EQ(slot->image().PixelAt(0, 0), 0x5A5A5Au);

  // The box is drawn once, before the loop, so the first pass shows that setting BackColor erases
  // drawing. The later passes show that one back colour fully replaces another, ending at the
  // white the slot began with.
  for (Color back : {kBlack, Color{0x123456}, kWhite}) {
    SCOPED_TRACE("BackColor " + Hex(back));
    slot->BackColor(back);
    EXPECT_EQ(slot->BackColor(), back);
    EXPECT_EQ(gdi::GetBkColor(slot->hDC()), back);
    EXPECT_TRUE(SameImage(ReadBitmap(slot->image()), PictureOver(*picture, 3, 2, back)));
    // What a copy from the slot's context reads is the same image.
    auto copy = MakeSurface(3, 2, 0xABCDEF);
    // The target starts as 0xABCDEF, a colour found in none of the expected images, so a pixel
    // that the copy missed would show up.
    ASSERT_TRUE(gdi::BitBlt(copy->hDC(), 0, 0, 3, 2, slot->hDC(), 0, 0, gdi::SRCCOPY));
    EXPECT_TRUE(SameImage(ReadContext(copy->hDC()), PictureOver(*picture, 3, 2, back)));
  }
}

TEST(Surface, ClsClearsToTheBackColourOverThePicture) {
  auto plain = MakeSurface(3, 2, 0x010203);
  plain->LineFilledBox(0, 0, 5, 5, kRed);
  plain->Cls();
  EXPECT_TRUE(SameImage(ReadBitmap(plain->image()), Image(3, 2, 0x010203)));

  auto slot = MakeSlot(0x445566);
  const PictureRef picture = SmallPicture();
  slot->Picture(picture);
  slot->LineFilledBox(0, 0, 10, 10, kGreen);  // the whole surface
  // The box also hides the transparent pixels, so Cls below has to bring back both the picture and
  // the back colour around it.
  EXPECT_TRUE(SameImage(ReadBitmap(slot->image()), Image(3, 2, kGreen)));
  slot->Cls();
  EXPECT_TRUE(SameImage(ReadBitmap(slot->image()), PictureOver(*picture, 3, 2, 0x445566)));
}

TEST(Surface, RefreshHandsTheImageToThePresenterAndNothingIsSeenBefore) {
  auto display = MakeSurface(3, 2, kWhite);
  std::vector<Image> shown;
  // The presenter copies the pixels at the moment of the call. The bitmap it is handed goes on
  // changing with later drawing, so keeping a reference would not record what was presented.
  display->SetPresenter([&](const Bitmap& image, const pixels::Area&) { shown.push_back(ReadBitmap(image)); });

  display->LineFilledBox(0, 0, 0, 0, kRed);
  display->BackColor(0x112233);
  display->LineFilledBox(2, 1, 0, 0, kGreen);
  EXPECT_TRUE(shown.empty()) << "drawing and BackColor must not present anything";

  display->Refresh();
  ASSERT_EQ(shown.size(), 1u);
  // The red pixel drawn first is missing from the expected image because the BackColor call after
  // it erased it. Only the green pixel, drawn later, is left.
  Image want(3, 2, 0x112233);
  want.at(2, 1) = kGreen;
  EXPECT_TRUE(SameImage(shown[0], want));
  EXPECT_EQ(display->refresh_count(), 1u);

  display->LineFilledBox(0, 0, 0, 0, kRed);
  EXPECT_EQ(shown.size(), 1u);
  display->Refresh();
  ASSERT_EQ(shown.size(), 2u);
  // The expected image builds on the first one: the green pixel must still be there beside the new
  // red one, since Refresh does not start a new drawing.
  want.at(0, 0) = kRed;
  EXPECT_TRUE(SameImage(shown[1], want));
  // The image is persistent: Refresh leaves it as drawn.
  EXPECT_TRUE(SameImage(ReadBitmap(display->image()), want));
  EXPECT_EQ(display->refresh_count(), 2u);

  // A surface with no presenter (the sprite) counts its refreshes too.
  auto hidden = MakeSurface(3, 2, kBlack);
  hidden->Refresh();
  hidden->Refresh();
  EXPECT_EQ(hidden->refresh_count(), 2u);
}

TEST(Surface, FilledBoxIncludesBothCornersAndIsClipped) {
  struct Case {
    const char* name;
    double x1, y1, dx, dy;
    std::optional<std::array<int, 4>> box;  // left, top, right, bottom (inclusive); none = nothing drawn
  };
  // Both corners are found first, then rounded, put in order and clipped. In the rounding case x
  // runs from 1.5 to 1.5 + 1 = 2.5, and both round to 2, so the box is one pixel wide. Rounding
  // the start before adding the offset would end at 3 instead. In y, 0.4 and 1.4 give rows 0 and
  // 1.
  const Case cases[] = {
      {"inside", 1, 1, 2, 1, std::array{1, 1, 3, 2}},
      {"far corner up and left", 3, 2, -2, -1, std::array{1, 1, 3, 2}},
      {"one pixel", 0, 0, 0, 0, std::array{0, 0, 0, 0}},
      {"last pixel", 5, 4, 0, 0, std::array{5, 4, 5, 4}},
      {"over the top-left edge", -2, -2, 3, 3, std::array{0, 0, 1, 1}},
      {"over the bottom-right edge", 4, 3, 10, 10, std::array{4, 3, 5, 4}},
      {"far corner outside top-left", 2, 2, -9, -9, std::array{0, 0, 2, 2}},
      {"whole surface exactly", 0, 0, 5, 4, std::array{0, 0, 5, 4}},
      {"larger than the surface", -1, -1, 100, 100, std::array{0, 0, 5, 4}},
      {"rounded corners, halves to even", 1.5, 0.4, 1, 1, std::array{2, 0, 2, 1}},
      {"right of the surface", 6, 0, 2, 2, std::nullopt},
      {"below the surface", 0, 5, 2, 2, std::nullopt},
      {"left of the surface", -5, 0, 2, 2, std::nullopt},
      {"above the surface", 0, -5, 2, 2, std::nullopt},
  };
  constexpr Color kBox = 0x3C5AA5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new surface, so a box left by one case cannot hide a missing box in the
    // next.
    auto surface = MakeSurface(6, 5, kWhite);
    surface->LineFilledBox(c.x1, c.y1, c.dx, c.dy, kBox);
    // The whole 6 x 5 image is built from the expected edges, so a stray pixel outside the box
    // fails the test just as a missing one inside does.
    const Image want = Image::Generate(6, 5, [&](int x, int y) {
      if (!c.box) return kWhite;
      const auto& [left, top, right, bottom] = *c.box;
      return x >= left && x <= right && y >= top && y <= bottom ? kBox : kWhite;
    });
    EXPECT_TRUE(SameImage(ReadBitmap(surface->image()), want));
  }
}

TEST(Surface, DrawStyleTakesZeroToSixAndRefusesEverythingElse) {
  auto slot = MakeSlot();
  for (int style = 0; style <= 6; ++style) {
    slot->DrawStyle(style);
    EXPECT_EQ(slot->DrawStyle(), style);
  }
  slot->DrawStyle(3);
  // 65536 + 3 has 3 in its low 16 bits, so it would pass as a valid style if it were narrowed
  // before the range check. Reading the style back could not tell, as it is 3 already; the
  // expected error does.
  for (std::int32_t bad : {-1, 7, 8, 255, 32767, 65536 + 3, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(FailsWith(ErrorCode::InvalidPropertyValue, [&] { slot->DrawStyle(bad); }));
    EXPECT_EQ(slot->DrawStyle(), 3) << "a refused value leaves the setting as it was";
  }
}

TEST(Surface, AutoSizedSlotTakesThePictureSize) {
  auto slot = MakeSlot();
  // A slot that was given no picture reads as handle 0, the same value it must return to when the
  // picture is taken away below.
  EXPECT_EQ(Handle(slot->Picture()), 0u);
  const PictureRef picture = SmallPicture();
  slot->Picture(picture);
  EXPECT_NE(Handle(slot->Picture()), 0u);
  EXPECT_EQ(Handle(slot->Picture()), picture->handle());
  EXPECT_EQ(slot->ScaleWidth(), 3);
  EXPECT_EQ(slot->ScaleHeight(), 2);
  EXPECT_EQ(slot->Width(), 3);
  EXPECT_EQ(slot->Height(), 2);
  EXPECT_EQ(slot->image().width(), 3);
  EXPECT_EQ(slot->image().height(), 2);

  // This picture is wider but lower than the one before, so the slot has to grow in one direction
  // and shrink in the other.
  const PictureRef wide = MakePicture(7, 1, {0, 0, 0, 0, 0, 0, 0}, {kGreen});
  slot->Picture(wide);
  EXPECT_EQ(slot->ScaleWidth(), 7);
  EXPECT_EQ(slot->ScaleHeight(), 1);
  EXPECT_TRUE(SameImage(ReadBitmap(slot->image()), Image(7, 1, kGreen)));

  // No picture: Handle 0, the size stays, the surface shows its colour.
  slot->Picture(nullptr);
  EXPECT_EQ(Handle(slot->Picture()), 0u);
  EXPECT_EQ(slot->ScaleWidth(), 7);
  // White is the default back colour of MakeSlot. The green of the removed picture must not stay
  // behind.
  EXPECT_TRUE(SameImage(ReadBitmap(slot->image()), Image(7, 1, kWhite)));
}

TEST(Surface, SurfaceWithoutAutoSizeKeepsItsSizeAndClipsThePicture) {
  // The surface is narrower and taller than the 3 x 2 picture, so one comparison covers both the
  // column that is cut off and the row that the picture does not reach.
  auto surface = MakeSurface(2, 3, 0x101010);
  const PictureRef picture = SmallPicture();
  surface->Picture(picture);
  EXPECT_EQ(surface->ScaleWidth(), 2);
  EXPECT_EQ(surface->ScaleHeight(), 3);
  EXPECT_TRUE(SameImage(ReadBitmap(surface->image()), PictureOver(*picture, 2, 3, 0x101010)));
}

TEST(Surface, PictureHandlesAreDistinctAndNonZero) {
  // The two pictures have the same contents, so their handles must come from the picture object
  // and not from its size or pixels.
  const PictureRef a = SmallPicture();
  const PictureRef b = SmallPicture();
  EXPECT_NE(a->handle(), 0u);
  EXPECT_NE(b->handle(), 0u);
  EXPECT_NE(a->handle(), b->handle());
  // Handle 0 stands for no picture, which is why a real picture must not have it.
  EXPECT_EQ(Handle(nullptr), 0u);
}

// A slot shows its picture without pixel storage of its own; drawing into it
// makes the storage. Both must read the same through the context.
TEST(Surface, SlotReadsTheSameBeforeAndAfterItsImageIsDrawnInto) {
  auto slot = MakeSlot(kBlack);
  const PictureRef picture = SmallPicture();
  slot->Picture(picture);
  // The comparison needs this state: if the slot had storage already, the reads before and after
  // the drawing would not differ in where the pixels come from.
  ASSERT_TRUE(slot->image().is_virtual());
  auto before = MakeSurface(3, 2, 0xABCDEF);
  ASSERT_TRUE(gdi::BitBlt(before->hDC(), 0, 0, 3, 2, slot->hDC(), 0, 0, gdi::SRCCOPY));
  // This canvas receives a two-colour mask. As in GDI, source pixels equal to the background
  // colour of the source context turn white and the others black. The slot's back colour is black,
  // so its transparent pixels read as black in a colour copy but come out white here.
  MemoryCanvas mask_before(3, 2);
  ASSERT_TRUE(gdi::BitBlt(mask_before.dc(), 0, 0, 3, 2, slot->hDC(), 0, 0, gdi::SRCCOPY));

  // Redraw one pixel in its own colour: the slot now has real storage.
  slot->LineFilledBox(2, 0, 0, 0, kGreen);
  ASSERT_FALSE(slot->image().is_virtual());
  auto after = MakeSurface(3, 2, 0xABCDEF);
  ASSERT_TRUE(gdi::BitBlt(after->hDC(), 0, 0, 3, 2, slot->hDC(), 0, 0, gdi::SRCCOPY));
  MemoryCanvas mask_after(3, 2);
  ASSERT_TRUE(gdi::BitBlt(mask_after.dc(), 0, 0, 3, 2, slot->hDC(), 0, 0, gdi::SRCCOPY));

  EXPECT_TRUE(SameImage(ReadContext(before->hDC()), PictureOver(*picture, 3, 2, kBlack)));
  EXPECT_TRUE(SameImage(ReadContext(after->hDC()), ReadContext(before->hDC())));
  EXPECT_TRUE(SameImage(ReadContext(mask_after.dc()), ReadContext(mask_before.dc())));
  EXPECT_TRUE(SameImage(ReadContext(mask_before.dc()), Image::Generate(3, 2, [&](int x, int y) {
                          return picture->IsTransparent(x, y) ? kWhite : kBlack;
                        })));
}

// Copies into a slot that shows a picture read the picture as the old
// destination pixels.
TEST(Surface, CopyIntoASlotCombinesWithThePictureItShows) {
  auto slot = MakeSlot(0x0F0F0F);
  const PictureRef picture = SmallPicture();
  slot->Picture(picture);
  auto source = MakeSurface(3, 2, 0x3C3C3C);
  ASSERT_TRUE(gdi::BitBlt(slot->hDC(), 1, 0, 2, 2, source->hDC(), 0, 0, gdi::SRCPAINT));
  // The old pixels are worked out from the picture because the slot has already been changed by
  // the copy. SRCPAINT combines with OR: a transparent pixel gives 0x0F0F0F | 0x3C3C3C = 0x3F3F3F,
  // while the green one gives 0x3CFF3C. Column 0 lies outside the copied area and keeps its value.
  const Image shown = PictureOver(*picture, 3, 2, 0x0F0F0F);
  EXPECT_TRUE(SameImage(ReadBitmap(slot->image()), Image::Generate(3, 2, [&](int x, int y) {
                          return x >= 1 ? shown.at(x, y) | 0x3C3C3C : shown.at(x, y);
                        })));
}

TEST(Surface, ResizeKeepsWhatWasDrawnAndShowsTheBackColourBeyond) {
  auto surface = MakeSurface(2, 2, 0x202020);
  surface->LineFilledBox(1, 1, 0, 0, kRed);
  surface->Move(5, 6, 3, 3);
  EXPECT_EQ(surface->Left(), 5);
  EXPECT_EQ(surface->Top(), 6);
  EXPECT_EQ(surface->Width(), 3);
  EXPECT_EQ(surface->Height(), 3);
  EXPECT_TRUE(SameImage(ReadBitmap(surface->image()), Image::Generate(3, 3, [](int x, int y) {
                          return x == 1 && y == 1 ? kRed : Color{0x202020};
                        })));
  // Shrinking to one pixel cuts off the red pixel at (1, 1), so only the back colour at (0, 0) is
  // left.
  surface->Width(1);
  surface->Height(1);
  EXPECT_TRUE(SameImage(ReadBitmap(surface->image()), Image(1, 1, 0x202020)));
}

TEST(Surface, FractionalSizesRoundHalvesToEven) {
  struct Case {
    double extent;
    int pixels;
  };
  // 10.5 and 11.5 together tell this rounding from others: rounding halves up would give 11 for
  // the first, and cutting the fraction off would give 11 for the second. An extent of 0.5 is
  // accepted and gives an image without pixels.
  for (const Case& c : {Case{10.5, 10}, Case{11.5, 12}, Case{10.4, 10}, Case{0.5, 0}, Case{1.5, 2}}) {
    SCOPED_TRACE(c.extent);
    auto surface = MakeSurface(1, 1);
    surface->Move(0, 0, c.extent, c.extent);
    // Only the image is rounded; the surface reports the fractional extent it was given.
    EXPECT_EQ(surface->ScaleWidth(), c.extent);
    EXPECT_EQ(surface->image().width(), c.pixels);
    EXPECT_EQ(surface->image().height(), c.pixels);
    // A surface created with the extent must round in the same way as one moved to it.
    auto made = MakeSurface(c.extent, c.extent);
    EXPECT_EQ(made->image().width(), c.pixels);
  }
}

TEST(Surface, BadSizesAreRefusedAndLeaveTheSurfaceAsItWas) {
  struct Case {
    const char* name;
    double width, height;
    ErrorCode error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Negative and not-a-number extents are bad values, while those too large, infinity among them,
  // are reported as lack of memory. 8193 x 8192 is one column more than the 8192 x 8192 accepted
  // further down. 65535 x 65535 is 4294836225 pixels, which does not fit a signed 32-bit product.
  const Case cases[] = {
      {"negative width", -1, 2, ErrorCode::InvalidPropertyValue},
      {"negative height", 2, -0.6, ErrorCode::InvalidPropertyValue},
      {"not a number", nan, 2, ErrorCode::InvalidPropertyValue},
      {"65535 x 65535", 65535, 65535, ErrorCode::OutOfMemory},
      {"1 x 2^27", 1, 134217728, ErrorCode::OutOfMemory},
      {"8193 x 8192", 8193, 8192, ErrorCode::OutOfMemory},
      {"infinite", inf, 1, ErrorCode::OutOfMemory},
      {"beyond 32 bits", 1e12, 1, ErrorCode::OutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto surface = MakeSurface(2, 2, 0x202020);
    surface->LineFilledBox(0, 0, 0, 0, kRed);
    // The surface gets a position other than the (9, 9) of the refused move, so a position stored
    // before the size check would be noticed.
    surface->Move(1, 1, 2, 2);
    {
      AllocationProbe probe;
      EXPECT_TRUE(FailsWith(c.error, [&] { surface->Move(9, 9, c.width, c.height); }));
      // The small bound shows that the size is refused before any pixel storage is requested, not
      // after a huge allocation has failed.
      EXPECT_LT(probe.largest_bytes(), 4096u);
    }
    EXPECT_EQ(surface->Left(), 1);
    EXPECT_EQ(surface->Top(), 1);
    EXPECT_EQ(surface->Width(), 2);
    EXPECT_EQ(surface->Height(), 2);
    Image want(2, 2, 0x202020);
    want.at(0, 0) = kRed;
    EXPECT_TRUE(SameImage(ReadBitmap(surface->image()), want));

    // The surface above still holds its context, so the count is compared with its value before
    // the attempt and not with zero. A failed construction must not leave a context behind.
    const std::size_t contexts = gdi::LiveSurfaceContextCount();
    AllocationProbe probe;
    EXPECT_TRUE(FailsWith(c.error, [&] { MakeSurface(c.width, c.height); }));
    EXPECT_LT(probe.largest_bytes(), 4096u);
    EXPECT_EQ(gdi::LiveSurfaceContextCount(), contexts);
  }
}

TEST(Surface, WidthAndHeightAloneAreCheckedAgainstTheOtherExtent) {
  auto surface = MakeSurface(8192, 2);
  EXPECT_TRUE(FailsWith(ErrorCode::InvalidPropertyValue, [&] { surface->Width(-1); }));
  EXPECT_TRUE(FailsWith(ErrorCode::InvalidPropertyValue, [&] { surface->Height(-1); }));
  EXPECT_TRUE(FailsWith(ErrorCode::OutOfMemory, [&] { surface->Height(8193); }));
  // The height goes up to the limit before the width is tried, because it is the product 8193 x
  // 8192 that is too large; 8193 x 2 would be only 16386 pixels.
  surface->Height(8192);
  EXPECT_TRUE(FailsWith(ErrorCode::OutOfMemory, [&] { surface->Width(8193); }));
  EXPECT_EQ(surface->Width(), 8192);
  EXPECT_EQ(surface->Height(), 8192);
  EXPECT_EQ(surface->image().height(), 8192);
}

TEST(Surface, LargestSurfaceIsAcceptedWithoutStorageUntilDrawn) {
  auto surface = MakeSurface(8192, 8192, 0x123456);
  EXPECT_EQ(surface->image().storage_bytes(), 0u);
  // The far corner must read as the back colour although no pixel is stored. At four bytes a
  // pixel, storage for this surface would take 256 MiB.
  EXPECT_EQ(surface->image().PixelAt(8191, 8191), 0x123456u);
}

TEST(Surface, ColoursKeepTheirLowThreeBytes) {
  auto surface = MakeSurface(1, 1);
  // The top byte, 0xFF here and 0x80 for ForeColor below, is dropped when the colour is set, so it
  // shows neither in the property nor in the pixels.
  surface->BackColor(0xFF123456);
  EXPECT_EQ(surface->BackColor(), 0x123456u);
  EXPECT_EQ(surface->image().PixelAt(0, 0), 0x123456u);
  surface->ForeColor(0x80654321);
  EXPECT_EQ(surface->ForeColor(), 0x654321u);
}

TEST(Surface, MouseUpNoticeReachesTheHandler) {
  auto surface = MakeSurface(20, 20);
  surface->NotifyMouseUp(1, 0, 3, 4);  // no handler: nothing happens
  std::vector<std::array<float, 4>> seen;
  surface->SetMouseUpHandler([&](std::int16_t button, std::int16_t shift, float x, float y) {
    seen.push_back({float(button), float(shift), x, y});
  });
  surface->NotifyMouseUp(2, 1, 12, 7);
  // Exactly one entry also shows that the notice sent before the handler was set is not kept and
  // delivered later.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::array<float, 4>{2, 1, 12, 7}));
}

TEST(Surface, TheTagReadsAsANumberOnlyWhenItIsWhollyADecimalNumber) {
  struct Case {
    const char* tag;
    std::optional<std::int32_t> want;
  };
  // A minus sign and leading zeros are accepted, but a plus sign, spaces and a decimal point are
  // not. 2147483648 is one more than the largest 32-bit value and must give no number rather than
  // wrap to a negative one.
  const Case cases[] = {
      {"10", 10},         {"0", 0},          {"007", 7},        {"-5", -5},          {"2147483647", 2147483647},
      {"", std::nullopt}, {"+5", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt},
      {"12x", std::nullopt}, {"2147483648", std::nullopt}, {"1.5", std::nullopt},
  };
  // All cases share this slot, so the empty tag, which follows valid ones, also checks that no
  // earlier number is left over.
  auto slot = MakeSlot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    slot->Tag(c.tag);
    EXPECT_EQ(slot->TagNumber(), c.want);
    // A surface made from the settings reads its tag alike.
    SurfaceSettings settings = slot->settings();
    EXPECT_EQ(PictureSurface(settings).TagNumber(), c.want);
  }
}

TEST(Surface, SettingsCopyTheCurrentState) {
  auto slot = MakeSlot();
  // Each property gets a value of its own, so a field filled from the wrong property would be
  // found. Visible is turned on because MakeSlot starts it off.
  slot->BackColor(0x111111);
  slot->ForeColor(0x222222);
  // The slot is auto-sized but has no picture, so the size given here stays.
  slot->Move(3, 4, 5, 6);
  slot->Tag("40");
  slot->DrawStyle(2);
  slot->Visible(true);
  const SurfaceSettings settings = slot->settings();
  EXPECT_EQ(settings.back_color, 0x111111u);
  EXPECT_EQ(settings.fore_color, 0x222222u);
  EXPECT_EQ(settings.left, 3);
  EXPECT_EQ(settings.top, 4);
  EXPECT_EQ(settings.width, 5);
  EXPECT_EQ(settings.height, 6);
  EXPECT_EQ(settings.tag, "40");
  EXPECT_EQ(settings.draw_style, 2);
  EXPECT_TRUE(settings.visible);
  EXPECT_TRUE(settings.auto_size);
}

}  // namespace
}  // namespace velmora::test
