// Size ceilings and the rounding of floating-point surface values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tests/platform/AllocationProbe.h"
#include "tests/platform/PlatformTestSupport.h"
#include "platform/base/Limits.h"
#include "platform/base/Rounding.h"

namespace velmora::test {
namespace {

// Pins the edges of the numeric guards: which values are accepted, which are refused, and with
// which ErrorCode. The rounding and pixel-count functions are called directly; bitmaps and
// pictures are then built with bad sizes to show that their constructors refuse them too. Each
// test holds its own cases and shares no state with the others.
TEST(Rounding, HalvesGoToTheEvenInteger) {
  struct Case {
    double value;
    std::int32_t want;
  };
  // A tie at the end of the range goes to its even neighbour, and that decides whether it fits:
  // -2147483648.5 lands on -2147483648, the smallest int32, and not on -2147483649.
  const Case cases[] = {
      {10.5, 10},  {11.5, 12},   {0.5, 0},     {1.5, 2},          {2.5, 2},          {-0.5, 0},
      {-1.5, -2},  {-2.5, -2},   {10.4999, 10}, {10.5001, 11},    {-10.6, -11},      {0.0, 0},
      {2147483647.0, 2147483647}, {2147483646.5, 2147483646}, {-2147483648.0, -2147483647 - 1},
      {-2147483648.5, -2147483647 - 1}, {-2147483647.5, -2147483647 - 1}, {-2147483647.4, -2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value));
    EXPECT_EQ(RoundToInt32(c.value), c.want);
  }
}

TEST(Rounding, OutOfRangeIsAnOverflow) {
  // 2147483647.5 is a tie whose even neighbour is 2147483648, one past the range, so it is
  // refused. -2147483648.6 is beyond the tie and rounds to -2147483649. NaN compares false with
  // every bound, so testing only for "too small" or "too large" would miss it.
  for (double value : {2147483647.5, 2147483648.0, -2147483649.0, -2147483648.6, 1e300, -1e300,
                       std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(std::to_string(value));
    EXPECT_TRUE(FailsWith(ErrorCode::Overflow, [&] { (void)RoundToInt32(value); }));
  }
}

TEST(Rounding, SixteenBitRange) {
  EXPECT_EQ(ToInt16(32767), 32767);
  EXPECT_EQ(ToInt16(-32768), -32768);
  EXPECT_EQ(ToInt16(0), 0);
  for (std::int32_t value : {32768, -32769, std::numeric_limits<std::int32_t>::max(),
                             std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(FailsWith(ErrorCode::Overflow, [&] { (void)ToInt16(value); }));
  }
}

TEST(Limits, PixelCountsAreCheckedIn64Bits) {
  EXPECT_EQ(kMaxSurfacePixels, std::int64_t{8192} * 8192);
  EXPECT_EQ(CheckedPixelCount(8192, 8192), kMaxSurfacePixels);
  EXPECT_EQ(CheckedPixelCount(1, kMaxSurfacePixels), kMaxSurfacePixels);
  EXPECT_EQ(CheckedPixelCount(0, kMaxSurfacePixels), 0);
  EXPECT_EQ(CheckedPixelCount(kMaxSurfacePixels, 0), 0);
  EXPECT_EQ(CheckedPixelCount(0, 0), 0);
  struct Case {
    std::int64_t width, height;
  };
  // Some products mislead once they wrap: 65535 x 65535 becomes -131071 in 32 signed bits, and
  // 2^32 x 2^32 becomes 0 in 64, so comparing a finished product with the ceiling is not enough.
  const Case too_large[] = {{65535, 65535},          {1, std::int64_t{1} << 27}, {std::int64_t{1} << 27, 1},
                            {8193, 8192},            {8192, 8193},               {kMaxSurfacePixels + 1, 1},
                            {std::int64_t{1} << 32, std::int64_t{1} << 32},      {0x7FFFFFFF, 0x7FFFFFFF},
                            {std::numeric_limits<std::int64_t>::max(), 2}};
  for (const Case& c : too_large) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_TRUE(FailsWith(ErrorCode::OutOfMemory, [&] { (void)CheckedPixelCount(c.width, c.height); }));
  }
  EXPECT_TRUE(FailsWith(ErrorCode::InvalidPropertyValue, [] { (void)CheckedPixelCount(-1, 1); }));
  EXPECT_TRUE(FailsWith(ErrorCode::InvalidPropertyValue, [] { (void)CheckedPixelCount(1, -1); }));
}

TEST(Limits, OversizedBitmapsAreRefusedBeforeAllocating) {
  struct Case {
    int width, height;
  };
  // 46341 is the first side whose square, 2147488281, exceeds the int32 range; 8193 x 8192 is over
  // the ceiling by a single column.
  const Case sizes[] = {{65535, 65535}, {1, 1 << 27}, {1 << 27, 1}, {8193, 8192}, {46341, 46341}};
  for (PixelFormat format : {PixelFormat::Mono, PixelFormat::Color}) {
    for (const Case& c : sizes) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                   (format == PixelFormat::Mono ? " mono" : " colour"));
      AllocationProbe probe;
      EXPECT_TRUE(FailsWith(ErrorCode::OutOfMemory, [&] { Bitmap bitmap(format, c.width, c.height); }));
      EXPECT_LT(probe.largest_bytes(), 4096u);
    }
  }
}

TEST(Limits, OversizedPicturesAreRefused) {
  AllocationProbe probe;
  // The empty index list does not match these sizes either, so getting OutOfMemory and not
  // InvalidPicture shows that the ceiling is applied before the indices are counted.
  EXPECT_TRUE(FailsWith(ErrorCode::OutOfMemory, [] { MakePicture(65535, 65535, {}, {kBlack}); }));
  EXPECT_TRUE(FailsWith(ErrorCode::OutOfMemory, [] { MakePicture(1, 1 << 27, {}, {kBlack}); }));
  EXPECT_LT(probe.largest_bytes(), 4096u);
}

TEST(Limits, PicturesWhosePixelsDoNotMatchTheirSizeAreRefused) {
  EXPECT_TRUE(FailsWith(ErrorCode::InvalidPicture, [] { MakePicture(2, 2, {0, 0, 0}, {kBlack}); }));
  EXPECT_TRUE(FailsWith(ErrorCode::InvalidPicture, [] { MakePicture(1, 1, {0, 0}, {kBlack}); }));
  // Built directly because MakePicture always supplies a palette, and the null palette is the case
  // here.
  EXPECT_TRUE(FailsWith(ErrorCode::InvalidPicture, [] {
    DecodedPicture picture(1, 1, {0}, nullptr, -1);
  }));
  EXPECT_THROW(MakePicture(-1, 1, {}, {kBlack}), Error);
}

}  // namespace
}  // namespace velmora::test
