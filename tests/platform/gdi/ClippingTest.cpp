// Copies clipped to both images at every edge: the pixels inside both are
// copied, nothing outside either is read into the copy or written.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "tests/platform/PlatformTestSupport.h"

namespace velmora::test {
namespace {

// Runs one table of copy rectangles through BitBlt for every pairing of colour and mono images.
// For each row a test fills fresh contexts with known patterns, copies, reads the destination back
// and compares it with Expected. That function decides pixel by pixel in 64-bit arithmetic,
// without intersecting rectangles, so it serves as an independent answer. A row added to kBlits is
// picked up by all three tests.
constexpr int kDestWidth = 7, kDestHeight = 5;
// The source is smaller than the destination in both directions, so clipping against the wrong
// image's size gives a visibly different result.
constexpr int kSourceWidth = 4, kSourceHeight = 3;

// One rectangle size serves both images, as BitBlt does not scale: (x, y) is where it starts in
// the destination and (source_x, source_y) where it starts in the source.
struct Blit {
  const char* name;
  int x, y, width, height, source_x, source_y;
};

// Clipping one image's edge also moves the start in the other. With destination (-1, -2), size 5 x
// 4 and source (-3, -1), three columns are lost to the source and two rows to the destination,
// leaving source (0, 1) to (1, 2) at (2, 0) to (3, 1). The INT_MAX and INT_MIN rows make the same
// sums leave the int range: skipping 1000 columns from a source start of INT_MAX - 10 gives
// INT_MAX + 990.
const Blit kBlits[] = {
    {"inside both", 1, 1, 3, 2, 1, 0},
    {"whole source", 0, 0, kSourceWidth, kSourceHeight, 0, 0},
    {"negative dest x", -2, 1, 4, 2, 0, 0},
    {"negative dest y", 1, -2, 3, 3, 0, 0},
    {"negative source x", 1, 1, 4, 2, -3, 0},
    {"negative source y", 1, 1, 3, 3, 0, -2},
    {"negative dest and source, different amounts", -1, -2, 5, 4, -3, -1},
    {"beyond dest right", 5, 0, 4, 2, 0, 0},
    {"beyond dest bottom", 0, 3, 3, 3, 0, 0},
    {"beyond source right", 0, 0, 6, 2, 2, 0},
    {"beyond source bottom", 0, 0, 3, 4, 0, 2},
    {"larger than both", -3, -3, 50, 50, -1, -2},
    {"left of dest", -4, 0, 4, 3, 0, 0},
    {"right of dest", kDestWidth, 0, 4, 3, 0, 0},
    {"below dest", 0, kDestHeight, 4, 3, 0, 0},
    {"above dest", 0, -3, 4, 3, 0, 0},
    {"left of source", 0, 0, 3, 3, -3, 0},
    {"right of source", 0, 0, 3, 3, kSourceWidth, 0},
    {"below source", 0, 0, 3, 3, 0, kSourceHeight},
    {"zero width", 0, 0, 0, 3, 0, 0},
    {"zero height", 0, 0, 3, 0, 0, 0},
    {"negative size", 2, 2, -2, -2, 0, 0},
    {"huge size", 1, 1, INT_MAX, INT_MAX, 0, 0},
    {"most negative dest", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0},
    {"most negative source", 0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
    {"most positive offsets", INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    {"dest far left, source far right", INT_MIN + 1, 0, INT_MAX, 3, INT_MAX - 1, 0},
    {"dest a little left, source start pushed past the largest int", -1000, 0, 2000, 3, INT_MAX - 10, 0},
    {"dest a little above, source start pushed past the largest int", 0, -1000, 3, 2000, 0, INT_MAX - 10},
    {"source a little left, dest start pushed past the largest int", INT_MAX - 10, 0, 2000, 3, -1000, 0},
};

// What the destination must hold afterwards, pixel by pixel: each pixel is
// copied exactly when it lies inside the rectangle and its source lies inside
// the source image.
Image Expected(const Blit& b, const Image& dest, const Image& source) {
  Image want = dest;
  for (int dy = 0; dy < dest.height; ++dy) {
    for (int dx = 0; dx < dest.width; ++dx) {
      // i and j are the pixel's offsets inside the rectangle. They need 64 bits: with b.x at
      // INT_MIN, dx 0 gives 2147483648, which an int cannot hold.
      const std::int64_t i = std::int64_t{dx} - b.x, j = std::int64_t{dy} - b.y;
      // With a zero or negative size no offset passes this test, so such a copy is expected to
      // leave the destination as it was.
      if (i < 0 || j < 0 || i >= b.width || j >= b.height) continue;
      const std::int64_t sx = b.source_x + i, sy = b.source_y + j;
      if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height) continue;
      // The checks above have brought sx and sy inside the source image, so narrowing them to int
      // loses nothing.
      want.at(dx, dy) = source.at(static_cast<int>(sx), static_cast<int>(sy));
    }
  }
  return want;
}

std::string Describe(const Blit& b) {
  return std::string(b.name) + ": at (" + std::to_string(b.x) + ", " + std::to_string(b.y) + ") size " +
         std::to_string(b.width) + " x " + std::to_string(b.height) + " from (" + std::to_string(b.source_x) +
         ", " + std::to_string(b.source_y) + ")";
}

TEST(Clipping, ColourCopiesTouchOnlyPixelsInsideBothImages) {
  // Every pixel has its own colour and the two images share none, so a pixel copied from the wrong
  // place, or wrongly left alone, shows up in the comparison.
  const Image dest_start = Image::Generate(kDestWidth, kDestHeight, [](int x, int y) { return Rgb(0xE0 + x, 0xD0 + y, 0x0F); });
  const Image source_start = Image::Generate(kSourceWidth, kSourceHeight, [](int x, int y) { return Rgb(0x10 * x + 1, 0x10 * y + 1, 0x80); });
  for (const Blit& b : kBlits) {
    SCOPED_TRACE(Describe(b));
    auto dest = MakeSurface(kDestWidth, kDestHeight);
    auto source = MakeSurface(kSourceWidth, kSourceHeight);
    WriteContext(dest->hDC(), dest_start);
    WriteContext(source->hDC(), source_start);
    // The call must report success even when clipping leaves nothing to copy.
    ASSERT_TRUE(gdi::BitBlt(dest->hDC(), b.x, b.y, b.width, b.height, source->hDC(), b.source_x, b.source_y, gdi::SRCCOPY));
    EXPECT_TRUE(SameImage(ReadContext(dest->hDC()), Expected(b, dest_start, source_start)));
    EXPECT_TRUE(SameImage(ReadContext(source->hDC()), source_start)) << "the source changed";
  }
}

TEST(Clipping, MonoCopiesTouchOnlyPixelsInsideBothImages) {
  // Two values cannot make every pixel unique, so the patterns use diagonals that lean opposite
  // ways, and a copy that is off by one row or column does not match.
  const Image dest_start = Image::Generate(kDestWidth, kDestHeight, [](int x, int y) { return (x + y) % 3 == 0 ? kWhite : kBlack; });
  const Image source_start = Image::Generate(kSourceWidth, kSourceHeight, [](int x, int y) { return (x * 2 + y) % 3 != 0 ? kWhite : kBlack; });
  for (const Blit& b : kBlits) {
    SCOPED_TRACE(Describe(b));
    MemoryCanvas dest(kDestWidth, kDestHeight);
    MemoryCanvas source(kSourceWidth, kSourceHeight);
    WriteContext(dest.dc(), dest_start);
    WriteContext(source.dc(), source_start);
    ASSERT_TRUE(gdi::BitBlt(dest.dc(), b.x, b.y, b.width, b.height, source.dc(), b.source_x, b.source_y, gdi::SRCCOPY));
    EXPECT_TRUE(SameImage(ReadContext(dest.dc()), Expected(b, dest_start, source_start)));
    EXPECT_TRUE(SameImage(ReadContext(source.dc()), source_start)) << "the source changed";
  }
}

// Through the conversions too: the mask of a colour surface lands clipped,
// and a mask painted onto a colour surface does as well.
TEST(Clipping, ConvertingCopiesAreClippedToo) {
  const Color key = 0x00AA00;
  const Image colour = Image::Generate(kSourceWidth, kSourceHeight, [&](int x, int y) { return (x + y) % 2 ? key : Color{0x0000AA}; });
  const Image as_mask = Image::Generate(kSourceWidth, kSourceHeight, [&](int x, int y) { return (x + y) % 2 ? kWhite : kBlack; });
  const Image mask_start(kDestWidth, kDestHeight, kWhite);
  const Image colour_start(kDestWidth, kDestHeight, 0x444444);
  for (const Blit& b : kBlits) {
    SCOPED_TRACE(Describe(b));
    // The key is this surface's back colour. Copying to mono is expected to turn pixels of that
    // colour white and the others black, which is the pattern as_mask holds.
    auto source = MakeSurface(kSourceWidth, kSourceHeight, key);
    WriteContext(source->hDC(), colour);
    MemoryCanvas mask(kDestWidth, kDestHeight);
    WriteContext(mask.dc(), mask_start);
    ASSERT_TRUE(gdi::BitBlt(mask.dc(), b.x, b.y, b.width, b.height, source->hDC(), b.source_x, b.source_y, gdi::SRCCOPY));
    EXPECT_TRUE(SameImage(ReadContext(mask.dc()), Expected(b, mask_start, as_mask)));

    MemoryCanvas small_mask(kSourceWidth, kSourceHeight);
    WriteContext(small_mask.dc(), as_mask);
    // With a white back and a black fore colour the mask should arrive as plain white and black,
    // so as_mask is both the input and the expected source. The grey the destination starts with
    // is neither, so untouched pixels stand out.
    auto dest = MakeSurface(kDestWidth, kDestHeight, kWhite, kBlack);
    WriteContext(dest->hDC(), colour_start);
    ASSERT_TRUE(gdi::BitBlt(dest->hDC(), b.x, b.y, b.width, b.height, small_mask.dc(), b.source_x, b.source_y, gdi::SRCCOPY));
    EXPECT_TRUE(SameImage(ReadContext(dest->hDC()), Expected(b, colour_start, as_mask)));
  }
}

}  // namespace
}  // namespace velmora::test
