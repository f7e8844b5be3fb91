// A control's last release on a thread other than its own, as hosts with
// garbage collectors or finalizer threads do it: while the owner thread pumps
// its loop, after the owner thread has ended, and while the owner thread is
// alive but idle until it ends. Each must be free of races and of use after
// free (this file is also run under ThreadSanitizer by scripts/test), no
// callback may reach the host after the release, and the library must be
// able to unload afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/server/HostFixture.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using namespace velmora::com;
using namespace std::chrono_literals;

using ThreadsTest = HostTest;

// Two frames of 10 ms: the timer is always busy.
std::string FastTwoFrameGif(const TempFolder& folder) {
  GifBuilder gif(3, 2);
  gif.GlobalPalette({{255, 0, 0}, {0, 0, 255}});
  for (std::uint8_t index = 0; index < 2; ++index) {
    gif.Gce({.delay_cs = 1});
    gif.Image({.width = 3, .height = 2, .indices = Fill(6, index)});
  }
  const Bytes bytes = gif.Trailer().Bytes();
  const fs::path path = folder / "fast.gif";
  WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
  return path.string();
}

// A sited control whose animation runs on this thread's loop.
struct RunningControl {
  HostRecorder host;
  KestrixHostCallbacks callbacks{};
  HostedControl control;

  RunningControl(const std::string& gif, bool manual_clock) : control(HostedControl::Create()) {
    callbacks = host.Callbacks();
    EXPECT_EQ(control.site->SetHost(&callbacks), S_OK);
    EXPECT_EQ(control.site->UseManualClock(manual_clock ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    const HostBstr name(gif);
    EXPECT_EQ(control.dual->LoadFile(name.get(), VARIANT_FALSE), S_OK);
  }
  void ReleaseAll() {
    control.site.Reset();
    control.dual.Reset();
    control.dispatch.Reset();
  }
};

TEST_F(ThreadsTest, ReleasedWhileTheOwnerThreadPumpsItGoesOnTheOwnerThread) {
  TempFolder folder("velmora-threads");
  const std::string gif = FastTwoFrameGif(folder);
  HostedControl pump = HostedControl::Create();  // its site runs the loop of this thread
  RunningControl running(gif, false);
  // The owner steps frames until the other thread is about to release, then
  // sleeps as a host does between ticks: a pump run between the release's
  // post and the check below would take the posted work away before it is
  // looked for.
  std::atomic<bool> release_due{false};
  std::atomic<bool> owner_waits{false};
  std::atomic<bool> released{false};
  std::thread other([&] {
    std::this_thread::sleep_for(50ms);  // the owner is stepping frames meanwhile
    release_due = true;
    while (!owner_waits) std::this_thread::yield();
    running.ReleaseAll();
    released = true;
  });
  while (!release_due) {
    ASSERT_EQ(pump.site->RunDueTicks(nullptr), S_OK);
    std::this_thread::sleep_for(1ms);
  }
  owner_waits = true;
  while (!released) std::this_thread::sleep_for(1ms);
  other.join();
  const int presents = running.host.presents;
  EXPECT_GT(presents, 1) << "the animation ran while the other thread waited";
  // The next pump destroys the control, after which nothing reaches its host.
  std::int64_t wait_ms = -2;
  EXPECT_EQ(pump.site->GetTimeUntilNextTick(&wait_ms), S_OK);
  EXPECT_EQ(wait_ms, 0) << "work posted to the loop wakes a host that sleeps until the next tick";
  for (int round = 0; round < 5; ++round) {
    std::this_thread::sleep_for(5ms);
    ASSERT_EQ(pump.site->RunDueTicks(nullptr), S_OK);
  }
  EXPECT_EQ(running.host.presents, presents) << "a callback came after the last release";
  pump.site.Reset();
  pump.dual.Reset();
  pump.dispatch.Reset();
  EXPECT_EQ(Library().DllCanUnloadNow(), S_OK);
}

TEST_F(ThreadsTest, ReleasedAfterTheOwnerThreadEndedItGoesAtOnce) {
  TempFolder folder("velmora-threads");
  const std::string gif = FastTwoFrameGif(folder);
  HostRecorder host;
  IDispatch* left_behind = nullptr;
  std::thread owner([&] {
    RunningControl running(gif, true);
    EXPECT_EQ(running.control.site->AdvanceClock(35), S_OK);
    EXPECT_GE(running.host.presents, 3);
    // Only the IDispatch reference survives the thread, its timer still armed.
    left_behind = running.control.dispatch.get();
    left_behind->AddRef();
    running.ReleaseAll();
  });
  owner.join();
  ASSERT_NE(left_behind, nullptr);
  EXPECT_EQ(Library().DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(left_behind->Release(), 0u);
  EXPECT_EQ(Library().DllCanUnloadNow(), S_OK);
}

TEST_F(ThreadsTest, ReleasedWhileTheOwnerThreadIdlesItGoesWhenThatThreadEnds) {
  TempFolder folder("velmora-threads");
  const std::string gif = FastTwoFrameGif(folder);
  std::atomic<IDispatch*> handed_over{nullptr};
  std::atomic<bool> may_end{false};
  std::thread owner([&] {
    // The host (`running`) is gone before the thread's loop ends and
    // destroys the control: a callback then would be a use after free.
    RunningControl running(gif, true);
    EXPECT_EQ(running.control.site->AdvanceClock(25), S_OK);
    IDispatch* dispatch = running.control.dispatch.get();
    dispatch->AddRef();
    running.ReleaseAll();
    handed_over = dispatch;
    while (!may_end) std::this_thread::sleep_for(1ms);  // alive, never pumping again
  });
  while (!handed_over) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(handed_over.load()->Release(), 0u);
  EXPECT_EQ(Library().DllCanUnloadNow(), S_FALSE) << "the control waits for its own thread";
  may_end = true;
  owner.join();
  EXPECT_EQ(Library().DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace velmora::test
