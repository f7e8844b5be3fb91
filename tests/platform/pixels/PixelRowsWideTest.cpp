// The wide colour look-ups against the per-pixel definition, at every table
// reach (one, two and four registers a plane) and at lengths around the 64
// pixels of a block and the 16 of a store; and the tables they refuse.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/pixels/PixelRowsWide.h"

namespace velmora::pixels {
namespace {

constexpr std::uint32_t kFull = 0xFFFFFF;

struct Tables {
  std::array<std::uint32_t, 256> keep{};
  std::array<std::uint32_t, 256> set{};
};

// Restores the processor's choice whatever a test chose.
class PixelRowsWide : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!UseWideLookUps(true)) GTEST_SKIP() << "the processor has no AVX-512 VBMI";
  }
  ~PixelRowsWide() override { UseWideLookUps(true); }
};

TEST_F(PixelRowsWide, EveryReachAndLengthGivesWhatEveryPixelWouldHave) {
  std::mt19937 random(5);
  enum class Kind { SetOnly, Display, KeepsNothing };
  for (const Kind kind : {Kind::SetOnly, Kind::Display, Kind::KeepsNothing}) {
    for (const int bound : {8, 64, 72, 128, 136, 256}) {
      // The display's tables after the mask and the sprite: most entries
      // set a colour, some leave the pixel, a few keep it and set bits too.
      Tables tables;
      for (int i = 0; i < bound; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const unsigned roll = random() % 6;
        tables.set[at] = random() & kFull;
        if (kind == Kind::Display && roll < 2) {
          tables.keep[at] = kFull;
          if (roll == 0) tables.set[at] = 0;
        }
      }
      const std::uint32_t* keep = kind == Kind::SetOnly ? nullptr : tables.keep.data();
      WideColorTables wide;
      ASSERT_TRUE(MakeWideColorTables(keep, tables.set.data(), bound, wide));
      for (const std::size_t count : {0u, 1u, 15u, 16u, 17u, 48u, 63u, 64u, 65u, 127u, 128u, 129u, 200u}) {
        for (const std::size_t offset : {0u, 3u}) {  // rows need no alignment
          // Three rows, with a gap after each that must stay untouched, as
          // must the guard pixels past the last.
          constexpr int kRows = 3;
          const std::size_t dest_stride = count + 5;
          const std::size_t index_stride = count + 2;
          std::vector<std::uint8_t> index(offset + kRows * index_stride + 64);
          for (auto& each : index) each = static_cast<std::uint8_t>(random() % bound);
          for (std::size_t i = 0; i < count; i += 7) index[offset + i] = static_cast<std::uint8_t>(bound - 1);
          std::vector<std::uint32_t> under(offset + kRows * dest_stride + 17);
          for (auto& pixel : under) pixel = random() & kFull;
          std::vector<std::uint32_t> expected = under;
          for (int row = 0; row < kRows; ++row) {
            for (std::size_t i = 0; i < count; ++i) {
              const std::size_t at = offset + static_cast<std::size_t>(row) * dest_stride + i;
              const std::uint8_t entry = index[offset + static_cast<std::size_t>(row) * index_stride + i];
              expected[at] = (keep ? under[at] & tables.keep[entry] : 0) | tables.set[entry];
            }
          }
          std::vector<std::uint32_t> got = under;
          LookUpWideRows(got.data() + offset, dest_stride, index.data() + offset, index_stride, count, kRows, wide);
          ASSERT_EQ(got, expected) << "kind " << static_cast<int>(kind) << " bound " << bound << " count " << count
                                   << " offset " << offset;
        }
      }
    }
  }
}

TEST_F(PixelRowsWide, TablesTheLoopsCannotTakeAreRefused) {
  struct Case {
    const char* what;
    std::uint32_t keep;  // entry 5's
    std::uint32_t set;
    bool taken;
  };
  const Case cases[] = {
      {"a colour", 0, 0x123456, true},
      {"kept whole", kFull, 0, true},
      {"kept whole, more bits than the colour's", 0xFFFFFFFF, 0x10, true},
      {"kept in part", 0xFFFF00, 0, false},
      {"a set bit beyond the colour's", 0, 0x1000000, false},
  };
  for (const Case& c : cases) {
    Tables tables;
    tables.keep[5] = c.keep;
    tables.set[5] = c.set;
    WideColorTables wide;
    EXPECT_EQ(MakeWideColorTables(tables.keep.data(), tables.set.data(), 8, wide), c.taken) << c.what;
  }
  // Entries at and beyond the bound are never looked at.
  Tables beyond;
  beyond.keep[8] = 0x00FF00;
  beyond.set[8] = 0xFF000000;
  WideColorTables wide;
  EXPECT_TRUE(MakeWideColorTables(beyond.keep.data(), beyond.set.data(), 8, wide));
  // Turned off, nothing is taken.
  ASSERT_TRUE(UseWideLookUps(false));
  EXPECT_FALSE(MakeWideColorTables(nullptr, beyond.set.data(), 8, wide));
}

}  // namespace
}  // namespace velmora::pixels
