// The per-thread handle table: what a new memory context holds, which objects
// can be selected and deleted, stale handles refused, and the live count
// back where it started after use.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <thread>

#include "tests/platform/AllocationProbe.h"
#include "tests/platform/PlatformTestSupport.h"
#include "platform/gdi/PictureSurface.h"

namespace velmora::test {
namespace {

using namespace velmora::gdi;

TEST(HandleTable, NewMemoryContextHoldsAOnePixelMonoImage) {
  // The baseline makes each count relative, so the test holds whatever else is already alive on
  // this thread.
  const std::size_t before = LiveObjectCount();
  {
    ScopedDC context(CreateCompatibleDC(kNoDC));
    ASSERT_TRUE(context);
    // One new context adds exactly one live object, so the one-pixel image inside it is not
    // counted separately.
    EXPECT_EQ(LiveObjectCount(), before + 1);
    const Bitmap* selected = SelectedBitmap(context.get());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->format(), PixelFormat::Mono);
    EXPECT_EQ(selected->width(), 1);
    EXPECT_EQ(selected->height(), 1);

    // The new bitmap follows what the context holds at this moment, which is the mono image, so
    // the mask comes out mono as well.
    ScopedBitmap mask(CreateCompatibleBitmap(context.get(), 5, 3));
    ASSERT_TRUE(mask);
    EXPECT_EQ(LiveObjectCount(), before + 2);
    {
      // The inner block ends this selection before the mask goes. That order matters because a
      // bitmap that is still selected refuses deletion, which would leave the final count one too
      // high.
      ScopedSelection selection(context.get(), mask.get());
      ASSERT_TRUE(selection);
      const Bitmap* bitmap = SelectedBitmap(context.get());
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(bitmap->format(), PixelFormat::Mono);
      EXPECT_EQ(bitmap->width(), 5);
      EXPECT_EQ(bitmap->height(), 3);
    }
    EXPECT_EQ(SelectedBitmap(context.get()), selected) << "the one-pixel image is back after the selection";
  }
  EXPECT_EQ(LiveObjectCount(), before);
}

TEST(HandleTable, BitmapCompatibleWithASurfaceIsColour) {
  auto surface = MakeSurface(4, 4);
  const std::size_t before = LiveObjectCount();
  {
    // Destruction runs in reverse order of declaration: first the selection ends, then the context
    // goes, then the bitmap. By its turn the bitmap is in no context and can be deleted.
    ScopedBitmap bitmap(CreateCompatibleBitmap(surface->hDC(), 3, 2));
    ASSERT_TRUE(bitmap);
    ScopedDC context(CreateCompatibleDC(surface->hDC()));
    ASSERT_TRUE(context);
    EXPECT_EQ(SelectedBitmap(context.get())->format(), PixelFormat::Mono) << "a new context still starts mono";
    ScopedSelection selection(context.get(), bitmap.get());
    ASSERT_TRUE(selection);
    EXPECT_EQ(SelectedBitmap(context.get())->format(), PixelFormat::Color);
  }
  EXPECT_EQ(LiveObjectCount(), before);
}

TEST(HandleTable, SelectObjectReturnsTheImageItReplaces) {
  HDC context = CreateCompatibleDC(kNoDC);
  HBITMAP first = CreateCompatibleBitmap(context, 2, 2);
  HBITMAP second = CreateCompatibleBitmap(context, 3, 3);
  ASSERT_NE(first, kNoBitmap);
  ASSERT_NE(second, kNoBitmap);
  // Each call hands back what the previous one put in: the stock image, then first, then second.
  // Selecting the stock image last frees both bitmaps, without which the deletions below would be
  // refused.
  const HBITMAP stock = SelectObject(context, first);
  EXPECT_NE(stock, kNoBitmap);
  EXPECT_EQ(SelectObject(context, second), first);
  EXPECT_EQ(SelectObject(context, stock), second);
  EXPECT_TRUE(DeleteObject(first));
  EXPECT_TRUE(DeleteObject(second));
  EXPECT_TRUE(DeleteDC(context));
}

TEST(HandleTable, SelectedBitmapCannotBeDeletedOrSelectedElsewhere) {
  const std::size_t before = LiveObjectCount();
  HDC first = CreateCompatibleDC(kNoDC);
  HDC second = CreateCompatibleDC(kNoDC);
  HBITMAP bitmap = CreateCompatibleBitmap(first, 2, 2);
  const HBITMAP stock = SelectObject(first, bitmap);
  ASSERT_NE(stock, kNoBitmap);

  // Both refusals must leave the bitmap selected in the first context. The copy below shows that
  // it can still be drawn on there, and the later SelectObject, which returns this same handle,
  // shows that it never left.
  EXPECT_FALSE(DeleteObject(bitmap)) << "deleting a selected bitmap must be refused";
  EXPECT_EQ(SelectObject(second, bitmap), kNoBitmap) << "a bitmap lives in one context at a time";
  {
    // Still usable where it is.
    MemoryCanvas source(2, 2);
    WriteContext(source.dc(), Image(2, 2, kWhite));
    EXPECT_TRUE(BitBlt(first, 0, 0, 2, 2, source.dc(), 0, 0, SRCCOPY));
    EXPECT_TRUE(SameImage(ReadContext(first), Image(2, 2, kWhite)));
  }

  // Putting the stock image back is what turns the refused deletion into one that succeeds.
  EXPECT_EQ(SelectObject(first, stock), bitmap);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(first));
  EXPECT_TRUE(DeleteDC(second));
  EXPECT_EQ(LiveObjectCount(), before);
}

TEST(HandleTable, DeletingAContextReleasesItsBitmapForDeletion) {
  const std::size_t before = LiveObjectCount();
  HDC context = CreateCompatibleDC(kNoDC);
  HBITMAP bitmap = CreateCompatibleBitmap(context, 2, 2);
  // The stock handle is dropped on purpose, because the context is deleted with the bitmap still
  // selected.
  ASSERT_NE(SelectObject(context, bitmap), kNoBitmap);
  EXPECT_TRUE(DeleteDC(context));
  // Of the two objects made here only the context has gone. The bitmap survives it and no longer
  // counts as selected, so the next call may delete it.
  EXPECT_EQ(LiveObjectCount(), before + 1);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(LiveObjectCount(), before);
}

TEST(HandleTable, StaleAndDeletedHandlesAreRefused) {
  // Taken before the surface is made. The final count is still only two higher, because a
  // surface's context is not part of LiveObjectCount.
  const std::size_t before = LiveObjectCount();
  auto surface = MakeSurface(2, 2, 0x336699);
  HDC stale_context = CreateCompatibleDC(kNoDC);
  HBITMAP stale_bitmap = CreateCompatibleBitmap(stale_context, 2, 2);
  ASSERT_TRUE(DeleteObject(stale_bitmap));
  ASSERT_TRUE(DeleteDC(stale_context));
  // New objects may reuse the freed slots; the old handles must still fail.
  ScopedDC fresh_context(CreateCompatibleDC(kNoDC));
  ScopedBitmap fresh_bitmap(CreateCompatibleBitmap(fresh_context.get(), 2, 2));
  ASSERT_TRUE(fresh_context);
  ASSERT_TRUE(fresh_bitmap);
  // Even if a slot is used again, the new handle must have a different value, or the old one would
  // reach an object it never named.
  EXPECT_NE(fresh_context.get(), stale_context);
  EXPECT_NE(fresh_bitmap.get(), stale_bitmap);

  EXPECT_FALSE(DeleteDC(stale_context));
  EXPECT_FALSE(DeleteObject(stale_bitmap));
  // Each call pairs one stale handle with one live one, so the context and the bitmap argument are
  // checked separately.
  EXPECT_EQ(SelectObject(stale_context, fresh_bitmap.get()), kNoBitmap);
  EXPECT_EQ(SelectObject(fresh_context.get(), stale_bitmap), kNoBitmap);
  EXPECT_EQ(SetBkColor(stale_context, kWhite), CLR_INVALID);
  EXPECT_EQ(GetBkColor(stale_context), CLR_INVALID);
  EXPECT_EQ(SetTextColor(stale_context, kWhite), CLR_INVALID);
  EXPECT_EQ(GetTextColor(stale_context), CLR_INVALID);
  EXPECT_EQ(SelectedBitmap(stale_context), nullptr);
  // A stale context is refused as a model too, although CreateCompatibleDC accepts kNoDC.
  EXPECT_EQ(CreateCompatibleBitmap(stale_context, 2, 2), kNoBitmap);
  EXPECT_EQ(CreateCompatibleDC(stale_context), kNoDC);
  EXPECT_FALSE(BitBlt(surface->hDC(), 0, 0, 2, 2, stale_context, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(stale_context, 0, 0, 2, 2, surface->hDC(), 0, 0, SRCCOPY));
  EXPECT_TRUE(SameImage(ReadContext(surface->hDC()), Image(2, 2, 0x336699)));
  // Handles never made at all.
  EXPECT_FALSE(DeleteDC(kNoDC));
  EXPECT_FALSE(DeleteObject(kNoBitmap));
  EXPECT_FALSE(DeleteDC(HDC{0xFFFFFFFF}));
  EXPECT_FALSE(DeleteObject(HBITMAP{0xFFFFFFFF}));
  // Just the fresh context and bitmap remain: the refused calls neither removed a live object nor
  // left a new one behind.
  EXPECT_EQ(LiveObjectCount(), before + 2);
}

TEST(HandleTable, StockImageAndSurfaceContextsCannotBeDeleted) {
  auto surface = MakeSurface(2, 2);
  HDC context = CreateCompatibleDC(kNoDC);
  HBITMAP bitmap = CreateCompatibleBitmap(context, 1, 1);
  const HBITMAP stock = SelectObject(context, bitmap);
  // The stock image is not selected at this point, since the bitmap has taken its place. The
  // refusal therefore comes from its being a stock image, not from its being in use.
  EXPECT_FALSE(DeleteObject(stock));
  EXPECT_FALSE(DeleteDC(surface->hDC()));
  EXPECT_EQ(SelectObject(surface->hDC(), stock), kNoBitmap) << "a surface keeps its own image";
  EXPECT_EQ(SelectObject(context, stock), bitmap);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(context));
  // The surface's context still works.
  EXPECT_NE(GetBkColor(surface->hDC()), CLR_INVALID);
}

TEST(HandleTable, SurfaceContextsGoWithTheirSurfaces) {
  const std::size_t before = LiveSurfaceContextCount();
  HDC context;
  {
    auto surface = MakeSurface(3, 3);
    // The handle is copied out so that it can be tried again once the surface is gone.
    context = surface->hDC();
    EXPECT_EQ(LiveSurfaceContextCount(), before + 1);
    surface->Visible(false);
    EXPECT_NE(SelectedBitmap(context), nullptr) << "valid while hidden";
  }
  EXPECT_EQ(LiveSurfaceContextCount(), before);
  EXPECT_EQ(SelectedBitmap(context), nullptr);
  EXPECT_EQ(GetBkColor(context), CLR_INVALID);
}

TEST(HandleTable, BadSizesGiveNoBitmapAndAllocateNothing) {
  // Besides zero and negative sides, these include products that mislead in 32 bits: INT_MAX
  // squared wraps to 1, INT_MIN squared to 0 and 65535 squared to -131071. 8193 x 8192 is 8192
  // pixels more than 2^26.
  const int sizes[][2] = {{0, 1}, {1, 0}, {-1, 5}, {5, -1}, {65535, 65535}, {1, 1 << 27}, {1 << 27, 1},
                          {8193, 8192}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}};
  ScopedDC context(CreateCompatibleDC(kNoDC));
  auto surface = MakeSurface(1, 1);
  const std::size_t before = LiveObjectCount();
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
    // A new probe for each size keeps one size's allocations from hiding another's. The bound
    // leaves room for small bookkeeping but not for a pixel buffer, so the size has to be refused
    // before memory is requested.
    AllocationProbe probe;
    EXPECT_EQ(CreateCompatibleBitmap(context.get(), size[0], size[1]), kNoBitmap);
    EXPECT_EQ(CreateCompatibleBitmap(surface->hDC(), size[0], size[1]), kNoBitmap);
    EXPECT_LT(probe.largest_bytes(), 4096u);
    EXPECT_EQ(LiveObjectCount(), before);
  }
}

TEST(HandleTable, EachThreadHasItsOwnTable) {
  ScopedDC here(CreateCompatibleDC(kNoDC));
  const std::size_t count_here = LiveObjectCount();
  // Both results start at values that would fail the checks, so they pass only if the thread
  // really ran and wrote them. They are read after join, when the writes are complete.
  std::size_t count_there = 99;
  bool foreign_handle_refused = false;
  std::thread([&] {
    count_there = LiveObjectCount();
    foreign_handle_refused = GetBkColor(here.get()) == CLR_INVALID;
  }).join();
  EXPECT_EQ(count_there, 0u);
  EXPECT_TRUE(foreign_handle_refused);
  EXPECT_EQ(LiveObjectCount(), count_here);
}

TEST(HandleTable, ASurfaceDestroyedOnAnotherThreadLeavesThatThreadsTableAlone) {
  // Made on a thread that then ends, destroyed on a fresh one whose first
  // surface has the very same handle number in its own table.
  std::unique_ptr<PictureSurface> orphan;
  std::thread([&] { orphan = std::make_unique<PictureSurface>(SurfaceSettings{}); }).join();
  std::thread([&] {
    SurfaceSettings settings;
    settings.back_color = 0x123456;
    PictureSurface mine(settings);
    // With its own surface as the only entry, any change to this thread's count after the reset
    // must come from destroying the orphan.
    ASSERT_EQ(LiveSurfaceContextCount(), 1u);
    orphan.reset();
    EXPECT_EQ(LiveSurfaceContextCount(), 1u);
    // The count alone could hide one entry replaced by another, so the colour confirms that the
    // handle still leads to this surface's context.
    EXPECT_EQ(GetBkColor(mine.hDC()), 0x123456u) << "another thread's surface removed this one's context";
  }).join();
}

}  // namespace
}  // namespace velmora::test
