// One file through the control as a host would play it, with every rule the
// control promises checked on the way; see LoadCycle.h.
#include "fuzz/LoadCycle.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include "control/Children.h"
#include "control/Kestrix.h"
#include "frames/Module1.h"
#include "platform/Error.h"
#include "platform/EventLoop.h"
#include "platform/os/Files.h"
#include "platform/gdi/Gdi.h"

namespace velmora::fuzzing {
namespace {

// Every frame step works over the whole logical screen (the two masks are
// combined screen-wide), so one cycle of thousands of frames on a screen of
// millions of pixels would cost hours: the steps run after the load are
// limited to this many pixel-steps. A small screen gets its whole cycle and
// every command; the largest gets the load's own step alone.
constexpr std::int64_t kPixelStepBudget = std::int64_t{1} << 21;

class StepBudget {
 public:
  StepBudget(std::int32_t width, std::int32_t height)
      : steps_left_(kPixelStepBudget / std::max<std::int64_t>(1, std::int64_t{width} * height)) {}
  std::int64_t left() const noexcept { return steps_left_; }
  // Takes `steps` when that many are left.
  bool Take(std::int64_t steps) noexcept {
    if (steps > steps_left_) return false;
    steps_left_ -= steps;
    return true;
  }

 private:
  std::int64_t steps_left_;
};

// Longer than any load takes to delete its own frame file.
constexpr std::chrono::milliseconds kSettleTime{500};

// Frame files are "p<hex>.GIF"; the empty file the platform makes first, to
// claim the unique name, is "p<hex>.TMP".
bool IsFrameFileName(std::string_view name) {
  if (name.size() < 5 || name.front() != 'p') return false;
  const std::string_view extension = name.substr(name.size() - 4);
  return extension == ".GIF" || extension == ".TMP";
}

void CollectFrameFiles(const std::string& folder, std::set<std::string>& out) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (IsFrameFileName(name)) out.insert(entry.path().string());
  }
}

std::size_t CountOpenFds() {
  std::size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;  // the iterator's own descriptor is counted every time alike
}

// Records the first broken rule only: later ones usually follow from it.
class Rules {
 public:
  explicit Rules(std::string& fault) : fault_(fault) {}
  void Check(bool held, const std::string& rule) {
    if (!held && fault_.empty()) fault_ = rule;
  }

 private:
  std::string& fault_;
};

// A call from the host: velmora::Error is the call's failure, which a host
// receives; any other exception breaks the one-error-type rule.
template <typename Call>
bool HostCall(Rules& rules, std::string_view what, std::int32_t& error_number, Call&& call) {
  try {
    call();
    return true;
  } catch (const Error& error) {
    error_number = error.number();
    return false;
  } catch (const std::exception& other) {
    rules.Check(false, std::string(what) + " threw an exception that is not velmora::Error: " + other.what());
  } catch (...) {
    rules.Check(false, std::string(what) + " threw something that is not an exception");
  }
  error_number = -1;
  return false;
}

void Play(const std::string& path, CycleOutcome& outcome) {
  Rules rules(outcome.fault);
  EventLoop& loop = EventLoop::ForThisThread();
  if (loop.clock_kind() != EventLoop::ClockKind::Manual || loop.armed_timers() != 0) {
    rules.Check(false, "the event loop is not on a quiet manual clock");
    return;
  }

  Kestrix control;
  Kestrix::Children& children = Inside(control);
  const bool loaded = HostCall(rules, "LoadFile", outcome.load_error, [&] { control.LoadFile(path, false); });
  const std::int32_t frames = control.FrameCount();
  outcome.frames = frames;
  outcome.logical_width = control.LogicalWidth();
  outcome.logical_height = control.LogicalHeight();
  rules.Check(frames >= 0 && frames <= Module1::kMaxFrames, "frame count " + std::to_string(frames) + " out of range");
  rules.Check(children.Image1.Count() == frames + 1,
              "slot count " + std::to_string(children.Image1.Count()) + " after a load of " + std::to_string(frames) +
                  " frames");

  if (loaded && frames > 0) {
    const Bitmap& display = children.Picture7.image();
    rules.Check(display.width() == outcome.logical_width && display.height() == outcome.logical_height,
                "display " + std::to_string(display.width()) + "x" + std::to_string(display.height()) +
                    " for a logical screen of " + std::to_string(outcome.logical_width) + "x" +
                    std::to_string(outcome.logical_height));
    rules.Check(control.TimerStatus() == (frames > 1), "timer state after the load");
  }

  // One full cycle: frames 1 .. n on the ticks, then frame 1 again.
  StepBudget budget(outcome.logical_width, outcome.logical_height);
  const std::int32_t cycle = static_cast<std::int32_t>(std::min<std::int64_t>(frames + 1, budget.left()));
  const bool whole_cycle = cycle == frames + 1;
  if (control.TimerStatus()) {
    budget.Take(cycle);
    while (outcome.ticks < cycle && loop.AdvanceToNextTick()) {
      ++outcome.ticks;
      const std::int32_t expected = outcome.ticks <= frames ? outcome.ticks : 1;
      rules.Check(control.CurrentFrameNumber() == expected,
                  "tick " + std::to_string(outcome.ticks) + " shows frame " +
                      std::to_string(control.CurrentFrameNumber()) + ", expected " + std::to_string(expected));
      if (!control.TimerStatus()) break;
    }
    // A tick that fails stops the timer; on the control's own frames no step may fail.
    rules.Check(outcome.ticks == cycle && control.TimerStatus(),
                "the animation stopped at tick " + std::to_string(outcome.ticks) + " of " + std::to_string(cycle));
  }

  // The playback commands, each a host call of its own.
  std::int32_t command_error = 0;
  auto command = [&](std::string_view what, auto&& call) {
    if (!HostCall(rules, what, command_error, call)) {
      ++outcome.command_errors;
      // After a clean load the steps work on the control's own frames only.
      rules.Check(!loaded, std::string(what) + " failed with error " + std::to_string(command_error) +
                               " after a clean load");
    }
  };
  if (budget.Take(2)) {  // NextFrame and the stop at once run one step each
    command("NextFrame", [&] { control.NextFrame(); });
    command("BackColor", [&] { control.BackColor(0x102030); });
    command("StopAnimate at once", [&] { control.StopAnimate(true, true); });
  }
  if (whole_cycle && budget.Take(frames)) {  // a fast finish runs the other frames, then frame 1
    command("RestartAnimate", [&] { control.RestartAnimate(); });
    command("FinishCycleFast", [&] { control.FinishCycleFast(); });
    for (std::int32_t tick = 0; tick < cycle && control.TimerStatus() && loop.AdvanceToNextTick(); ++tick) {
    }
    if (loaded && frames > 0) {
      rules.Check(!control.TimerStatus() && control.CurrentFrameNumber() == 1,
                  "a fast finish did not stop on frame 1");
    }
  }
  command("StopAnimate", [&] { control.StopAnimate(false, false); });

  // The same file again over the frames of the first load: the same frames.
  // Two or more frames start the timer without a step; one frame shows at once.
  if (frames == 1 && !budget.Take(1)) return;
  std::int32_t reload_error = 0;
  const bool reloaded = HostCall(rules, "LoadFile again", reload_error, [&] { control.LoadFile(path, false); });
  outcome.reload_frames = control.FrameCount();
  rules.Check(outcome.reload_frames == frames, "a second load gave " + std::to_string(outcome.reload_frames) +
                                                   " frames, the first " + std::to_string(frames));
  rules.Check(reloaded == loaded && reload_error == outcome.load_error, "a second load ended differently");
  if (reloaded) {
    rules.Check(control.TimerStatus() == (frames > 1), "timer state after the second load");
    rules.Check(control.CurrentFrameNumber() == (frames == 1 ? 1 : 0), "frame shown after the second load");
  }
  rules.Check(loop.armed_timers() == (control.TimerStatus() ? 1u : 0u), "an armed timer that does not run");
}

}  // namespace

ResourceSnapshot TakeSnapshot() {
  ResourceSnapshot snapshot;
  try {
    CollectFrameFiles(files::ComponentFolder(), snapshot.frame_files);
  } catch (const std::exception&) {
    // No component folder to look in: nothing can be left there either.
  }
  CollectFrameFiles(files::UserTempFolder(), snapshot.frame_files);
  snapshot.raster_objects = gdi::LiveObjectCount();
  snapshot.open_fds = CountOpenFds();
  return snapshot;
}

std::string LeftBehind(const ResourceSnapshot& before) {
  const ResourceSnapshot after = TakeSnapshot();
  std::set<std::string> appeared;
  for (const std::string& file : after.frame_files) {
    if (!before.frame_files.contains(file)) appeared.insert(file);
  }
  if (!appeared.empty()) {
    std::this_thread::sleep_for(kSettleTime);
    const ResourceSnapshot settled = TakeSnapshot();
    std::erase_if(appeared, [&](const std::string& file) { return !settled.frame_files.contains(file); });
  }
  std::string text;
  for (const std::string& file : appeared) text += "file " + file + " left; ";
  if (after.raster_objects != before.raster_objects) {
    text += std::to_string(after.raster_objects) + " raster objects alive, " +
            std::to_string(before.raster_objects) + " before; ";
  }
  if (after.open_fds != before.open_fds) {
    text += std::to_string(after.open_fds) + " descriptors open, " + std::to_string(before.open_fds) + " before; ";
  }
  return text;
}

CycleOutcome LoadAndCycle(const std::string& path) {
  CycleOutcome outcome;
  try {
    Play(path, outcome);
  } catch (const std::exception& error) {
    // Creating or destroying the control, or the event loop, failed.
    if (outcome.fault.empty()) outcome.fault = std::string("exception outside any host call: ") + error.what();
  } catch (...) {
    if (outcome.fault.empty()) outcome.fault = "non-exception thrown outside any host call";
  }
  return outcome;
}

}  // namespace velmora::fuzzing
