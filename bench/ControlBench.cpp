// velmora_bench: the in-process figures of the suite, for the files named on
// the command line. Each figure is timed side by side with its floor, in the
// same iterations, so that both see the same machine:
//
//   load/NAME   Kestrix::LoadFile (cut, write, decode every frame; the control
//               is made before and destroyed after, untimed), alternating with
//               giflib's DGifSlurp of the same file (the decode we cannot
//               avoid). Counters: load_us, slurp_us, frames, images.
//   cycle/NAME  one whole cycle of frame steps (NextFrame FrameCount times) on
//               a loaded control whose host copies the display into its own
//               storage on every Refresh, as a real host does; then as many
//               copies of the logical screen's pixels (memcpy of width x
//               height x 4 bytes), and as many look-ups of a whole screen of
//               8-bit indices through a 256-colour table (the least a step that
//               shows a new full frame does when frames are kept as indices).
//               Counters: cycle_us, copies_us (the cycle's copy floor),
//               expands_us, frames, width, height, presents_per_step. One step
//               is cycle_us / frames.
//   bare/NAME   the same cycle on an unsited control, whose Refresh goes
//               nowhere: the control's own share of a step. Counter cycle_us.
//
// Every counter is the fastest iteration of its repetition: the machines are
// shared, and the fastest run is the one least disturbed by other work. Each
// benchmark repeats N times; the "min" aggregate is the fastest of all.
//
//   velmora_bench --file=NAME=PATH... [--min-time=SECONDS] [--repetitions=N]
//                 [Google Benchmark flags, e.g. --benchmark_format=json]
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/CopyingHost.h"
#include "control/Kestrix.h"
#include "platform/pixels/PixelRows.h"

namespace {

struct BenchFile {
  std::string name;
  std::string path;
};

struct Options {
  std::vector<BenchFile> files;
  double min_time_s = 0.3;
  int repetitions = 3;
};

double Minimum(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// The fastest of a series of timings, in microseconds.
class Fastest {
 public:
  void Add(double seconds) { best_ = std::min(best_, seconds); }
  double us() const { return best_ == kNone ? 0.0 : best_ * 1e6; }

 private:
  static constexpr double kNone = 1e300;
  double best_ = kNone;
};

// One DGifSlurp of the file: seconds taken, images read; -1 when giflib
// cannot open it. A file that stops short still costs what was decoded.
double TimeSlurp(const std::string& path, int& images) {
  const auto start = Clock::now();
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return -1;
  DGifSlurp(gif);
  images = gif->ImageCount;
  benchmark::DoNotOptimize(gif->SavedImages);
  DGifCloseFile(gif, &error);
  return Seconds(Clock::now() - start);
}

void LoadBench(benchmark::State& state, const BenchFile& file) {
  Fastest load;
  Fastest slurp;
  std::int32_t frames = 0;
  int images = 0;
  bool slurp_first = true;
  for (auto _ : state) {
    double iteration_s = 0;
    const auto run_slurp = [&] {
      const double seconds = TimeSlurp(file.path, images);
      if (seconds >= 0) {
        slurp.Add(seconds);
        iteration_s += seconds;
      }
    };
    // Alternate the order, so neither always finds the other's caches.
    if (slurp_first) run_slurp();
    auto control = std::make_unique<velmora::Kestrix>();
    const auto start = Clock::now();
    try {
      control->LoadFile(file.path, false);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    const double load_s = Seconds(Clock::now() - start);
    load.Add(load_s);
    iteration_s += load_s;
    frames = control->FrameCount();
    control->StopAnimate(false, false);
    control.reset();
    if (!slurp_first) run_slurp();
    slurp_first = !slurp_first;
    state.SetIterationTime(iteration_s);
  }
  state.counters["load_us"] = load.us();
  state.counters["slurp_us"] = slurp.us();
  state.counters["frames"] = frames;
  state.counters["images"] = images;
}

void CycleBench(benchmark::State& state, const BenchFile& file, bool presenting) {
  velmora::bench::CopyingHost host;
  velmora::Kestrix control(presenting ? &host : nullptr);
  try {
    control.LoadFile(file.path, true);  // shows frame 1, timer stopped
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  const std::int32_t frames = control.FrameCount();
  if (frames <= 0) {
    state.SkipWithError("no frames loaded");
    return;
  }
  const std::size_t pixels =
      static_cast<std::size_t>(control.LogicalWidth()) * static_cast<std::size_t>(control.LogicalHeight());
  if (pixels == 0 || pixels > (std::size_t{1} << 26)) {
    state.SkipWithError("logical screen empty or beyond 2^26 pixels");
    return;
  }
  std::vector<std::uint32_t> from(pixels, 0x00808080u);
  std::vector<std::uint32_t> to(pixels, 0);
  std::vector<std::uint8_t> indices(pixels);
  for (std::size_t i = 0; i < pixels; ++i) indices[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  std::vector<std::uint32_t> palette(256);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint32_t>(i * 0x010101u);
  Fastest cycle;
  Fastest copies;
  Fastest expands;
  for (auto _ : state) {
    const auto start = Clock::now();
    try {
      for (std::int32_t i = 0; i < frames; ++i) control.NextFrame();
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    const auto stepped = Clock::now();
    cycle.Add(Seconds(stepped - start));
    if (!presenting) {
      state.SetIterationTime(Seconds(stepped - start));
      continue;
    }
    for (std::int32_t i = 0; i < frames; ++i) {
      std::memcpy(to.data(), from.data(), pixels * sizeof(std::uint32_t));
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
    }
    const auto copied = Clock::now();
    copies.Add(Seconds(copied - stepped));
    for (std::int32_t i = 0; i < frames; ++i) {
      velmora::pixels::LookUpRow<std::uint32_t>(to.data(), indices.data(), palette.data(), pixels);
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
    }
    expands.Add(Seconds(Clock::now() - copied));
    state.SetIterationTime(Seconds(copied - start));
  }
  state.counters["cycle_us"] = cycle.us();
  state.counters["frames"] = frames;
  if (!presenting) return;
  state.counters["copies_us"] = copies.us();
  state.counters["expands_us"] = expands.us();
  state.counters["width"] = control.LogicalWidth();
  state.counters["height"] = control.LogicalHeight();
  // 1 when every step handed its display to the host once.
  state.counters["presents_per_step"] =
      static_cast<double>(host.presents()) / static_cast<double>(std::max<std::int64_t>(1, state.iterations() * frames));
}

void PresentedCycleBench(benchmark::State& state, const BenchFile& file) { CycleBench(state, file, true); }
void BareCycleBench(benchmark::State& state, const BenchFile& file) { CycleBench(state, file, false); }

template <typename Function>
void Register(const std::string& kind, const BenchFile& file, const Options& options, Function function) {
  benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(
      (kind + "/" + file.name).c_str(), [function, file](benchmark::State& state) { function(state, file); });
  bench->Unit(benchmark::kMicrosecond)
      ->MinTime(options.min_time_s)
      ->Repetitions(options.repetitions)
      ->ComputeStatistics("min", Minimum)
      ->ReportAggregatesOnly(true)
      ->UseManualTime();
}

// Takes our own flags out of argv and leaves the rest to Google Benchmark.
bool ParseOptions(int& argc, char** argv, Options& options) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    try {
      if (arg.rfind("--file=", 0) == 0) {
        const std::string spec = arg.substr(7);
        const auto equals = spec.find('=');
        if (equals == std::string::npos || equals == 0) {
          std::cerr << "velmora_bench: --file wants NAME=PATH, got " << spec << "\n";
          return false;
        }
        options.files.push_back({spec.substr(0, equals), spec.substr(equals + 1)});
        continue;
      }
      if (arg.rfind("--min-time=", 0) == 0) {
        options.min_time_s = std::stod(arg.substr(11));
        continue;
      }
      if (arg.rfind("--repetitions=", 0) == 0) {
        options.repetitions = std::max(1, std::stoi(arg.substr(14)));
        continue;
      }
    } catch (const std::exception&) {
      std::cerr << "velmora_bench: bad value in " << arg << "\n";
      return false;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  if (options.files.empty()) {
    std::cerr << "usage: velmora_bench --file=NAME=PATH... [--min-time=S] [--repetitions=N] [benchmark flags]\n";
    return 2;
  }
  for (const BenchFile& file : options.files) {
    Register("load", file, options, LoadBench);
    Register("cycle", file, options, PresentedCycleBench);
    Register("bare", file, options, BareCycleBench);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
