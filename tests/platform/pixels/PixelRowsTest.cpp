// The row loops of the raster engine against the per-pixel definition:
// the fold that skips the pixels a table leaves alone, on rows whose kept
// runs start and end at every place within the eight-pixel groups.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/pixels/PixelRows.h"

namespace velmora::pixels {
namespace {

constexpr std::uint32_t kFull = 0xFFFFFF;

struct Tables {
  std::array<std::uint32_t, 256> keep{};
  std::array<std::uint32_t, 256> set{};
};

// Tables as the display has them after the AND with a mask and the OR of
// the sprite: index `kept` keeps the pixel, the others set a colour; a few
// entries keep part of the pixel, so the loop must apply both tables.
Tables DisplayTables(std::mt19937& random, int bound, int kept) {
  Tables tables;
  for (int i = 0; i < bound; ++i) {
    const auto at = static_cast<std::size_t>(i);
    tables.keep[at] = i == kept ? kFull : (random() % 5 == 0 ? random() & kFull : 0);
    tables.set[at] = i == kept ? 0 : random() & kFull;
  }
  return tables;
}

TEST(PixelRows, KeepingIndexIsOneThatLeavesThePixelAsItIs) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // keep, set
    int expected;
  };
  const std::vector<Case> cases = {
      {"no index keeps", {{0, 1}, {0, 2}, {0, 3}}, -1},
      {"the transparent index", {{0, 1}, {kFull, 0}, {0, 3}}, 1},
      {"keeps all but sets a bit", {{kFull, 0x10}, {0, 2}}, -1},
      {"keeps only part", {{0xFFFF00, 0}, {0, 2}}, -1},
      {"keeps all, more bits than the domain", {{0xFFFFFFFF, 0}, {0, 2}}, 0},
      {"the first of two", {{0, 5}, {kFull, 0}, {kFull, 0}}, 1},
  };
  for (const Case& c : cases) {
    Tables tables;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      tables.keep[i] = c.entries[i].first;
      tables.set[i] = c.entries[i].second;
    }
    EXPECT_EQ(KeepingIndex(tables.keep.data(), tables.set.data(), static_cast<int>(c.entries.size()), kFull),
              c.expected)
        << c.what;
  }
  // Entries at and beyond the bound are never looked at.
  Tables beyond;
  beyond.keep[8] = kFull;
  EXPECT_EQ(KeepingIndex(beyond.keep.data(), beyond.set.data(), 8, kFull), -1);
}

TEST(PixelRows, SkippingTheKeptIndexGivesWhatEveryPixelWouldHave) {
  std::mt19937 random(11);
  for (const int bound : {8, 64, 256}) {
    const int kept = static_cast<int>(random() % static_cast<unsigned>(bound));
    const Tables tables = DisplayTables(random, bound, kept);
    // Rows of every length around the group size, kept runs of every
    // length at every offset, and random rows with and without the index.
    for (const std::size_t count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 40u, 65u}) {
      for (std::size_t start = 0; start < 9; ++start) {
        for (const std::size_t run : {1u, 7u, 8u, 9u, 16u, 23u, 64u}) {
          for (const bool noisy : {false, true}) {
            std::vector<std::uint8_t> index(count);
            for (auto& each : index) {
              each = static_cast<std::uint8_t>(random() % static_cast<unsigned>(bound));
              if (!noisy && each == kept) each = static_cast<std::uint8_t>((each + 1) % bound);
            }
            for (std::size_t i = start; i < count && i < start + run; ++i) index[i] = static_cast<std::uint8_t>(kept);
            // One guard pixel past the end must stay untouched.
            std::vector<std::uint32_t> under(count + 1);
            for (auto& pixel : under) pixel = random() & kFull;
            std::vector<std::uint32_t> expected = under;
            for (std::size_t i = 0; i < count; ++i) {
              expected[i] = (under[i] & tables.keep[index[i]]) | tables.set[index[i]];
            }
            std::vector<std::uint32_t> got = under;
            KeepSetLookUpRowSkipping<std::uint32_t>(got.data(), index.data(), tables.keep.data(), tables.set.data(),
                                                    count, static_cast<std::uint8_t>(kept));
            ASSERT_EQ(got, expected) << "bound " << bound << " count " << count << " run of " << run << " from "
                                     << start << (noisy ? ", the index also scattered" : "");
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora::pixels
