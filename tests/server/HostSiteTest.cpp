// IKestrixSite: a control that works before it is sited, the host's
// callbacks and twips factors, the extent, and the thread's event loop that
// the host pumps through the site.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "tests/server/HostFixture.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

using namespace velmora::com;

class SiteTest : public HostTest {
 protected:
  void SetUp() override {
    control_ = HostedControl::Create();
    ASSERT_EQ(control_.site->UseManualClock(VARIANT_TRUE), S_OK);
  }
  void TearDown() override {
    control_ = HostedControl();
    HostTest::TearDown();
  }

  // A 4 x 3 GIF of two frames, black then white, 20 ms each.
  std::string TwoFrameGif() {
    GifBuilder gif(4, 3);
    gif.GlobalPalette({{0, 0, 0}, {255, 255, 255}});
    gif.Gce({.delay_cs = 2}).Image({.width = 4, .height = 3, .indices = Fill(12, 0)});
    gif.Gce({.delay_cs = 2}).Image({.width = 4, .height = 3, .indices = Fill(12, 1)});
    return gif.Trailer().WriteTo(folder_.path() / "two.gif").string();
  }

  HostedControl control_;
  TempFolder folder_{"velmora-site"};
};

TEST_F(SiteTest, AnUnsitedControlKeepsItsOwnExtentAndPlaysOnTheThreadsLoop) {
  double width = 0;
  double height = 0;
  ASSERT_EQ(control_.site->GetExtent(&width, &height), S_OK);
  EXPECT_EQ(width, 8595);
  EXPECT_EQ(height, 6075);
  std::int64_t wait_ms = 0;
  EXPECT_EQ(control_.site->GetTimeUntilNextTick(&wait_ms), S_FALSE);
  EXPECT_EQ(wait_ms, -1);

  const HostBstr name(TwoFrameGif());
  ASSERT_EQ(control_.dual->LoadFile(name.get(), VARIANT_FALSE), S_OK);
  ASSERT_EQ(control_.site->GetExtent(&width, &height), S_OK);
  EXPECT_EQ(width, 60);
  EXPECT_EQ(height, 45);
  EXPECT_EQ(control_.site->GetTimeUntilNextTick(&wait_ms), S_OK);
  EXPECT_EQ(wait_ms, 10);  // the first tick comes at the design interval

  // Sited later, the host sees what the control drew while unsited.
  ASSERT_EQ(control_.site->AdvanceClock(10 + 20), S_OK);  // frame 1, then frame 2
  HostRecorder host;
  const KestrixHostCallbacks callbacks = host.Callbacks();
  ASSERT_EQ(control_.site->SetHost(&callbacks), S_OK);
  ASSERT_EQ(control_.site->PresentDisplay(), S_OK);
  ASSERT_EQ(host.last.width, 4);
  ASSERT_EQ(host.last.height, 3);
  EXPECT_EQ(host.last.At(0, 0), 0xFFFFFFu);
}

TEST_F(SiteTest, CallbacksAreCheckedWhenTheHostSitesTheControl) {
  HostRecorder host;
  KestrixHostCallbacks callbacks = host.Callbacks();
  callbacks.struct_size = sizeof callbacks - 1;
  EXPECT_EQ(control_.site->SetHost(&callbacks), E_INVALIDARG);
  for (double bad : {-15.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    callbacks = host.Callbacks(bad, 15);
    EXPECT_EQ(control_.site->SetHost(&callbacks), E_INVALIDARG) << bad;
    callbacks = host.Callbacks(15, bad);
    EXPECT_EQ(control_.site->SetHost(&callbacks), E_INVALIDARG) << bad;
  }
  EXPECT_EQ(control_.site->PresentDisplay(), S_FALSE);  // nothing was taken
  callbacks = host.Callbacks(0, 0);  // 0: the default factor
  EXPECT_EQ(control_.site->SetHost(&callbacks), S_OK);
  EXPECT_EQ(control_.site->SetHost(nullptr), S_OK);
  EXPECT_EQ(control_.site->GetExtent(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(control_.site->GetTimeUntilNextTick(nullptr), E_POINTER);
}

TEST_F(SiteTest, TheHostsTwipsFactorsSizeTheControl) {
  HostRecorder host;
  const KestrixHostCallbacks callbacks = host.Callbacks(30, 20);
  ASSERT_EQ(control_.site->SetHost(&callbacks), S_OK);
  const HostBstr name(TwoFrameGif());
  ASSERT_EQ(control_.dual->LoadFile(name.get(), VARIANT_TRUE), S_OK);
  ASSERT_FALSE(host.extents.empty());
  EXPECT_EQ(host.extents.back(), std::make_pair(120.0, 60.0));
  EXPECT_EQ(host.last.width, 4);  // frame 1, shown at once
  EXPECT_EQ(host.last.height, 3);
  EXPECT_EQ(host.last.At(3, 2), 0x000000u);

  // The host resizes: the display follows in pixels of the host's factors.
  ASSERT_EQ(control_.site->SetExtent(300, 100), S_OK);
  EXPECT_EQ(host.extents.back(), std::make_pair(300.0, 100.0));
  ASSERT_EQ(control_.site->PresentDisplay(), S_OK);
  EXPECT_EQ(host.last.width, 10);
  EXPECT_EQ(host.last.height, 5);
}

TEST_F(SiteTest, AnUnsitedHostGetsNoMoreCallbacksButSinksStillHearEvents) {
  HostRecorder host;
  const KestrixHostCallbacks callbacks = host.Callbacks();
  ASSERT_EQ(control_.site->SetHost(&callbacks), S_OK);
  ComPtr<IConnectionPointContainer> container =
      Query<IConnectionPointContainer>(control_.dispatch.get(), IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(kKestrixEventsId, point.Receive()), S_OK);
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

  ASSERT_EQ(control_.site->NotifyMouseUp(2, 4, 5, 6), S_OK);
  ASSERT_EQ(host.mouse_ups.size(), 1u);
  EXPECT_EQ(host.mouse_ups[0].button, 2);
  EXPECT_EQ(host.mouse_ups[0].shift, 4);
  EXPECT_EQ(host.mouse_ups[0].x, 5.0f);
  EXPECT_EQ(host.mouse_ups[0].y, 6.0f);
  ASSERT_EQ(sink.mouse_ups.size(), 1u);
  EXPECT_EQ(sink.mouse_ups[0].button, 2);  // the host callback wrote -7 into its copy
  EXPECT_EQ(sink.mouse_ups[0].x, 5.0f);

  ASSERT_EQ(control_.site->SetHost(nullptr), S_OK);
  const int presents = host.presents;
  const HostBstr name(TwoFrameGif());
  ASSERT_EQ(control_.dual->LoadFile(name.get(), VARIANT_TRUE), S_OK);
  EXPECT_EQ(host.presents, presents);
  EXPECT_EQ(control_.site->PresentDisplay(), S_FALSE);
  ASSERT_EQ(control_.site->NotifyMouseUp(1, 0, 1, 1), S_OK);
  EXPECT_EQ(host.mouse_ups.size(), 1u);
  EXPECT_EQ(sink.mouse_ups.size(), 2u);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(SiteTest, TheManualClockRunsTicksWhenTheHostMovesIt) {
  HostRecorder host;
  const KestrixHostCallbacks callbacks = host.Callbacks();
  ASSERT_EQ(control_.site->SetHost(&callbacks), S_OK);
  const HostBstr name(TwoFrameGif());
  ASSERT_EQ(control_.dual->LoadFile(name.get(), VARIANT_FALSE), S_OK);
  const int presents = host.presents;
  ASSERT_EQ(control_.site->AdvanceClock(9), S_OK);
  EXPECT_EQ(host.presents, presents);
  ASSERT_EQ(control_.site->AdvanceClock(1), S_OK);
  EXPECT_EQ(host.presents, presents + 1);
  std::int64_t wait_ms = 0;
  EXPECT_EQ(control_.site->GetTimeUntilNextTick(&wait_ms), S_OK);
  EXPECT_EQ(wait_ms, 20);
  std::int32_t fired = -1;
  EXPECT_EQ(control_.site->RunDueTicks(&fired), S_OK);  // the real clock's pump does nothing here
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(control_.site->AdvanceClock(-1), E_INVALIDARG);
}

TEST_F(SiteTest, TheRealClockRunsTicksThatAreDue) {
  ASSERT_EQ(control_.site->UseManualClock(VARIANT_FALSE), S_OK);
  HostRecorder host;
  const KestrixHostCallbacks callbacks = host.Callbacks();
  ASSERT_EQ(control_.site->SetHost(&callbacks), S_OK);
  const HostBstr name(TwoFrameGif());
  ASSERT_EQ(control_.dual->LoadFile(name.get(), VARIANT_FALSE), S_OK);
  const int presents = host.presents;
  std::int64_t wait_ms = -1;
  ASSERT_EQ(control_.site->GetTimeUntilNextTick(&wait_ms), S_OK);
  EXPECT_LE(wait_ms, 11);  // 10 ms, due on the loop's millisecond grid
  std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms + 5));
  std::int32_t fired = 0;
  ASSERT_EQ(control_.site->RunDueTicks(&fired), S_OK);
  EXPECT_GE(fired, 1);
  EXPECT_GT(host.presents, presents);
  // The manual clock's calls fail on the real clock, with the platform's error.
  EXPECT_EQ(static_cast<std::uint32_t>(control_.site->AdvanceClock(5)), 0x800A0005u);
  EXCEPINFO info{};
  ASSERT_EQ(Library().VelmoraGetErrorInfo(&info), S_OK);
  EXPECT_NE(TextOf(info.bstrDescription).find("Invalid procedure call or argument"), std::string::npos);
  Library().SysFreeString(info.bstrSource);
  Library().SysFreeString(info.bstrDescription);
  ASSERT_EQ(control_.site->UseManualClock(VARIANT_TRUE), S_OK);
}

TEST_F(SiteTest, AControlReleasedInsideItsOwnFrameStepGoesAfterTheStep) {
  // The host lets the control go from its present callback, during a frame
  // step that the control's own site is pumping.
  HostRecorder host;
  const KestrixHostCallbacks callbacks = host.Callbacks();
  ASSERT_EQ(control_.site->SetHost(&callbacks), S_OK);
  const HostBstr name(TwoFrameGif());
  ASSERT_EQ(control_.dual->LoadFile(name.get(), VARIANT_FALSE), S_OK);
  IKestrixSite* last = control_.site.get();
  last->AddRef();
  control_ = HostedControl();
  host.on_present = [&] {
    host.on_present = nullptr;
    EXPECT_EQ(last->Release(), 0u);
    EXPECT_EQ(Library().DllCanUnloadNow(), S_FALSE);  // its frame step is still running
  };
  EXPECT_EQ(last->AdvanceClock(100), S_OK);
  EXPECT_EQ(host.presents, 1);  // no frame step and no callback after the release
  EXPECT_EQ(Library().DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace velmora::test
