// The conversion rules of copies between colour and monochrome images.
#include <gtest/gtest.h>

#include "tests/platform/PlatformTestSupport.h"

namespace velmora::test {
namespace {

using gdi::SRCAND;
using gdi::SRCCOPY;
using gdi::SRCERASE;
using gdi::SRCPAINT;

// Column 0 is the key itself; column 1 + b differs from it in bit b only.
Image KeyAndOneBitNeighbours(Color key) {
  return Image::Generate(25, 1, [&](int x, int) { return x == 0 ? key : key ^ (Color{1} << (x - 1)); });
}

TEST(ColorToMono, OnlyAnExactMatchWithTheSourceBackgroundIsMarked) {
  for (Color key : {Color{0xA5C3F0}, kWhite, kBlack, Color{0x5A3C0F}}) {
    SCOPED_TRACE("key " + Hex(key));
    auto source = MakeSurface(25, 1);
    WriteContext(source->hDC(), KeyAndOneBitNeighbours(key));
    ASSERT_EQ(gdi::SetBkColor(source->hDC(), key), kWhite);  // previous: the surface's BackColor
    MemoryCanvas mask(25, 1);
    // The destination's own colours play no part in this direction.
    gdi::SetBkColor(mask.dc(), key ^ 1);
    gdi::SetTextColor(mask.dc(), key);

    ASSERT_TRUE(gdi::BitBlt(mask.dc(), 0, 0, 25, 1, source->hDC(), 0, 0, SRCCOPY));

    const Image want = Image::Generate(25, 1, [](int x, int) { return x == 0 ? kWhite : kBlack; });
    EXPECT_TRUE(SameImage(ReadContext(mask.dc()), want));
  }
}

TEST(ColorToMono, KeyIsTheSourceContextsBackgroundNotTheSurfaceProperty) {
  // A surface's context starts with its BackColor; SetBkColor on the context
  // then decides the key, as the mask builder relies on.
  auto source = MakeSurface(3, 1, 0x0000FF);
  WriteContext(source->hDC(), Image::Generate(3, 1, [](int x, int) {
                 return x == 0 ? Color{0x0000FF} : x == 1 ? Color{0x00FF00} : Color{0xFF0000};
               }));
  MemoryCanvas mask(3, 1);
  ASSERT_TRUE(gdi::BitBlt(mask.dc(), 0, 0, 3, 1, source->hDC(), 0, 0, SRCCOPY));
  EXPECT_TRUE(SameImage(ReadContext(mask.dc()), Image::Generate(3, 1, [](int x, int) {
                          return x == 0 ? kWhite : kBlack;
                        })));

  gdi::SetBkColor(source->hDC(), 0x00FF00);
  ASSERT_TRUE(gdi::BitBlt(mask.dc(), 0, 0, 3, 1, source->hDC(), 0, 0, SRCCOPY));
  EXPECT_TRUE(SameImage(ReadContext(mask.dc()), Image::Generate(3, 1, [](int x, int) {
                          return x == 1 ? kWhite : kBlack;
                        })));
}

TEST(ColorToMono, ConvertedBitsCombineWithEveryOperation) {
  // Source pixels: key, other; destination bits 0, 1 under each.
  struct Case {
    std::uint32_t rop;
    const char* name;
    Color want[4];  // (dest 0, key) (dest 0, other) (dest 1, key) (dest 1, other)
  };
  const Case cases[] = {
      {SRCCOPY, "SRCCOPY", {kWhite, kBlack, kWhite, kBlack}},
      {SRCAND, "SRCAND", {kBlack, kBlack, kWhite, kBlack}},
      {SRCERASE, "SRCERASE", {kWhite, kBlack, kBlack, kBlack}},
      {SRCPAINT, "SRCPAINT", {kWhite, kBlack, kWhite, kWhite}},
  };
  const Color key = 0x336699;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = MakeSurface(4, 1, key);
    WriteContext(source->hDC(), Image::Generate(4, 1, [&](int x, int) { return x % 2 == 0 ? key : key ^ 0x800000; }));
    MemoryCanvas mask(4, 1);
    WriteContext(mask.dc(), Image::Generate(4, 1, [](int x, int) { return x < 2 ? kBlack : kWhite; }));
    ASSERT_TRUE(gdi::BitBlt(mask.dc(), 0, 0, 4, 1, source->hDC(), 0, 0, c.rop));
    EXPECT_TRUE(SameImage(ReadContext(mask.dc()), Image::Generate(4, 1, [&](int x, int) { return c.want[x]; })));
  }
}

TEST(MonoToColor, OneTakesTheDestinationBackgroundAndZeroItsTextColour) {
  const Color back = 0xA5C3F0;
  const Color text = 0x5A3C0F;
  auto dest = MakeSurface(4, 1, back, text);
  MemoryCanvas mask(4, 1);
  WriteContext(mask.dc(), Image::Generate(4, 1, [](int x, int) { return x % 2 ? kWhite : kBlack; }));
  // The source context's colours play no part in this direction.
  gdi::SetBkColor(mask.dc(), 0x010203);
  gdi::SetTextColor(mask.dc(), 0x040506);

  ASSERT_TRUE(gdi::BitBlt(dest->hDC(), 0, 0, 4, 1, mask.dc(), 0, 0, SRCCOPY));
  EXPECT_TRUE(SameImage(ReadContext(dest->hDC()),
                        Image::Generate(4, 1, [&](int x, int) { return x % 2 ? back : text; })));

  // The context's colours count at the time of the copy.
  gdi::SetBkColor(dest->hDC(), 0x00FF00);
  gdi::SetTextColor(dest->hDC(), 0x0000FF);
  ASSERT_TRUE(gdi::BitBlt(dest->hDC(), 0, 0, 4, 1, mask.dc(), 0, 0, SRCCOPY));
  EXPECT_TRUE(SameImage(ReadContext(dest->hDC()),
                        Image::Generate(4, 1, [](int x, int) { return x % 2 ? Color{0x00FF00} : Color{0x0000FF}; })));
}

TEST(MonoToColor, ForeColorIsTheTextColourOfTheSurfaceContext) {
  auto dest = MakeSurface(2, 1, kWhite, kBlack);
  dest->ForeColor(0x123456);
  dest->BackColor(0x654321);
  EXPECT_EQ(gdi::GetTextColor(dest->hDC()), 0x123456u);
  EXPECT_EQ(gdi::GetBkColor(dest->hDC()), 0x654321u);
  MemoryCanvas mask(2, 1);
  WriteContext(mask.dc(), Image::Generate(2, 1, [](int x, int) { return x ? kWhite : kBlack; }));
  ASSERT_TRUE(gdi::BitBlt(dest->hDC(), 0, 0, 2, 1, mask.dc(), 0, 0, SRCCOPY));
  EXPECT_TRUE(SameImage(ReadContext(dest->hDC()),
                        Image::Generate(2, 1, [](int x, int) { return x ? Color{0x654321} : Color{0x123456}; })));
}

TEST(MonoToColor, ConvertedColoursCombineWithEveryOperation) {
  const Color back = 0xF0F0F0;
  const Color text = 0x0F0F0F;
  const Color under = 0x3C5AA5;
  struct Case {
    std::uint32_t rop;
    const char* name;
    Color under_one, under_zero;  // results over `under` for a 1 bit, a 0 bit
  };
  const Case cases[] = {
      {SRCCOPY, "SRCCOPY", back, text},
      {SRCAND, "SRCAND", under & back, under & text},
      {SRCERASE, "SRCERASE", back & ~under & kColorBits, text & ~under & kColorBits},
      {SRCPAINT, "SRCPAINT", under | back, under | text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dest = MakeSurface(2, 1, under, text);
    gdi::SetBkColor(dest->hDC(), back);  // the surface shows `under`, its context keys `back`
    MemoryCanvas mask(2, 1);
    WriteContext(mask.dc(), Image::Generate(2, 1, [](int x, int) { return x == 0 ? kWhite : kBlack; }));
    ASSERT_TRUE(gdi::BitBlt(dest->hDC(), 0, 0, 2, 1, mask.dc(), 0, 0, c.rop));
    EXPECT_TRUE(SameImage(ReadContext(dest->hDC()),
                          Image::Generate(2, 1, [&](int x, int) { return x == 0 ? c.under_one : c.under_zero; })));
  }
}

// The mask builder's round trip: colour -> mask -> colour surface with white
// background and black text gives pure white where the key was, pure black
// elsewhere.
TEST(Conversion, RoundTripThroughAMaskGivesPureWhiteAndBlack) {
  const Color key = 0x808080;
  auto source = MakeSurface(25, 1, key);
  WriteContext(source->hDC(), KeyAndOneBitNeighbours(key));
  auto dest = MakeSurface(25, 1, kWhite, kBlack);
  WriteContext(dest->hDC(), Image(25, 1, 0x777777));
  MemoryCanvas mask(25, 1);
  ASSERT_TRUE(gdi::BitBlt(mask.dc(), 0, 0, 25, 1, source->hDC(), 0, 0, SRCCOPY));
  ASSERT_TRUE(gdi::BitBlt(dest->hDC(), 0, 0, 25, 1, mask.dc(), 0, 0, SRCCOPY));
  EXPECT_TRUE(SameImage(ReadContext(dest->hDC()),
                        Image::Generate(25, 1, [](int x, int) { return x == 0 ? kWhite : kBlack; })));
}

}  // namespace
}  // namespace velmora::test
