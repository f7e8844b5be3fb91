// The GIF-writing test helper, checked against giflib: the bytes it writes
// must be files that an independent decoder reads back exactly.
#include "tests/support/GifBuilder.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/platform/gif/GiflibDecode.h"

namespace velmora::test {
namespace {

// The fixed seed makes the generator give the same sequence on each run, so a failing case can be
// repeated. The modulo keeps every index inside the palette: with modulo 4 the values are 0 to 3.
Bytes RandomIndices(std::size_t count, int modulo, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(count);
  for (auto& v : out) v = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(modulo));
  return out;
}

struct LzwCase {
  const char* name;
  int width;
  int height;
  int colors;
  bool random;
  bool interlaced;
  // GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
  // failure message, in place of a dump of the struct's bytes.
  friend void PrintTo(const LzwCase& c, std::ostream* out) { *out << c.name; }
};

class GifBuilderLzw : public ::testing::TestWithParam<LzwCase> {};

TEST_P(GifBuilderLzw, GiflibDecodesTheSameIndices) {
  const LzwCase& c = GetParam();
  const std::size_t count = static_cast<std::size_t>(c.width) * c.height;
  // Adding the width to the seed gives cases of different widths different noise: the 13-wide case
  // uses seed 20, the 64-wide one seed 71.
  const Bytes indices = c.random ? RandomIndices(count, c.colors, 7u + c.width) : Ramp(c.width, c.height, c.colors);
  const Bytes gif = GifBuilder(c.width, c.height)
                        .GlobalPalette(DistinctPalette(static_cast<std::size_t>(c.colors)))
                        .Image({.width = c.width, .height = c.height, .indices = indices, .interlaced = c.interlaced})
                        .Trailer()
                        .Bytes();
  const ReferenceGif decoded = DecodeWithGiflib(gif);
  ASSERT_TRUE(decoded.slurped);
  // images[0] is read below, so a wrong image count has to stop the test here.
  ASSERT_EQ(decoded.images.size(), 1u);
  EXPECT_EQ(decoded.images[0].interlaced, c.interlaced);
  // The decoder hands rows back in display order, so an interlaced image must equal the same
  // row-by-row indices that went in. A builder that set the flag but wrote the rows in plain order
  // would fail here.
  EXPECT_EQ(decoded.images[0].indices, indices);
}

// GoogleTest builds the test names from the case names, so these must be unique and hold letters,
// digits and underscores alone.
INSTANTIATE_TEST_SUITE_P(
    Images, GifBuilderLzw,
    ::testing::Values(LzwCase{"single_pixel", 1, 1, 2, false, false},
                      LzwCase{"two_colors_ramp", 8, 8, 2, false, false},
                      LzwCase{"four_colors_random", 13, 7, 4, true, false},
                      LzwCase{"sixteen_colors_random", 64, 64, 16, true, false},
                      // Random bytes over 256 colours fill the 4096-entry table
                      // several times: the clear-and-restart path.
                      LzwCase{"full_table_restarts", 300, 200, 256, true, false},
                      LzwCase{"long_runs_grow_to_12_bits", 512, 512, 2, false, false},
                      LzwCase{"interlaced_odd_height", 5, 11, 8, true, true},
                      LzwCase{"interlaced_tall", 3, 37, 4, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifBuilder, WritesScreenExtensionsAndPositionsGiflibReads) {
  const Bytes gif = GifBuilder(20, 10)
                        .GlobalPalette(DistinctPalette(4))
                        .Netscape(0)
                        .Comment("hello")
                        .Gce({.delay_cs = 7, .disposal = 2, .transparent = 3})
                        .Image({.left = 2, .top = 3, .width = 4, .height = 2, .indices = Fill(8, 1)})
                        .Gce({.delay_cs = 9})
                        .Image({.left = 5, .top = 1, .width = 2, .height = 2, .indices = {0, 1, 2, 3},
                                .local_palette = DistinctPalette(8)})
                        .Trailer()
                        .Bytes();
  const ReferenceGif decoded = DecodeWithGiflib(gif);
  ASSERT_TRUE(decoded.slurped);
  EXPECT_EQ(decoded.width, 20);
  EXPECT_EQ(decoded.height, 10);
  ASSERT_EQ(decoded.images.size(), 2u);
  EXPECT_EQ(decoded.images[0].left, 2);
  EXPECT_EQ(decoded.images[0].top, 3);
  EXPECT_FALSE(decoded.images[0].has_local_palette);
  EXPECT_EQ(decoded.images[1].left, 5);
  EXPECT_TRUE(decoded.images[1].has_local_palette);
  EXPECT_EQ(decoded.images[1].indices, (Bytes{0, 1, 2, 3}));
}

TEST(GifBuilder, HeaderBlockLengthFollowsTheTableSize) {
  EXPECT_EQ(GifBuilder(1, 1).Header().size(), 13u);
  EXPECT_EQ(GifBuilder(1, 1).GlobalPalette(DistinctPalette(2)).Header().size(), 13u + 6u);
  // The 13 bytes are the 6-byte signature and the 7-byte screen descriptor. A colour table holds a
  // power of two of entries, so 5 colours are padded to 8, which take 8 * 3 = 24 bytes.
  EXPECT_EQ(GifBuilder(1, 1).GlobalPalette(DistinctPalette(5)).Header().size(), 13u + 24u);
  EXPECT_EQ(GifBuilder(1, 1).GlobalPalette(DistinctPalette(256)).Header().size(), 13u + 768u);
  const Bytes header = GifBuilder(0x1234, 0x0506).GlobalPalette(DistinctPalette(5)).Background(2).Header();
  EXPECT_EQ(header[6], 0x34);
  EXPECT_EQ(header[7], 0x12);
  EXPECT_EQ(header[8], 0x06);
  EXPECT_EQ(header[9], 0x05);
  // The mask keeps the table flag (0x80) and the three-bit size code. Code 2 means 2 << 2 = 8
  // entries, the padded size for 5 colours.
  EXPECT_EQ(header[10] & 0x87, 0x82);
  EXPECT_EQ(header[11], 2);
}

TEST(GifBuilder, GraphicControlBytes) {
  const Bytes bytes = GifBuilder(1, 1).Gce({.delay_cs = 0x0102, .disposal = 3, .transparent = 9}).Bytes();
  const Bytes gce(bytes.begin() + 13, bytes.end());
  // The packed byte holds the disposal from bit 2 up and the transparency flag in bit 0: (3 << 2)
  // | 1 = 13. The delay 0x0102 is stored low byte first.
  EXPECT_EQ(gce, (Bytes{0x21, 0xF9, 4, (3 << 2) | 1, 0x02, 0x01, 9, 0}));
}

TEST(GifBuilder, TruncationAndRawBytes) {
  GifBuilder builder(2, 2);
  builder.Raw({0x00, 0x21, 0xF9}).Trailer();
  // 13 header bytes, 3 raw bytes and the trailer make 17. Dropping two then takes the trailer and
  // the 0xF9 away.
  EXPECT_EQ(builder.Size(), 17u);
  EXPECT_EQ(builder.Bytes().back(), 0x3B);
  builder.DropLast(2);
  EXPECT_EQ(builder.Bytes(), (Bytes{'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0, 0x00, 0x21}));
  EXPECT_EQ(builder.TruncateTo(3).Bytes(), (Bytes{'G', 'I', 'F'}));
}

TEST(TempFolder, IsRemovedWithItsFilesEvenWhenReadOnly) {
  std::filesystem::path kept;
  {
    TempFolder folder;
    kept = folder.path();
    folder.Write("a.gif", Bytes{1, 2, 3});
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"a.gif"});
    // On POSIX systems an ordinary user can't delete a file from a folder without write permission
    // on it, so the destructor, which runs at the end of this block, can't simply remove the
    // contents.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace velmora::test
