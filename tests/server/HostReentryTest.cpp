// Calls made from inside the control's own callbacks: every member a host
// can call, made from each callback (present, extent changed, the MouseUp
// callback and an advised sink's MouseUp), at each moment the control calls
// out (a load with DoNotStart True, a timer step, NextFrame). Callbacks the
// moment does not raise itself are reached from inside its present: the
// host resizes the control (extent changed) or reports a mouse release
// (MouseUp). Each case must be free of memory errors (the suite also runs
// under AddressSanitizer and UndefinedBehaviorSanitizer), give its defined
// result, leave the control working, and let the library unload.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/server/HostFixture.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using namespace velmora::com;

constexpr std::uint32_t kRed = 0x0000FF;  // 0x00BBGGRR
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kGrey = 0x808080;

enum class Moment { LoadDoNotStart, TimerStep, NextFrame };
enum class Callback { Present, ExtentChanged, MouseUpCallback, SinkMouseUp };
// AllCases counts from 0 up to LastRelease, so LastRelease must stay the last entry and the values
// must have no gaps. A new entry also needs a name in NameOf, a call in CallMember and a check in
// the test.
enum class Member {
  LoadOther,
  LoadSame,
  LoadMissing,
  StopAtOnce,
  StopAtEndOfCycle,
  StopOnFrameOne,
  NextFrame,
  RestartAnimate,
  FinishCycleFast,
  BackColor,
  SetExtent,
  Unsite,
  CopyTransImage,
  PresentDisplay,
  AdvanceClock,
  LastRelease,
};

// The names become parts of test names, which GoogleTest limits to letters, digits and
// underscores. The "?" after the switch is only reached by a value outside the enumeration.
// Leaving out a default lets a compiler warn when an entry has no name.
const char* NameOf(Moment moment) {
  switch (moment) {
    case Moment::LoadDoNotStart: return "DuringLoadDoNotStart";
    case Moment::TimerStep: return "DuringTimerStep";
    case Moment::NextFrame: return "DuringNextFrame";
  }
  return "?";
}
const char* NameOf(Callback callback) {
  switch (callback) {
    case Callback::Present: return "FromPresent";
    case Callback::ExtentChanged: return "FromExtentChanged";
    case Callback::MouseUpCallback: return "FromMouseUpCallback";
    case Callback::SinkMouseUp: return "FromSinkMouseUp";
  }
  return "?";
}
const char* NameOf(Member member) {
  switch (member) {
    case Member::LoadOther: return "LoadFileOfAnotherFile";
    case Member::LoadSame: return "LoadFileOfTheSameFile";
    case Member::LoadMissing: return "LoadFileOfAMissingFile";
    case Member::StopAtOnce: return "StopAnimateAtOnce";
    case Member::StopAtEndOfCycle: return "StopAnimateAtTheEndOfTheCycle";
    case Member::StopOnFrameOne: return "StopAnimateOnFrameOne";
    case Member::NextFrame: return "NextFrame";
    case Member::RestartAnimate: return "RestartAnimate";
    case Member::FinishCycleFast: return "FinishCycleFast";
    case Member::BackColor: return "BackColor";
    case Member::SetExtent: return "SetExtent";
    case Member::Unsite: return "Unsiting";
    case Member::CopyTransImage: return "CopyTransImage";
    case Member::PresentDisplay: return "PresentDisplay";
    case Member::AdvanceClock: return "AdvanceClock";
    case Member::LastRelease: return "TheLastRelease";
  }
  return "?";
}

// Four by three pixels, three frames of one colour each (red, green, blue),
// and six by five pixels, two frames.
Bytes SolidFrames(int width, int height, int frames) {
  GifBuilder gif(width, height);
  // The palette index equals the frame index, so frames 0, 1 and 2 show as kRed, kGreen and kBlue.
  // There are four entries, so more than four frames would point outside the palette.
  gif.GlobalPalette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}});
  for (int index = 0; index < frames; ++index) {
    // A delay of 5 hundredths is 50 ms a frame, so the three-frame file has a cycle of 150 ms. The
    // clock steps in the test are chosen against these numbers.
    gif.Gce({.delay_cs = 5, .disposal = 1});
    gif.Image({.width = width, .height = height,
               .indices = Fill(static_cast<std::size_t>(width * height), static_cast<std::uint8_t>(index))});
  }
  return gif.Trailer().Bytes();
}

// Copies the visible pixels row by row, because a row may be longer in memory than the image is
// wide. Being a copy, the result can be compared with the image after the callback's call has run.
std::vector<std::uint32_t> Pixels(const KestrixImage& image) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < image.height; ++y) {
    const std::uint32_t* row = image.pixels + static_cast<std::ptrdiff_t>(y) * image.stride_pixels;
    pixels.insert(pixels.end(), row, row + image.width);
  }
  return pixels;
}

struct Case {
  Moment moment;
  Callback callback;
  Member member;
};

// Gives each case a unique, readable name, for example "NextFrameFromPresentDuringTimerStep".
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(NameOf(info.param.member)) + NameOf(info.param.callback) + NameOf(info.param.moment);
}

// The full product of 3 moments, 4 callbacks and 16 members, which makes 192 cases. None is left
// out, so each branch of the test has to hold for every moment and callback unless it tells them
// apart itself.
std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (Moment moment : {Moment::LoadDoNotStart, Moment::TimerStep, Moment::NextFrame}) {
    for (Callback callback :
         {Callback::Present, Callback::ExtentChanged, Callback::MouseUpCallback, Callback::SinkMouseUp}) {
      for (int member = 0; member <= static_cast<int>(Member::LastRelease); ++member) {
        cases.push_back({moment, callback, static_cast<Member>(member)});
      }
    }
  }
  return cases;
}

// Runs one case. SetUp connects the host callbacks and the sink to Reached, RunMoment starts the
// outer call, and the first matching callback makes the case's call through CallMember while the
// outer call is still on the stack. The test then judges what was recorded in the fields: the
// inner result, the counts of presents and the colours shown.
class Reentry : public HostTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    main_gif = (folder / "main.gif").string();
    other_gif = (folder / "other.gif").string();
    const Bytes main_bytes = SolidFrames(4, 3, 3);
    const Bytes other_bytes = SolidFrames(6, 5, 2);
    WriteWholeFile(main_gif, std::string(main_bytes.begin(), main_bytes.end()));
    WriteWholeFile(other_gif, std::string(other_bytes.begin(), other_bytes.end()));

    control = HostedControl::Create();
    callbacks.struct_size = sizeof callbacks;
    // The callbacks are plain function pointers, so their lambdas can capture nothing and get the
    // fixture back through this pointer.
    callbacks.user = this;
    callbacks.present = [](void* user, const KestrixImage* image) {
      auto& self = *static_cast<Reentry*>(user);
      ++self.presents;
      // One pixel is enough to tell the frames apart because each is a single colour. An empty
      // image has no pixel to read and is recorded as 0.
      self.shown.push_back(image->width > 0 && image->height > 0 ? image->pixels[0] : 0);
      self.shown_width = image->width;
      // Read again after the call it makes: the image must stay valid and
      // unchanged for the whole callback.
      const std::vector<std::uint32_t> before = Pixels(*image);
      self.Reached(Callback::Present);
      // In the LastRelease case this reads the image after the last reference has gone, so the
      // control has to stay alive until the outer call returns.
      EXPECT_EQ(Pixels(*image), before) << "the image changed under the callback";
    };
    callbacks.extent_changed = [](void* user, double, double) {
      static_cast<Reentry*>(user)->Reached(Callback::ExtentChanged);
    };
    callbacks.mouse_up = [](void* user, std::int16_t*, std::int16_t*, float*, float*) {
      static_cast<Reentry*>(user)->Reached(Callback::MouseUpCallback);
    };
    // There are 1440 twips to the inch, so 15 to a pixel means 96 pixels to the inch.
    callbacks.twips_per_pixel_x = 15;
    callbacks.twips_per_pixel_y = 15;
    ASSERT_EQ(control.site->SetHost(&callbacks), S_OK);
    // Timer steps then come from AdvanceClock, which lets a case decide exactly when a tick
    // happens.
    ASSERT_EQ(control.site->UseManualClock(VARIANT_TRUE), S_OK);

    ComPtr<IConnectionPointContainer> container =
        Query<IConnectionPointContainer>(control.dispatch.get(), IID_IConnectionPointContainer);
    ASSERT_TRUE(container);
    ASSERT_EQ(container->FindConnectionPoint(kKestrixEventsId, point.Receive()), S_OK);
    sink.on_invoke = [this] { Reached(Callback::SinkMouseUp); };
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  }

  void TearDown() override {
    // The control is let go here and not by the destructors. Members are destroyed in reverse
    // order, so the sink and the callbacks would otherwise go before the control that may still
    // call them.
    ReleaseEverything();
    EXPECT_EQ(sink.references, 0) << "the sink was not let go";
    HostTest::TearDown();
  }

  // Also runs after a LastRelease case, which has already unadvised the sink and emptied every
  // pointer. The `released` flag and the empty point keep it from unadvising twice.
  void ReleaseEverything() {
    if (point && !released) point->Unadvise(cookie);
    point.Reset();
    control.site.Reset();
    control.dual.Reset();
    control.dispatch.Reset();
  }

  // A callback ran. Once armed, the case's callback makes the case's call;
  // a present reaches a callback that the moment does not raise itself.
  void Reached(Callback callback) {
    // Callbacks before arming belong to the preparation and are ignored. After the case's call has
    // been made they are ignored too, since that call usually raises callbacks of its own.
    if (!armed || fired) return;
    if (callback == GetParam().callback) {
      // Set before the call and not after it: putting a new back colour from inside a present may
      // present again, and this would then recurse.
      fired = true;
      member_hr = CallMember();
      return;
    }
    // The calls below may present again. The `reaching` flag stops such an inner present from
    // starting another resize or mouse report.
    if (callback != Callback::Present || reaching) return;
    reaching = true;
    switch (GetParam().callback) {
      case Callback::ExtentChanged: {
        double width = 0;
        double height = 0;
        EXPECT_EQ(control.site->GetExtent(&width, &height), S_OK);
        // Setting the extent it already has is enough to raise the callback and leaves the size as
        // it was, so the checks for the case's own call are not disturbed.
        EXPECT_EQ(control.site->SetExtent(width, height), S_OK);
        break;
      }
      case Callback::MouseUpCallback:
      case Callback::SinkMouseUp:
        // One reported release serves both cases. Of the host callback and the sink's event,
        // Reached acts only on the one the case names.
        EXPECT_EQ(control.site->NotifyMouseUp(1, 0, 1, 1), S_OK);
        break;
      // Never reached, because a Present case has already returned above. It is listed so that the
      // switch names every callback.
      case Callback::Present:
        break;
    }
    reaching = false;
  }

  // Makes the case's call from inside the callback and returns its result. The presents are
  // counted right before and right after the two calls that could nest a present or a tick,
  // because afterwards the outer call may add more.
  HRESULT CallMember() {
    _Kestrix* dual = control.dual.get();
    switch (GetParam().member) {
      // This load starts the animation, while the next one asks for DoNotStart. The state of the
      // timer afterwards therefore shows that the inner load decided it, whatever the outer call
      // had asked for.
      case Member::LoadOther: return dual->LoadFile(HostBstr(other_gif).get(), VARIANT_FALSE);
      case Member::LoadSame: return dual->LoadFile(HostBstr(main_gif).get(), VARIANT_TRUE);
      case Member::LoadMissing: return dual->LoadFile(HostBstr((folder / "missing.gif").string()).get(), VARIANT_FALSE);
      case Member::StopAtOnce: return dual->StopAnimate(VARIANT_FALSE, VARIANT_FALSE);
      case Member::StopAtEndOfCycle: return dual->StopAnimate(VARIANT_TRUE, VARIANT_FALSE);
      case Member::StopOnFrameOne: return dual->StopAnimate(VARIANT_TRUE, VARIANT_TRUE);
      case Member::NextFrame: return dual->NextFrame();
      case Member::RestartAnimate: return dual->RestartAnimate();
      case Member::FinishCycleFast: return dual->FinishCycleFast();
      // Grey is in no palette of the test files, so finding it among the shown colours can only be
      // the work of this call.
      case Member::BackColor: return dual->put_BackColor(kGrey);
      case Member::SetExtent: return control.site->SetExtent(150, 120);
      case Member::Unsite: return control.site->SetHost(nullptr);
      case Member::CopyTransImage: return dual->CopyTransImage();
      case Member::PresentDisplay: {
        presents_before_member = presents;
        const HRESULT hr = control.site->PresentDisplay();
        presents_after_member = presents;
        return hr;
      }
      case Member::AdvanceClock: {
        presents_before_member = presents;
        // 1000 ms covers many 50 ms frames, so if ticks were delivered inside a tick the count of
        // presents would show it.
        const HRESULT hr = control.site->AdvanceClock(1000);
        presents_after_member = presents;
        return hr;
      }
      case Member::LastRelease: {
        presents_at_release = presents;
        // The sink goes first, while there is still a point to unadvise it from.
        if (point) point->Unadvise(cookie);
        point.Reset();
        control.site.Reset();
        control.dispatch.Reset();
        // Afterwards the call on the stack holds the control only through
        // the host's pointer.
        _Kestrix* last = control.dual.get();
        // The extra reference lets the smart pointer be emptied without being the last to go. The
        // explicit Release below is then the last one, and its return value shows it: 1, 2 after
        // AddRef, 1 after Reset, 0 after Release.
        last->AddRef();
        control.dual.Reset();
        released = true;
        return last->Release() == 0 ? S_OK : E_FAIL;
      }
    }
    return E_FAIL;
  }

  // Runs the moment, with the case's call armed.
  HRESULT RunMoment() {
    // A raw pointer, because in a LastRelease case `control.dual` is emptied while this call is
    // running. It holds no reference and must not be used once the outer call has returned.
    _Kestrix* dual = control.dual.get();
    switch (GetParam().moment) {
      case Moment::LoadDoNotStart:
        // Here the load is itself the moment, so arming comes before it. In the other two moments
        // the load is only preparation and arming follows it, or its callbacks would use up the
        // case.
        armed = true;
        return dual->LoadFile(HostBstr(main_gif).get(), VARIANT_TRUE);
      case Moment::TimerStep:
        EXPECT_EQ(dual->LoadFile(HostBstr(main_gif).get(), VARIANT_FALSE), S_OK);
        armed = true;
        return control.site->AdvanceClock(10);  // the first tick shows frame 1
      case Moment::NextFrame:
        EXPECT_EQ(dual->LoadFile(HostBstr(main_gif).get(), VARIANT_TRUE), S_OK);
        armed = true;
        return dual->NextFrame();
    }
    return E_FAIL;
  }

  bool TimerRuns() {
    // Starts as neither True nor False, so a getter that writes nothing is read as stopped and not
    // as running.
    VARIANT_BOOL status = 7;
    EXPECT_EQ(control.dual->get_TimerStatus(&status), S_OK);
    return status == VARIANT_TRUE;
  }
  bool EverShown(std::uint32_t color) const { return std::find(shown.begin(), shown.end(), color) != shown.end(); }

  TempFolder folder{"velmora-reentry"};
  std::string main_gif;
  std::string other_gif;
  HostedControl control;
  KestrixHostCallbacks callbacks{};
  RecordingSink sink;
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;

  bool armed = false;
  bool fired = false;
  bool reaching = false;
  bool released = false;
  // Not S_OK, so that a call that was never made cannot pass for a successful one.
  HRESULT member_hr = E_UNEXPECTED;
  int presents = 0;
  int presents_at_release = -1;
  // The two counts start different, so comparing them fails if the call that sets them never ran.
  int presents_before_member = -1;
  int presents_after_member = -2;
  int shown_width = 0;
  std::vector<std::uint32_t> shown;  // the first pixel of every present
};

TEST_P(Reentry, IsSafeAndGivesItsDefinedResult) {
  const Case& c = GetParam();
  EXPECT_EQ(RunMoment(), S_OK) << "the call that raised the callback";
  // Without the callback the inner call was not made and nothing below would mean anything, so the
  // test ends here.
  ASSERT_TRUE(fired) << "the callback was not reached";
  const bool timer_step = c.moment == Moment::TimerStep;
  // What the moment itself shows: frame 1, or frame 2 after NextFrame. The
  // stops act only on a running animation, which then ends on frame 1.
  const std::uint32_t shown_by_moment = c.moment == Moment::NextFrame ? kGreen : kRed;

  switch (c.member) {
    case Member::LoadOther:
      EXPECT_EQ(member_hr, S_OK);
      EXPECT_TRUE(TimerRuns());
      // 100 ms is two frames of the other file. Only that file is 6 pixels wide, the main one is
      // 4.
      ASSERT_EQ(control.site->AdvanceClock(100), S_OK);
      EXPECT_EQ(shown_width, 6) << "the other file is what plays";
      break;
    case Member::LoadSame:
      EXPECT_EQ(member_hr, S_OK);
      EXPECT_FALSE(TimerRuns());
      EXPECT_EQ(shown.back(), kRed);
      break;
    case Member::LoadMissing:
      // As outside a callback: no frames, or the control's "File not found".
      EXPECT_TRUE(member_hr == S_OK || (IsControlError(member_hr) && ControlErrorNumber(member_hr) == 53))
          << std::hex << member_hr;
      EXPECT_FALSE(TimerRuns());
      break;
    case Member::StopAtOnce:
      EXPECT_EQ(member_hr, S_OK);
      EXPECT_FALSE(TimerRuns());
      break;
    case Member::StopAtEndOfCycle:
      EXPECT_EQ(member_hr, S_OK);
      // The other two moments load with DoNotStart True, so there the stop finds nothing running.
      // For the timer step, 1000 ms is far more than the 150 ms of one cycle.
      EXPECT_EQ(TimerRuns(), timer_step) << "only a running animation has a cycle to finish";
      ASSERT_EQ(control.site->AdvanceClock(1000), S_OK);
      EXPECT_FALSE(TimerRuns());
      EXPECT_EQ(shown.back(), shown_by_moment);
      break;
    case Member::StopOnFrameOne:
      EXPECT_EQ(member_hr, S_OK);
      EXPECT_FALSE(TimerRuns());
      EXPECT_EQ(shown.back(), shown_by_moment);
      break;
    case Member::NextFrame:
      EXPECT_EQ(member_hr, S_OK);
      // The step that raised the callback came first, then this one.
      EXPECT_EQ(shown.back(), c.moment == Moment::NextFrame ? kBlue : kGreen);
      break;
    case Member::RestartAnimate:
      EXPECT_EQ(member_hr, S_OK);
      EXPECT_TRUE(TimerRuns());
      break;
    case Member::FinishCycleFast:
      EXPECT_EQ(member_hr, S_OK);
      EXPECT_EQ(TimerRuns(), timer_step);
      // At normal speed the three frames need 150 ms, so a timer that has stopped within 100 ms
      // shows that the rest of the cycle really was hurried.
      ASSERT_EQ(control.site->AdvanceClock(100), S_OK);  // one delay, then 1 ms a frame to frame 1
      EXPECT_FALSE(TimerRuns());
      EXPECT_EQ(shown.back(), shown_by_moment);
      break;
    case Member::BackColor:
      EXPECT_EQ(member_hr, S_OK);
      EXPECT_TRUE(EverShown(kGrey)) << "the new colour was shown";
      break;
    case Member::SetExtent: {
      EXPECT_EQ(member_hr, S_OK);
      double width = 0;
      double height = 0;
      EXPECT_EQ(control.site->GetExtent(&width, &height), S_OK);
      // An exact comparison of doubles is right here: 150 and 120 have exact values and are
      // expected back unchanged.
      EXPECT_EQ(width, 150);
      EXPECT_EQ(height, 120);
      break;
    }
    case Member::Unsite: {
      EXPECT_EQ(member_hr, S_OK);
      // Counted after unsiting, so that presents from the moment itself do not matter. The calls
      // below must still succeed with no host to show anything to.
      const int before = presents;
      EXPECT_EQ(control.dual->NextFrame(), S_OK);
      EXPECT_EQ(control.site->AdvanceClock(500), S_OK);
      EXPECT_EQ(presents, before) << "an unsited control calls nobody";
      break;
    }
    case Member::CopyTransImage:
      EXPECT_EQ(member_hr, S_OK);
      break;
    case Member::PresentDisplay:
      EXPECT_EQ(member_hr, S_OK);
      // Inside a present (every callback here but a load's own extent
      // changed is reached from one) it is shown when that present returns.
      EXPECT_EQ(presents_after_member,
                presents_before_member +
                    (c.callback == Callback::ExtentChanged && c.moment == Moment::LoadDoNotStart ? 1 : 0));
      break;
    case Member::AdvanceClock:
      EXPECT_EQ(member_hr, S_OK);
      // Checked for the timer step alone, since only there is a tick still on the stack during the
      // inner call.
      if (timer_step) {
        EXPECT_EQ(presents_after_member, presents_before_member) << "a tick was delivered inside a tick";
      }
      break;
    case Member::LastRelease:
      EXPECT_EQ(member_hr, S_OK);
      EXPECT_EQ(presents, presents_at_release) << "a callback came after the last release";
      EXPECT_EQ(sink.references, 0);
      EXPECT_EQ(Library().DllCanUnloadNow(), S_OK) << "destroyed once the outer call returned";
      // Returns and does not break, because the code after the switch uses `control.dual`, which
      // is empty by now.
      return;
  }
  // The control goes on working.
  EXPECT_EQ(control.dual->NextFrame(), S_OK);
  EXPECT_EQ(control.site->AdvanceClock(200), S_OK);
}

INSTANTIATE_TEST_SUITE_P(EveryCallFromEveryCallback, Reentry, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace velmora::test
