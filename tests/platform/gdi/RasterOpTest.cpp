// The four raster operations, bit by bit, on colour and monochrome images.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/platform/PlatformTestSupport.h"

namespace velmora::test {
namespace {

using gdi::SRCAND;
using gdi::SRCCOPY;
using gdi::SRCERASE;
using gdi::SRCPAINT;

// One operation as a truth table. The entry for a pair is dest bit * 2 + source bit, so dest 1
// with source 0 is entry 2. The tests use the same number as a row or column index, which ties
// each pixel to its expected result.
struct RopTruth {
  const char* name;
  std::uint32_t rop;
  // Result bit for (dest bit, source bit) = (0,0), (0,1), (1,0), (1,1).
  std::array<int, 4> result;
};

// SRCCOPY repeats 0, 1 because the destination has no say. SRCERASE keeps a source bit only where
// the destination bit is 0, so its single 1 is at entry 1.
constexpr RopTruth kRops[] = {
    {"SRCCOPY", SRCCOPY, {0, 1, 0, 1}},
    {"SRCAND", SRCAND, {0, 0, 0, 1}},
    {"SRCERASE", SRCERASE, {0, 1, 0, 0}},
    {"SRCPAINT", SRCPAINT, {0, 1, 1, 1}},
};

// Every colour bit on its own: column b holds bit b, row k the k-th (dest,
// source) pair of the truth table. With `others_set` every other bit is 1 in
// both images, so each bit must come out independent of its neighbours.
TEST(RasterOps, EveryColourBitFollowsTheTruthTable) {
  for (const RopTruth& truth : kRops) {
    for (bool others_set : {false, true}) {
      SCOPED_TRACE(std::string(truth.name) + (others_set ? ", other bits 1" : ", other bits 0"));
      const Color others = others_set ? kColorBits : 0;
      // Builds either operand from the same pair number: the high bit of pair is the destination's
      // value, the low bit the source's. Row 2, binary 10, gives dest 1 and source 0.
      auto bit_image = [&](bool dest) {
        return Image::Generate(24, 4, [&](int bit, int pair) {
          const bool value = dest ? (pair >> 1) & 1 : pair & 1;
          const Color mask = Color{1} << bit;
          return (others & ~mask) | (value ? mask : 0);
        });
      };
      auto dest = MakeSurface(24, 4);
      auto source = MakeSurface(24, 4);
      WriteContext(dest->hDC(), bit_image(true));
      WriteContext(source->hDC(), bit_image(false));

      ASSERT_TRUE(gdi::BitBlt(dest->hDC(), 0, 0, 24, 4, source->hDC(), 0, 0, truth.rop));

      // The other bits are equal in both images, so they meet only as (0,0) or (1,1), entries 0
      // and 3. With them set, SRCERASE clears them all while SRCPAINT keeps them.
      const Color others_result = truth.result[others_set ? 3 : 0] ? kColorBits : 0;
      const Image want = Image::Generate(24, 4, [&](int bit, int pair) {
        const Color mask = Color{1} << bit;
        return (others_result & ~mask) | (truth.result[pair] ? mask : 0);
      });
      EXPECT_TRUE(SameImage(ReadContext(dest->hDC()), want));
    }
  }
}

TEST(RasterOps, ChannelPatterns) {
  struct Case {
    std::uint32_t rop;
    Color dest, source, want;
  };
  // 0xA5C3F0 and 0x5A3C0F are complements, so SRCAND gives 0 and SRCPAINT gives 0xFFFFFF. For
  // SRCERASE of 0xFF00FF over 0x123456, the inverted destination is 0xEDCBA9, and masking it with
  // the source leaves 0xED00A9.
  const Case cases[] = {
      {SRCCOPY, 0xA5C3F0, 0x5A3C0F, 0x5A3C0F},  {SRCAND, 0xA5C3F0, 0x5A3C0F, 0x000000},
      {SRCERASE, 0xA5C3F0, 0x5A3C0F, 0x5A3C0F}, {SRCPAINT, 0xA5C3F0, 0x5A3C0F, 0xFFFFFF},
      {SRCCOPY, 0x5A3C0F, 0xA5C3F0, 0xA5C3F0},  {SRCAND, 0xA5C3F0, 0xA5C3F0, 0xA5C3F0},
      {SRCERASE, 0xA5C3F0, 0xA5C3F0, 0x000000}, {SRCPAINT, 0x5A3C0F, 0x5A3C0F, 0x5A3C0F},
      {SRCAND, 0x123456, 0xFF00FF, 0x120056},   {SRCPAINT, 0x123456, 0xFF00FF, 0xFF34FF},
      {SRCERASE, 0x123456, 0xFF00FF, 0xED00A9}, {SRCERASE, 0x000000, 0xFFFFFF, 0xFFFFFF},
      {SRCERASE, 0xFFFFFF, 0xFFFFFF, 0x000000}, {SRCAND, 0xFFFFFF, 0x0000FF, 0x0000FF},
      {SRCPAINT, 0x000000, 0xFF0000, 0xFF0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rop " + Hex(c.rop) + ", dest " + Hex(c.dest) + ", source " + Hex(c.source));
    // The back colour alone fills both images, so nothing has to be written before the copy.
    auto dest = MakeSurface(2, 1, c.dest);
    auto source = MakeSurface(2, 1, c.source);
    ASSERT_TRUE(gdi::BitBlt(dest->hDC(), 0, 0, 2, 1, source->hDC(), 0, 0, c.rop));
    EXPECT_TRUE(SameImage(ReadContext(dest->hDC()), Image(2, 1, c.want)));
  }
}

TEST(RasterOps, MonoToMonoFollowsTheTruthTable) {
  for (const RopTruth& truth : kRops) {
    SCOPED_TRACE(truth.name);
    MemoryCanvas dest(4, 1);
    MemoryCanvas source(4, 1);
    // The column is the pair number here. Columns 0 to 3 hold 0, 0, 1, 1 in the destination and 0,
    // 1, 0, 1 in the source.
    auto bits = [](bool dest_side) {
      return Image::Generate(4, 1, [&](int pair, int) {
        return ((dest_side ? pair >> 1 : pair) & 1) ? kWhite : kBlack;
      });
    };
    WriteContext(dest.dc(), bits(true));
    WriteContext(source.dc(), bits(false));
    // Mono to mono copies bits as they are, whatever the contexts' colours.
    gdi::SetBkColor(source.dc(), 0x123456);
    gdi::SetTextColor(dest.dc(), 0xA5C3F0);
    ASSERT_TRUE(gdi::BitBlt(dest.dc(), 0, 0, 4, 1, source.dc(), 0, 0, truth.rop));
    const Image want = Image::Generate(4, 1, [&](int pair, int) { return truth.result[pair] ? kWhite : kBlack; });
    EXPECT_TRUE(SameImage(ReadContext(dest.dc()), want));
  }
}

TEST(RasterOps, UnknownOperationAndBadContextsAreRefusedWithoutDrawing) {
  auto dest = MakeSurface(2, 2, 0x111111);
  auto source = MakeSurface(2, 2, 0x222222);
  // Each call has a single bad argument, first the operation and then one of the contexts, so no
  // refusal can be credited to another fault. The destination is read once at the end, as any of
  // them could have drawn on it.
  EXPECT_FALSE(gdi::BitBlt(dest->hDC(), 0, 0, 2, 2, source->hDC(), 0, 0, 0x00CC0000));
  EXPECT_FALSE(gdi::BitBlt(dest->hDC(), 0, 0, 2, 2, gdi::kNoDC, 0, 0, SRCCOPY));
  EXPECT_FALSE(gdi::BitBlt(gdi::kNoDC, 0, 0, 2, 2, source->hDC(), 0, 0, SRCCOPY));
  EXPECT_FALSE(gdi::BitBlt(dest->hDC(), 0, 0, 2, 2, gdi::HDC{0x7FFFF}, 0, 0, SRCCOPY));
  EXPECT_TRUE(SameImage(ReadContext(dest->hDC()), Image(2, 2, 0x111111)));
}

// A copy within one image reads the source as it was before the copy, as
// when scrolling an image over itself.
TEST(RasterOps, OverlappingCopyWithinOneImage) {
  // The 3 x 2 block at (source_x, source_y) is copied to (x, y).
  struct Case {
    const char* name;
    int x, y, source_x, source_y;
  };
  const Case cases[] = {
      {"right", 1, 0, 0, 0}, {"left", 0, 0, 1, 0}, {"down", 0, 1, 0, 0}, {"up", 0, 0, 0, 1}, {"diagonal", 1, 1, 0, 0},
  };
  // Each pixel has its own colour, from 0x10, 0x20 at the top left to 0x40, 0x60 at the bottom
  // right, so a pixel taken from the wrong place shows up.
  const Image start = Image::Generate(4, 3, [](int x, int y) { return Rgb(0x10 * (x + 1), 0x20 * (y + 1), 0x99); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto surface = MakeSurface(4, 3);
    WriteContext(surface->hDC(), start);
    // Offsets are at most 1, so a 3 x 2 block always fits the 4 x 3 image and clipping plays no
    // part.
    ASSERT_TRUE(gdi::BitBlt(surface->hDC(), c.x, c.y, 3, 2, surface->hDC(), c.source_x, c.source_y, SRCCOPY));
    // The expected pixels are read from start, never from want. In the "right" case (2, 0) must
    // get the original (1, 0), not the value just copied there from (0, 0).
    Image want = start;
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) want.at(c.x + i, c.y + j) = start.at(c.source_x + i, c.source_y + j);
    EXPECT_TRUE(SameImage(ReadContext(surface->hDC()), want));
  }
}

}  // namespace
}  // namespace velmora::test
