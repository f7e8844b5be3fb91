// velmora_timing: how well frame switches keep to their schedule on the real
// clock, and what an idle control costs. Prints one JSON object.
//
//   velmora_timing ANIMATION ONE_FRAME [--frames=N] [--idle-ms=MS]
//
// The animation is loaded and played by a host loop of the plainest kind:
// RunDue, then sleep for TimeUntilNextTick; the host copies every display it
// is given. A switch is the moment the control hands its finished display to
// the host (Present, on Refresh). Its
// schedule is the moment the timer was started plus the interval then set,
// plus the delays of every frame shown before it; so a timer that counted each
// new interval from the moment its work ended would show a growing lateness
// (drift), and one that counts from the due time shows none.
//
// Idle: a stopped control, and one showing a one-frame image, each watched for
// --idle-ms on the same loop: armed timers, ticks delivered, CPU time used.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/CopyingHost.h"
#include "control/Children.h"
#include "control/Kestrix.h"
#include "platform/EventLoop.h"
#include "platform/HostLink.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmora::EventLoop;

double CpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Ms(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

// The moment of every switch; the image is then copied as a real host would.
class SwitchRecorder : public velmora::bench::CopyingHost {
 public:
  void PresentChanged(const velmora::DisplayView& display, const velmora::DisplayArea& changed) override {
    switches.push_back(Clock::now());
    CopyingHost::PresentChanged(display, changed);
  }
  std::vector<Clock::time_point> switches;
};

struct IdleFigures {
  std::size_t armed_timers = 0;
  std::uint64_t ticks = 0;
  double cpu_ms = 0;
  std::optional<double> next_tick_ms;  // what the loop would wait for; empty = nothing
};

IdleFigures WatchIdle(EventLoop& loop, int idle_ms) {
  IdleFigures figures;
  figures.armed_timers = loop.armed_timers();
  if (auto until = loop.TimeUntilNextTick()) figures.next_tick_ms = Ms(*until);
  const std::uint64_t ticks_before = loop.ticks_delivered();
  const double cpu_before = CpuMs();
  loop.RunFor(std::chrono::milliseconds(idle_ms));
  figures.cpu_ms = CpuMs() - cpu_before;
  figures.ticks = loop.ticks_delivered() - ticks_before;
  return figures;
}

void PrintIdle(const char* name, const IdleFigures& figures) {
  std::cout << "\"" << name << "\": {\"armed_timers\": " << figures.armed_timers << ", \"ticks\": " << figures.ticks
            << ", \"cpu_ms\": " << figures.cpu_ms << ", \"next_tick_ms\": ";
  if (figures.next_tick_ms) {
    std::cout << *figures.next_tick_ms;
  } else {
    std::cout << "null";
  }
  std::cout << "}";
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: velmora_timing ANIMATION ONE_FRAME [--frames=N] [--idle-ms=MS]\n";
    return 2;
  }
  const std::string animation = argv[1];
  const std::string one_frame = argv[2];
  int wanted = 1000;
  int idle_ms = 1000;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--frames=", 0) == 0) {
      wanted = std::max(2, std::stoi(arg.substr(9)));
    } else if (arg.rfind("--idle-ms=", 0) == 0) {
      idle_ms = std::max(1, std::stoi(arg.substr(10)));
    } else {
      std::cerr << "velmora_timing: unknown argument " << arg << "\n";
      return 2;
    }
  }

  try {
    EventLoop& loop = EventLoop::ForThisThread();
    loop.UseRealClock();

    SwitchRecorder host;
    velmora::Kestrix control(&host);
    const std::int32_t first_interval_ms = velmora::Inside(control).Timer1.Interval();
    control.LoadFile(animation, false);
    // LoadFile starts the timer as its last act: this is its start, to well
    // under a microsecond.
    const Clock::time_point started = Clock::now();
    const std::int32_t frames = control.FrameCount();
    if (frames < 2 || !control.TimerStatus()) {
      std::cerr << "velmora_timing: " << animation << " did not start playing\n";
      return 1;
    }
    std::vector<std::int32_t> delays_ms;
    for (std::int32_t n = 1; n <= frames; ++n) delays_ms.push_back(control.Frame(n).delay_ms);

    const double cpu_before = CpuMs();
    const Clock::time_point run_start = Clock::now();
    while (host.switches.size() < static_cast<std::size_t>(wanted)) {
      loop.RunDue();
      const auto until = loop.TimeUntilNextTick();
      if (!until) break;  // the timer stopped on its own: reported as too few switches
      if (until->count() > 0) std::this_thread::sleep_for(*until);
    }
    const double run_cpu_ms = CpuMs() - cpu_before;
    const double run_ms = Ms(Clock::now() - run_start);

    // Lateness of every switch against its schedule.
    std::vector<double> lateness_ms;
    Clock::time_point due = started + std::chrono::milliseconds(first_interval_ms);
    for (std::size_t k = 0; k < host.switches.size(); ++k) {
      lateness_ms.push_back(Ms(host.switches[k] - due));
      due += std::chrono::milliseconds(delays_ms[k % delays_ms.size()]);
    }
    const std::size_t count = host.switches.size();
    const double worst = lateness_ms.empty() ? 0 : *std::max_element(lateness_ms.begin(), lateness_ms.end());
    const double earliest = lateness_ms.empty() ? 0 : *std::min_element(lateness_ms.begin(), lateness_ms.end());
    // Drift: how much the last switch has moved against the first one, beyond
    // the delays between them.
    const double drift = count >= 2 ? lateness_ms.back() - lateness_ms.front() : 0;

    control.StopAnimate(false, false);
    const IdleFigures stopped = WatchIdle(loop, idle_ms);

    velmora::Kestrix still;
    still.LoadFile(one_frame, false);
    const IdleFigures single = WatchIdle(loop, idle_ms);

    std::cout << std::fixed << std::setprecision(4) << "{\"switches\": " << count << ", \"wanted\": " << wanted
              << ", \"frames\": " << frames << ", \"delay_ms\": " << delays_ms.front()
              << ", \"median_late_ms\": " << Percentile(lateness_ms, 0.5)
              << ", \"p90_late_ms\": " << Percentile(lateness_ms, 0.9) << ", \"worst_late_ms\": " << worst
              << ", \"earliest_ms\": " << earliest << ", \"drift_ms\": " << drift << ", \"run_ms\": " << run_ms
              << ", \"run_cpu_ms\": " << run_cpu_ms << ", ";
    PrintIdle("idle_stopped", stopped);
    std::cout << ", \"one_frame_count\": " << still.FrameCount() << ", ";
    PrintIdle("idle_one_frame", single);
    std::cout << "}\n";
  } catch (const std::exception& error) {
    std::cerr << "velmora_timing: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
