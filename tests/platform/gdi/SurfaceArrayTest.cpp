// The surface array: look-up by 16-bit index, Load and Unload, Count.
#include <gtest/gtest.h>

#include <climits>

#include "tests/platform/PlatformTestSupport.h"
#include "platform/gdi/SurfaceArray.h"

namespace velmora::test {
namespace {

// Visible and auto-sizing are both switched on so that the copy test can tell them apart: a loaded
// slot takes over auto-sizing but starts hidden.
SurfaceSettings TemplateSettings() {
  SurfaceSettings settings;
  settings.width = 129;
  settings.height = 105;
  settings.back_color = kWhite;
  settings.visible = true;
  settings.auto_size = true;
  return settings;
}

TEST(SurfaceArray, StartsWithTheTemplateOnly) {
  SurfaceArray slots(TemplateSettings());
  // The template sits at index 0 and counts as an element.
  EXPECT_EQ(slots.Count(), 1);
  EXPECT_TRUE(slots.IsLoaded(0));
  EXPECT_EQ(slots(0).ScaleWidth(), 129);
  EXPECT_EQ(slots(0).ScaleHeight(), 105);
}

TEST(SurfaceArray, LookUpErrors) {
  SurfaceArray slots(TemplateSettings());
  // Loading 2 and not 1 leaves a gap, so a missing index is tried both below and above a loaded
  // one.
  slots.Load(2);
  struct Case {
    std::int32_t index;
    ErrorCode error;
  };
  // Indices that fit in 16 bits but have no surface are missing; those outside -32768 to 32767
  // overflow. 65536 + 2 matters most: cut to 16 bits it would be 2, which is loaded, and the
  // look-up would wrongly succeed.
  const Case cases[] = {
      {1, ErrorCode::ElementMissing},     {3, ErrorCode::ElementMissing},     {-1, ErrorCode::ElementMissing},
      {32767, ErrorCode::ElementMissing}, {-32768, ErrorCode::ElementMissing}, {32768, ErrorCode::Overflow},
      {-32769, ErrorCode::Overflow},      {65536 + 2, ErrorCode::Overflow},    {INT_MAX, ErrorCode::Overflow},
      {INT_MIN, ErrorCode::Overflow},
  };
  // The const reference selects the const look-up, which must report the same errors and return
  // the same object.
  const SurfaceArray& read_only = slots;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_TRUE(FailsWith(c.error, [&] { (void)slots(c.index); }));
    EXPECT_TRUE(FailsWith(c.error, [&] { (void)read_only(c.index); }));
  }
  EXPECT_NO_THROW((void)slots(2));
  EXPECT_EQ(&slots(2), &read_only(2));
}

TEST(SurfaceArray, LoadMakesAHiddenCopyOfTheTemplateWithoutPicture) {
  SurfaceArray slots(TemplateSettings());
  PictureSurface& templ = slots(0);
  templ.Picture(MakePicture(2, 3, {0, 0, 0, 0, 0, 0}, {0x0000FF}));
  templ.BackColor(0x123456);
  templ.ForeColor(0x654321);
  // Move has to follow Picture, because a picture resizes an auto-sized surface. In this order 20
  // x 30 is the size that the slot copies.
  templ.Move(7, 8, 20, 30);
  templ.Tag("25");
  templ.DrawStyle(2);
  // Guards the next check: a hidden slot proves something only if its template is visible.
  ASSERT_TRUE(templ.Visible());

  slots.Load(1);
  PictureSurface& slot = slots(1);
  EXPECT_FALSE(slot.Visible());
  EXPECT_EQ(Handle(slot.Picture()), 0u);
  EXPECT_EQ(slot.BackColor(), 0x123456u);
  EXPECT_EQ(slot.ForeColor(), 0x654321u);
  // The context has colours of its own, so they are checked as well as the properties.
  EXPECT_EQ(gdi::GetBkColor(slot.hDC()), 0x123456u);
  EXPECT_EQ(gdi::GetTextColor(slot.hDC()), 0x654321u);
  EXPECT_EQ(slot.Left(), 7);
  EXPECT_EQ(slot.Top(), 8);
  EXPECT_EQ(slot.Width(), 20);
  EXPECT_EQ(slot.Height(), 30);
  EXPECT_EQ(slot.Tag(), "25");
  EXPECT_EQ(slot.DrawStyle(), 2);
  EXPECT_NE(slot.hDC(), templ.hDC());
  EXPECT_TRUE(SameImage(ReadBitmap(slot.image()), Image(20, 30, 0x123456))) << "a new slot shows only its colour";

  // The copy auto-sizes like its template.
  slot.Picture(MakePicture(4, 1, {0, 0, 0, 0}, {0x00FF00}));
  EXPECT_EQ(slot.ScaleWidth(), 4);
  EXPECT_EQ(slot.ScaleHeight(), 1);
  // And it is a copy: changing it leaves the template alone.
  EXPECT_EQ(templ.ScaleWidth(), 20);
  EXPECT_EQ(templ.Tag(), "25");
}

TEST(SurfaceArray, LoadAndUnloadErrors) {
  SurfaceArray slots(TemplateSettings());
  slots.Load(1);
  EXPECT_TRUE(FailsWith(ErrorCode::ElementAlreadyLoaded, [&] { slots.Load(1); }));
  EXPECT_TRUE(FailsWith(ErrorCode::ElementAlreadyLoaded, [&] { slots.Load(0); }));
  EXPECT_TRUE(FailsWith(ErrorCode::ElementNotUnloadable, [&] { slots.Unload(0); }));
  EXPECT_TRUE(FailsWith(ErrorCode::ElementMissing, [&] { slots.Unload(2); }));
  EXPECT_TRUE(FailsWith(ErrorCode::ElementMissing, [&] { slots.Unload(-1); }));
  EXPECT_TRUE(FailsWith(ErrorCode::Overflow, [&] { slots.Load(32768); }));
  EXPECT_TRUE(FailsWith(ErrorCode::Overflow, [&] { slots.Unload(32768); }));
  EXPECT_TRUE(FailsWith(ErrorCode::Overflow, [&] { slots.Load(-32769); }));
  // Here any Error will do; no particular code is required.
  EXPECT_THROW(slots.Load(-1), Error);
  // The two are the template and slot 1.
  EXPECT_EQ(slots.Count(), 2) << "refused calls change nothing";
}

TEST(SurfaceArray, CountFollowsLoadAndUnload) {
  const std::size_t contexts = gdi::LiveSurfaceContextCount();
  {
    SurfaceArray slots(TemplateSettings());
    for (std::int32_t n = 1; n <= 5; ++n) slots.Load(n);
    EXPECT_EQ(slots.Count(), 6);
    // Count gives the number of loaded elements, not the highest index plus one, so a distant slot
    // raises it from 6 to 7.
    slots.Load(32767);
    EXPECT_EQ(slots.Count(), 7);
    // Each element has one surface context, the template's included.
    EXPECT_EQ(gdi::LiveSurfaceContextCount(), contexts + 7);

    slots.Unload(3);
    EXPECT_EQ(slots.Count(), 6);
    EXPECT_FALSE(slots.IsLoaded(3));
    EXPECT_TRUE(FailsWith(ErrorCode::ElementMissing, [&] { (void)slots(3); }));
    // Unloading 3 leaves a gap and does not shift the later elements down.
    EXPECT_TRUE(slots.IsLoaded(4));

    slots.Unload(32767);
    slots.Unload(5);
    // Indices 0, 1, 2 and 4 are left.
    EXPECT_EQ(slots.Count(), 4);
    EXPECT_EQ(gdi::LiveSurfaceContextCount(), contexts + 4);

    // An unloaded index can be loaded again, fresh from the template.
    slots(4).Tag("old");
    slots.Unload(4);
    slots.Load(4);
    EXPECT_EQ(slots(4).Tag(), "");
    EXPECT_EQ(slots.Count(), 4);
  }
  EXPECT_EQ(gdi::LiveSurfaceContextCount(), contexts) << "the array's surfaces go with it";
}

}  // namespace
}  // namespace velmora::test
