// Memory that runs out, made to happen by refusing large requests: a frame
// that cannot be kept decoded is kept compressed, a load that cannot keep a
// frame at all says "Out of memory" and leaves nothing, and a raster
// operation short of memory says "Out of memory", not "Raster operation
// failed".
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "control/Children.h"
#include "control/Kestrix.h"
#include "frames/Module1.h"
#include "platform/Error.h"
#include "platform/gdi/Gdi.h"
#include "platform/gif/Picture.h"
#include "platform/gif/PictureLoader.h"
#include "platform/gdi/PictureSurface.h"
#include "platform/gdi/SurfaceArray.h"
#include "tests/faults/FailingAllocations.h"
#include "tests/faults/FaultSupport.h"

namespace velmora::test {
namespace {

TEST(MemoryFaults, FramesShortOfMemoryAreKeptCompressedUntilNotEvenThatFits) {
  const TempFolder folder("velmora-faults-memory");
  const Module1::FrameFolders folders = FoldersAt(folder / "frames", folder / "frames");
  std::filesystem::create_directory(folder / "frames");
  // Decoded 256 KiB a frame, compressed well under 64 KiB.
  const std::string plain = folder.Write("plain.gif", PlainAnimation(4, 512)).string();
  // One frame of noise: its compressed data alone is over 64 KiB.
  const std::string noise = folder.Write("noise.gif", NoisyAnimation(1, 300)).string();
  SurfaceArray slots(SlotTemplate());
  Module1::State state = InitializedState();
  ASSERT_EQ(Module1::LoadGifFrames(plain, slots, state, folders), 4);
  for (int n = 1; n <= 4; ++n) EXPECT_FALSE(slots(n).Picture()->is_compressed());
  {
    const FailLargeAllocations guard(64 << 10);
    ASSERT_EQ(Module1::LoadGifFrames(plain, slots, state, folders), 4);
    EXPECT_GE(guard.refused(), 4u);
    for (int n = 1; n <= 4; ++n) {
      ASSERT_NE(Handle(slots(n).Picture()), 0u) << "frame " << n << " is blank";
      EXPECT_TRUE(slots(n).Picture()->is_compressed()) << "frame " << n;
    }
  }
  // Decoded when read (now that memory is there again), the frames are the
  // same as before.
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(slots(n).Picture()->row_present(100));
    EXPECT_EQ(slots(n).Picture()->row(100)[100], n) << "frame " << n;
  }

  {
    const FailLargeAllocations guard(64 << 10);
    try {
      Module1::LoadGifFrames(noise, slots, state, folders);
      ADD_FAILURE() << "a frame that could not be kept in any form was loaded";
    } catch (const Error& error) {
      EXPECT_TRUE(error.Is(ErrorCode::OutOfMemory)) << error.number() << ": " << error.text();
      EXPECT_EQ(error.text().rfind("Out of memory", 0), 0u) << error.text();
    }
  }
  EXPECT_EQ(state.TotalFrames, 0);
  EXPECT_EQ(slots.Count(), 1);
  EXPECT_EQ(EverythingIn(folder / "frames"), std::vector<std::string>{});
  EXPECT_EQ(Module1::LoadGifFrames(noise, slots, state, folders), 1);
}

TEST(MemoryFaults, AFrameWhosePixelsCannotBeHadFailsItsStepInsteadOfShowingNothing) {
  const TempFolder folder("velmora-faults-memory");
  // Frame 2 of 2048 x 2048, the others of 16 x 16, each of one colour.
  GifBuilder gif(2048, 2048);
  gif.GlobalPalette(DistinctPalette(256)).Netscape(0);
  for (int n = 0; n < 4; ++n) {
    const int side = n == 1 ? 2048 : 16;
    gif.Gce({.delay_cs = 2})
        .Image({.width = side, .height = side,
                .indices = Fill(static_cast<std::size_t>(side) * side, static_cast<std::uint8_t>(n + 1))});
  }
  const std::string plain = folder.Write("plain.gif", gif.Trailer().Bytes()).string();
  Kestrix control;
  // Frames kept compressed by the budget, frame 1 shown; then a step under
  // the refusal.
  const std::size_t budget = SetDecodedFrameBudget(0);
  control.LoadFile(plain, true);
  SetDecodedFrameBudget(budget);
  // The pictures decompressed last are the small ones, so frame 2 needs new
  // storage (the decompressed pictures a thread keeps reuse theirs, unless
  // much larger than needed).
  for (int n = 3; n <= 4; ++n) ASSERT_TRUE(Inside(control).Image1(n).Picture()->pixels_available());
  const PictureRef& frame2 = Inside(control).Image1(2).Picture();
  ASSERT_TRUE(frame2 && frame2->is_compressed());
  {
    const FailLargeAllocations guard(64 << 10);
    EXPECT_FALSE(frame2->pixels_available());
    try {
      control.NextFrame();
      ADD_FAILURE() << "a frame whose pixels could not be had was shown";
    } catch (const Error& error) {
      EXPECT_TRUE(error.Is(ErrorCode::OutOfMemory)) << error.number() << ": " << error.text();
    }
  }
  // The failed step stays done as far as it went (frame 2 is current); with
  // memory back, the next round shows frame 2 whole.
  EXPECT_EQ(control.CurrentFrameNumber(), 2);
  EXPECT_TRUE(frame2->pixels_available());
  for (int step = 0; step < 4; ++step) control.NextFrame();
  EXPECT_EQ(control.CurrentFrameNumber(), 2);
  EXPECT_EQ(Inside(control).Picture7.image().PixelAt(1000, 1000), Inside(control).Image1(2).Picture()->palette().colors[2]);
}

TEST(MemoryFaults, ARasterOperationShortOfMemoryIsOutOfMemory) {
  const TempFolder folder("velmora-faults-memory");
  SurfaceSettings settings = SlotTemplate();
  PictureSurface source(settings);
  source.Picture(LoadPicture(folder.Write("noise.gif", NoisyAnimation(1, 512)).string()));
  PictureSurface other(settings);
  other.Picture(LoadPicture(folder.Write("other.gif", NoisyAnimation(1, 512, 7)).string()));
  const gdi::ScopedDC context(gdi::CreateCompatibleDC(gdi::kNoDC));
  const gdi::ScopedBitmap bitmap(gdi::CreateCompatibleBitmap(source.hDC(), 512, 512));
  ASSERT_TRUE(bitmap);
  const gdi::ScopedSelection selection(context.get(), bitmap.get());
  ASSERT_TRUE(selection);
  // The first copy may keep the picture as it is; combining a second one
  // with it needs pixels of its own.
  ASSERT_TRUE(gdi::BitBlt(context.get(), 0, 0, 512, 512, source.hDC(), 0, 0, gdi::SRCCOPY));
  {
    const FailLargeAllocations guard(64 << 10);
    EXPECT_FALSE(gdi::BitBlt(context.get(), 0, 0, 512, 512, other.hDC(), 0, 0, gdi::SRCAND));
    EXPECT_TRUE(gdi::LastFailureWasMemory());
    try {
      gdi::RaiseRasterFailure();
    } catch (const Error& error) {
      EXPECT_TRUE(error.Is(ErrorCode::OutOfMemory)) << error.text();
    }
  }
  EXPECT_TRUE(gdi::BitBlt(context.get(), 0, 0, 512, 512, other.hDC(), 0, 0, gdi::SRCAND));
  // A bad handle is no memory failure.
  EXPECT_FALSE(gdi::BitBlt(gdi::kNoDC, 0, 0, 1, 1, source.hDC(), 0, 0, gdi::SRCCOPY));
  EXPECT_FALSE(gdi::LastFailureWasMemory());
}

}  // namespace
}  // namespace velmora::test
