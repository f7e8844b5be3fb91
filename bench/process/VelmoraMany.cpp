// many_velmora: many animations on one thread, as a chat window or a page of
// emoticons has them: N controls, each on a host that only counts presents,
// each playing its own GIF on the thread's real-clock event loop for a span
// of wall time, with the plainest host loop (run what is due, sleep until
// the next tick). Built against the installed library.
//
//   many_velmora N SECONDS FILE...      (control i plays FILE[i % count])
//
// Prints one JSON object: controls, seconds, frames (presents), cpu_s,
// cpu_us_per_frame, wakeups, ticks, lateness of every present against its
// tick's due time (p50/p90/p99/max, ms), error.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "control/Kestrix"
#include "platform/EventLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts presents and how late each came after the tick that made it was due.
class CountingHost : public velmora::HostLink {
 public:
  CountingHost(std::vector<std::int32_t>& lateness_us, Clock::duration loop_epoch)
      : lateness_us_(lateness_us), loop_epoch_(loop_epoch), loop_(velmora::EventLoop::ForThisThread()) {}
  void PresentChanged(const velmora::DisplayView&, const velmora::DisplayArea&) override {
    ++presents;
    // Inside a tick the loop's Now() is the tick's due time.
    const auto due = loop_epoch_ + loop_.Now();
    const auto late = Clock::now().time_since_epoch() - due;
    if (counting) lateness_us_.push_back(static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(late).count()));
  }
  std::uint64_t presents = 0;
  bool counting = false;

 private:
  std::vector<std::int32_t>& lateness_us_;
  Clock::duration loop_epoch_;
  velmora::EventLoop& loop_;
};

double Percentile(std::vector<std::int32_t>& values, double p) {
  if (values.empty()) return 0;
  const std::size_t k = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1)));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k] / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: many_velmora N SECONDS FILE...\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  const int files = argc - 3;
  velmora::EventLoop& loop = velmora::EventLoop::ForThisThread();
  // The loop's clock origin on the steady clock (outside a tick Now() is the
  // real time since the loop started).
  const Clock::duration loop_epoch = Clock::now().time_since_epoch() - loop.Now();

  std::vector<std::int32_t> lateness_us;
  lateness_us.reserve(1 << 20);
  std::vector<std::unique_ptr<CountingHost>> hosts;
  std::vector<std::unique_ptr<velmora::Kestrix>> controls;
  int playing = 0;
  for (int i = 0; i < count; ++i) {
    hosts.push_back(std::make_unique<CountingHost>(lateness_us, loop_epoch));
    controls.push_back(std::make_unique<velmora::Kestrix>(hosts.back().get()));
    try {
      controls.back()->LoadFile(argv[3 + i % files], false);
      if (controls.back()->TimerStatus()) ++playing;
    } catch (const velmora::Error&) {
      // A file that does not load leaves its control still; it is counted out.
    }
  }
  for (auto& host : hosts) {
    host->presents = 0;
    host->counting = true;
  }

  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const double cpu_start = CpuSeconds();
  const std::uint64_t ticks_start = loop.ticks_delivered();
  std::uint64_t wakeups = 0;
  while (true) {
    loop.RunDue();
    ++wakeups;
    const auto now = Clock::now();
    if (now >= end) break;
    auto wake = end;
    if (auto until = loop.TimeUntilNextTick()) wake = std::min(wake, now + *until);
    std::this_thread::sleep_until(wake);
  }
  const double cpu = CpuSeconds() - cpu_start;
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::uint64_t frames = 0;
  for (const auto& host : hosts) frames += host->presents;
  const double p50 = Percentile(lateness_us, 0.5);
  const double p90 = Percentile(lateness_us, 0.9);
  const double p99 = Percentile(lateness_us, 0.99);
  const double worst = Percentile(lateness_us, 1.0);
  std::printf(
      "{\"controls\": %d, \"playing\": %d, \"seconds\": %.3f, \"frames\": %llu, \"cpu_s\": %.4f, "
      "\"cpu_share\": %.4f, \"cpu_us_per_frame\": %.3f, \"wakeups\": %llu, \"ticks\": %llu, "
      "\"late_p50_ms\": %.3f, \"late_p90_ms\": %.3f, \"late_p99_ms\": %.3f, \"late_max_ms\": %.3f, \"error\": \"\"}\n",
      count, playing, wall, static_cast<unsigned long long>(frames), cpu, cpu / wall,
      frames ? cpu * 1e6 / static_cast<double>(frames) : 0.0, static_cast<unsigned long long>(wakeups),
      static_cast<unsigned long long>(loop.ticks_delivered() - ticks_start), p50, p90, p99, worst);
  return 0;
}
