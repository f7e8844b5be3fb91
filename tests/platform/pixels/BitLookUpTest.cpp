// The bit-table look-ups of mask rows, every loop the processor has against
// the per-pixel definition, at lengths around the vector widths.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/pixels/BitLookUp.h"

namespace velmora::pixels {
namespace {

// Compares LookUpBitsRow and KeepSetBitsRow with plain look-ups in the 256-entry tables that
// MakeBitTable packed into bits. UseBitKernels picks the loop both functions run and reports
// whether it could, so the main test tries each in turn and passes over those refused. That choice
// outlives a test, which is why the fixture resets it. The second test covers which tables can be
// packed at all.
constexpr BitKernels kAllKernels[] = {BitKernels::Portable, BitKernels::Ssse3, BitKernels::Avx2};

// Restores the processor's best loops whatever a test chose.
class BitLookUp : public ::testing::Test {
 protected:
  // Portable comes first so that a valid choice stands even if both vector loops are refused. As a
  // destructor it also runs after a failed ASSERT.
  ~BitLookUp() override {
    UseBitKernels(BitKernels::Portable);
    if (!UseBitKernels(BitKernels::Avx2)) UseBitKernels(BitKernels::Ssse3);
  }
};

// Entries from bound on stay 0; those below it are 0 or full, the two values a bit can stand for.
std::array<std::uint32_t, 256> RandomTable(std::mt19937& random, std::uint32_t full, int bound) {
  std::array<std::uint32_t, 256> table{};
  for (int i = 0; i < bound; ++i) table[static_cast<std::size_t>(i)] = random() % 2 ? full : 0;
  return table;
}

TEST_F(BitLookUp, EveryLoopMatchesTheTablesAtEveryLength) {
  std::mt19937 random(7);
  int loops_run = 0;
  for (BitKernels kernels : kAllKernels) {
    if (!UseBitKernels(kernels)) continue;
    ++loops_run;
    for (const std::uint32_t full : {0x1u, 0xFFFFFFu}) {
      // The low byte of full is what a row stores for a set bit: 0x01 for mono, 0xFF for white.
      const auto one = static_cast<std::uint8_t>(full);
      for (const int bound : {8, 40, 256}) {
        const auto keep = RandomTable(random, full, bound);
        const auto set = RandomTable(random, full, bound);
        BitTable keep_bits;
        BitTable set_bits;
        ASSERT_TRUE(MakeBitTable(keep.data(), bound, full, keep_bits));
        ASSERT_TRUE(MakeBitTable(set.data(), bound, full, set_bits));
        for (const std::size_t count : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 100u}) {
          SCOPED_TRACE(::testing::Message() << "loops " << static_cast<int>(kernels) << " full " << full
                                            << " bound " << bound << " count " << count);
          // One guard byte past the end must stay untouched.
          std::vector<std::uint8_t> index(count + 1);
          std::vector<std::uint8_t> under(count + 1);
          for (std::size_t i = 0; i < count; ++i) {
            // Indices stay below bound, because the bit tables were made only up to there.
            index[i] = static_cast<std::uint8_t>(random() % static_cast<unsigned>(bound));
            under[i] = random() % 2 ? one : 0;
          }
          under[count] = 0x5A;
          std::vector<std::uint8_t> looked_up = under;
          std::vector<std::uint8_t> kept_and_set = under;
          LookUpBitsRow(looked_up.data(), index.data(), set_bits, one, count);
          KeepSetBitsRow(kept_and_set.data(), index.data(), keep_bits, set_bits, one, count);
          for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(looked_up[i], static_cast<std::uint8_t>(set[index[i]])) << "at " << i;
            // Keep is applied before set, so a set bit wins: with under 0xFF, keep 0 and set
            // 0xFFFFFF the result is 0xFF.
            ASSERT_EQ(kept_and_set[i], static_cast<std::uint8_t>((under[i] & keep[index[i]]) | set[index[i]]))
                << "at " << i;
          }
          // 0x5A is none of the values a row can hold, so a loop that stores a whole vector past
          // the end is noticed.
          EXPECT_EQ(looked_up[count], 0x5A);
          EXPECT_EQ(kept_and_set[count], 0x5A);
        }
      }
    }
  }
  // Keeps the test from passing when every loop was refused and nothing was compared.
  EXPECT_GE(loops_run, 1);
}

TEST_F(BitLookUp, TablesWithOtherValuesAreRefused) {
  std::array<std::uint32_t, 256> table{};
  BitTable bits;
  table[3] = 0xFFFFFF;
  EXPECT_TRUE(MakeBitTable(table.data(), 8, 0xFFFFFF, bits));
  // Eight entries share a byte, lowest bit first: entry 3 is bit 3 of byte 0, value 8.
  EXPECT_EQ(bits.bytes[0], 1u << 3);
  EXPECT_EQ(bits.bytes[1], 0u);
  table[200] = 0x808080;  // beyond the bound: never looked at
  EXPECT_TRUE(MakeBitTable(table.data(), 200, 0xFFFFFF, bits));
  // 208 is the next multiple of 8 and takes in entry 200, which is neither 0 nor full.
  EXPECT_FALSE(MakeBitTable(table.data(), 208, 0xFFFFFF, bits));
  table[200] = 0x1;  // a mono 1 is not a colour's white
  EXPECT_FALSE(MakeBitTable(table.data(), 256, 0xFFFFFF, bits));
  EXPECT_TRUE(MakeBitTable(table.data(), 200, 0xFFFFFF, bits));
}

}  // namespace
}  // namespace velmora::pixels
