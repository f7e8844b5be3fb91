// Decompression bombs: tiny files that claim a huge logical screen, a huge
// image rectangle, or more frames than a control can address. Each loads with
// a defined result, within the memory and time bounds of CostBounds.h and the
// ones below, and the display never grows past the platform's surface limit.
// Peak memory is what the process held through operator new at the worst
// moment of the load (every pixel store goes that way); time is the CPU time
// of the load, a guard against hangs rather than a speed goal.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "control/Children.h"
#include "control/Kestrix.h"
#include "frames/Module1.h"
#include "platform/Color.h"
#include "platform/Error.h"
#include "platform/base/Limits.h"
#include "tests/accounting/AccountingSupport.h"
#include "tests/accounting/CostBounds.h"
#include "tests/accounting/HeapMeter.h"

namespace velmora::test {
namespace {

// What one frame slot may cost, picture included, for a 1 x 1 frame.
constexpr std::size_t kTinyFrameBytes = 2048;

// The image data of one row of `width` pixels of index 1: the rest of the
// image rectangle never decodes.
Bytes OneRowOfData(int width) { return LzwEncode(Fill(static_cast<std::size_t>(width), 1), 2); }

struct Measured {
  std::int32_t error_number = 0;  // what LoadFile raised, 0 = nothing
  std::int32_t frames = 0;
  std::size_t peak_bytes = 0;
  double cpu_seconds = 0;
  int display_width = 0;
  int display_height = 0;
};

class BombTest : public AccountingTest {
 protected:
  // Loads the file into a new control and measures the load; `then` gets the
  // control afterwards.
  Measured Load(const Bytes& bytes, bool do_not_start = true, const std::function<void(Kestrix&)>& then = {}) {
    const std::string path = Write("bomb.gif", bytes);
    Measured measured;
    {
      Kestrix control;
      const HeapMeter meter;
      const double started = ProcessCpuSeconds();
      try {
        control.LoadFile(path, do_not_start);
      } catch (const Error& error) {
        measured.error_number = error.number();
      }
      measured.cpu_seconds = ProcessCpuSeconds() - started;
      measured.peak_bytes = meter.peak_growth_bytes();
      measured.frames = control.FrameCount();
      measured.display_width = Inside(control).Picture7.image().width();
      measured.display_height = Inside(control).Picture7.image().height();
      if (then) then(control);
    }
    ExpectNothingLeft("the bomb");
    RecordProperty("frames", std::to_string(measured.frames));
    RecordProperty("peak_bytes", std::to_string(measured.peak_bytes));
    RecordProperty("cpu_ms", std::to_string(static_cast<long>(measured.cpu_seconds * 1000)));
    return measured;
  }
};

// --- Huge logical screens ---

struct ScreenCase {
  const char* name;
  int width;
  int height;
  bool fits;  // within the platform's surface limit
};

void PrintTo(const ScreenCase& screen, std::ostream* out) { *out << screen.name; }

class HugeScreen : public BombTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(HugeScreen, IsRefusedBeyondTheSurfaceLimitAndCostsOnlyItsSurfacesWithin) {
  const ScreenCase& screen = GetParam();
  const Bytes bytes = GifBuilder(screen.width, screen.height)
                          .GlobalPalette(FourColors())
                          .Gce({.delay_cs = 1})
                          .Image({.width = 1, .height = 1, .indices = Fill(1, 1)})
                          .Trailer()
                          .Bytes();
  ASSERT_LT(bytes.size(), 64u);
  const Measured load = Load(bytes);
  const std::size_t screen_pixels = static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height);
  if (screen.fits) {
    EXPECT_EQ(load.error_number, 0);
    EXPECT_EQ(load.frames, 1);
    EXPECT_EQ(load.display_width, screen.width);
    EXPECT_EQ(load.display_height, screen.height);
    EXPECT_LE(load.peak_bytes, kScreenSurfaces * screen_pixels * sizeof(Color) + kLoadOverheadBytes);
  } else {
    // The host is told, and nothing of the claimed size was ever allocated.
    EXPECT_EQ(load.error_number, static_cast<std::int32_t>(ErrorCode::OutOfMemory));
    EXPECT_LE(load.peak_bytes, kLoadOverheadBytes);
  }
  EXPECT_LE(static_cast<std::int64_t>(load.display_width) * load.display_height, kMaxSurfacePixels);
  EXPECT_LE(load.cpu_seconds, kMaxLoadCpuSeconds);
}

INSTANTIATE_TEST_SUITE_P(Screens, HugeScreen,
                         ::testing::Values(ScreenCase{"Largest", 65535, 65535, false},
                                           ScreenCase{"OneRowBeyondTheLimit", 8192, 8193, false},
                                           ScreenCase{"WideBeyondTheLimit", 65535, 1025, false},
                                           ScreenCase{"WidestRow", 65535, 1, true},
                                           ScreenCase{"TallestColumn", 1, 65535, true},
                                           ScreenCase{"Square2048", 2048, 2048, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Huge image rectangles ---

TEST_F(BombTest, ImageBeyondTheSurfaceLimitGivesNoFrameAndAllocatesNothingOfItsSize) {
  const Bytes bytes = GifBuilder(16, 16)
                          .GlobalPalette(FourColors())
                          .Gce({.delay_cs = 1})
                          .Image({.width = 65535, .height = 65535, .raw_data = OneRowOfData(64)})
                          .Trailer()
                          .Bytes();
  const Measured load = Load(bytes);
  EXPECT_EQ(load.error_number, 0);
  EXPECT_EQ(load.frames, 0);
  EXPECT_LE(load.peak_bytes, kLoadOverheadBytes);
  EXPECT_LE(load.cpu_seconds, kMaxLoadCpuSeconds);
}

TEST_F(BombTest, ImageAtTheSurfaceLimitWithOneRowOfDataIsOneFrameOfBoundedCost) {
  const Bytes bytes = GifBuilder(16, 16)
                          .GlobalPalette(FourColors())
                          .Gce({.delay_cs = 1})
                          .Image({.width = 8192, .height = 8192, .raw_data = OneRowOfData(8192)})
                          .Trailer()
                          .Bytes();
  ASSERT_LT(bytes.size(), 1024u);
  const Measured load = Load(bytes);
  EXPECT_EQ(load.error_number, 0);
  EXPECT_EQ(load.frames, 1);
  EXPECT_EQ(load.display_width, 16);
  // Rows the data cannot reach get no storage: no 64 MiB of indices.
  EXPECT_LE(load.peak_bytes, kLoadOverheadBytes) << load.peak_bytes;
  EXPECT_LE(load.cpu_seconds, kMaxLoadCpuSeconds);
}

TEST_F(BombTest, ManyFramesAtTheSurfaceLimitStayWithinTheLoadsPictureBound) {
  // Twice as many frames at the limit as the bound holds, from 2 KiB of file.
  constexpr int kFrames = 2 * kMaxLoadPictureBytes / kMaxSurfacePixels;
  GifBuilder gif(16, 16);
  gif.GlobalPalette(FourColors()).Netscape(0);
  for (int i = 0; i < kFrames; ++i) {
    gif.Gce({.delay_cs = 1}).Image({.width = 8192, .height = 8192, .raw_data = OneRowOfData(8192)});
  }
  const Bytes bytes = gif.Trailer().Bytes();
  ASSERT_LT(bytes.size(), 4 * 1024u);
  const Measured load = Load(bytes);
  EXPECT_EQ(load.error_number, 0);
  EXPECT_EQ(load.frames, kFrames);
  // Each frame stores the one row its data reaches.
  EXPECT_LE(load.peak_bytes, kLoadOverheadBytes)
      << kFrames << " frames of " << kMaxSurfacePixels << " pixels each, from " << bytes.size() << " bytes";
  EXPECT_LE(load.cpu_seconds, kMaxLoadCpuSeconds);
}

// --- More frames than a control can address ---

TEST_F(BombTest, MoreTinyFramesThanSlotNumbersLoadTheAddressableOnesAndPlay) {
  constexpr int kFrames = Module1::kMaxFrames + 5000;
  GifBuilder gif(2, 2);
  gif.GlobalPalette(FourColors());
  const Bytes pixel = LzwEncode(Fill(1, 1), 2);
  for (int i = 0; i < kFrames; ++i) {
    gif.Gce({.delay_cs = 1, .disposal = 1 + i % 2}).Image({.left = i % 2, .width = 1, .height = 1, .raw_data = pixel});
  }
  const Bytes bytes = gif.Trailer().Bytes();
  const Measured load = Load(bytes, false, [](Kestrix& control) {
    // One whole cycle and the wrap to frame 1.
    EventLoop& loop = EventLoop::ForThisThread();
    for (std::int32_t tick = 1; tick <= Module1::kMaxFrames; ++tick) {
      ASSERT_TRUE(loop.AdvanceToNextTick());
      ASSERT_EQ(control.CurrentFrameNumber(), tick);
    }
    ASSERT_TRUE(loop.AdvanceToNextTick());
    EXPECT_EQ(control.CurrentFrameNumber(), 1);
    EXPECT_TRUE(control.TimerStatus());
  });
  EXPECT_EQ(load.error_number, 0);
  EXPECT_EQ(load.frames, Module1::kMaxFrames);
  EXPECT_LE(load.peak_bytes, static_cast<std::size_t>(Module1::kMaxFrames) * kTinyFrameBytes + kLoadOverheadBytes);
  EXPECT_LE(load.cpu_seconds, kMaxLoadCpuSeconds);
}

TEST_F(BombTest, AMillionExtensionsWithoutImagesMakeNoFramesInBoundedTime) {
  constexpr int kExtensions = 1'000'000;
  GifBuilder gif(2, 2);
  gif.GlobalPalette(FourColors()).Gce({.delay_cs = 1}).Image({.width = 1, .height = 1, .indices = Fill(1, 1)});
  for (int i = 0; i < kExtensions; ++i) gif.Gce({.delay_cs = 1});
  gif.Gce({.delay_cs = 2}).Image({.width = 1, .height = 1, .indices = Fill(1, 2)});
  const Bytes bytes = gif.Trailer().Bytes();
  const Measured load = Load(bytes);
  EXPECT_EQ(load.error_number, 0);
  // An extension that governs no image takes no slot: the two images are
  // the frames, and the walk over the million pieces costs no memory.
  EXPECT_EQ(load.frames, 2);
  EXPECT_LE(load.peak_bytes, 2 * kTinyFrameBytes + bytes.size() + kLoadOverheadBytes);
  EXPECT_LE(load.cpu_seconds, kMaxLoadCpuSeconds);
}

TEST_F(BombTest, AFrameOfManyLargeImagesHoldsOneOfThemAtATime) {
  // 64 interlaced images of 1024 x 1023 (interlaced images keep every row)
  // with a few bytes of data each, drawn into one frame of a 1024 x 1024
  // screen: all of them held at once would be 64 MiB.
  constexpr int kImages = 64;
  constexpr std::size_t kImageBytes = std::size_t{1024} * 1023;
  GifBuilder gif(1024, 1024);
  gif.GlobalPalette(FourColors()).Gce({.delay_cs = 1});
  for (int i = 0; i < kImages; ++i) {
    gif.Image({.top = 1, .width = 1024, .height = 1023, .indices = {}, .interlaced = true,
               .raw_data = OneRowOfData(1024)});
  }
  const Measured load = Load(gif.Trailer().Bytes());
  EXPECT_EQ(load.error_number, 0);
  EXPECT_EQ(load.frames, 1);
  // The frame's picture, one image being decoded, and the display's surfaces.
  EXPECT_LE(load.peak_bytes, 3 * kImageBytes + kLoadOverheadBytes);
  EXPECT_LE(load.cpu_seconds, kMaxLoadCpuSeconds);
}

TEST_F(BombTest, AFrameOfFiftyThousandTinyImagesLoadsInBoundedMemoryAndTime) {
  // 50000 plain images of one pixel (15 bytes each) drawn into one frame.
  constexpr int kImages = 50'000;
  GifBuilder gif(250, 200);
  gif.GlobalPalette(FourColors()).Gce({.delay_cs = 1});
  for (int i = 0; i < kImages; ++i) {
    gif.Image({.left = i % 250, .top = (i / 250) % 200, .width = 1, .height = 1,
               .indices = {static_cast<std::uint8_t>(1 + i % 3)}});
  }
  const Measured load = Load(gif.Trailer().Bytes());
  EXPECT_EQ(load.error_number, 0);
  EXPECT_EQ(load.frames, 1);
  // What is kept of each image while the frame is composed is its header.
  EXPECT_LE(load.peak_bytes, kImages * std::size_t{128} + kLoadOverheadBytes);
  EXPECT_LE(load.cpu_seconds, kMaxLoadCpuSeconds);
}

}  // namespace
}  // namespace velmora::test
