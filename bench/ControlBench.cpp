// velmora_bench: the in-process figures of the suite, for the files named on
// the command line. For each file four benchmarks run side by side:
//
//   load/NAME   Kestrix::LoadFile (cut, write, decode every frame), timed
//               alone: the control is made before and destroyed after.
//   slurp/NAME  the floor of a load: giflib's DGifSlurp of the same file.
//   cycle/NAME  one whole cycle of frame steps (NextFrame FrameCount times)
//               on a loaded control; one step is this divided by "frames".
//   copy/NAME   the floor of a step: one memcpy of the logical screen's
//               pixels (width x height x 4 bytes).
//
//   velmora_bench --file=NAME=PATH... [--min-time=SECONDS] [--repetitions=N]
//                 [Google Benchmark flags, e.g. --benchmark_format=json]
//
// Each benchmark repeats N times and reports the minimum, mean and median of
// the repetitions: the machines are shared, and the minimum is the figure
// least disturbed by other work.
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

#include "control/Kestrix.h"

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

void LoadBench(benchmark::State& state, const BenchFile& file) {
  std::int32_t frames = 0;
  for (auto _ : state) {
    auto control = std::make_unique<velmora::Kestrix>();
    const auto start = std::chrono::steady_clock::now();
    try {
      control->LoadFile(file.path, false);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    frames = control->FrameCount();
    control->StopAnimate(false, false);
  }
  state.counters["frames"] = frames;
}

void SlurpBench(benchmark::State& state, const BenchFile& file) {
  int images = 0;
  for (auto _ : state) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.path.c_str(), &error);
    if (gif == nullptr) {
      state.SkipWithError(GifErrorString(error));
      break;
    }
    // A file that stops short still costs what was decoded up to there.
    DGifSlurp(gif);
    images = gif->ImageCount;
    benchmark::DoNotOptimize(gif->SavedImages);
    DGifCloseFile(gif, &error);
  }
  state.counters["images"] = images;
}

void CycleBench(benchmark::State& state, const BenchFile& file) {
  velmora::Kestrix control;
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
  for (auto _ : state) {
    try {
      for (std::int32_t i = 0; i < frames; ++i) control.NextFrame();
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
  }
  state.counters["frames"] = frames;
  state.counters["width"] = control.LogicalWidth();
  state.counters["height"] = control.LogicalHeight();
}

// The logical screen's size as the file states it, without the control.
bool ScreenOf(const std::string& path, int& width, int& height) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return false;
  width = gif->SWidth;
  height = gif->SHeight;
  DGifCloseFile(gif, &error);
  return true;
}

void CopyBench(benchmark::State& state, const BenchFile& file) {
  int width = 0;
  int height = 0;
  if (!ScreenOf(file.path, width, height) || width <= 0 || height <= 0) {
    state.SkipWithError("no logical screen");
    return;
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixels > (std::size_t{1} << 26)) {
    state.SkipWithError("logical screen beyond 2^26 pixels");
    return;
  }
  std::vector<std::uint32_t> from(pixels, 0x00808080u);
  std::vector<std::uint32_t> to(pixels, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), pixels * sizeof(std::uint32_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(pixels * sizeof(std::uint32_t));
}

template <typename Function>
void Register(const std::string& kind, const BenchFile& file, const Options& options, Function function,
              bool manual_time = false) {
  benchmark::Benchmark* bench = benchmark::RegisterBenchmark(
      (kind + "/" + file.name).c_str(), [function, file](benchmark::State& state) { function(state, file); });
  bench->Unit(benchmark::kMicrosecond)
      ->MinTime(options.min_time_s)
      ->Repetitions(options.repetitions)
      ->ComputeStatistics("min", Minimum)
      ->ReportAggregatesOnly(true);
  if (manual_time) bench->UseManualTime();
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
    Register("load", file, options, LoadBench, true);
    Register("slurp", file, options, SlurpBench);
    Register("cycle", file, options, CycleBench);
    Register("copy", file, options, CopyBench);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
