// velmora_step_bench: what one frame step costs next to one copy of the
// logical screen's pixels, measured side by side in one run.
//
// For each file (the generated small, medium, large, long and disposal3, plus
// any --file=NAME=PATH):
//
//   step/NAME     one whole cycle of NextFrame on a loaded control whose host
//                 ignores what it is shown; reported per step.
//   present/NAME  the same with a host that reads every pixel of the display
//                 on each Refresh, as a window would (HostAdapter does so).
//   copy/NAME     the floor: one memcpy of width x height x 4 bytes.
//
// The table at the end gives the minimum over the repetitions of each, and
// the ratios step/copy and present/copy.
//
//   velmora_step_bench [--file=NAME=PATH]... [--only=NAME,NAME] [--min-time=S]
//                      [--repetitions=N] [Google Benchmark flags]
//   velmora_step_bench --callgrind=NAME --what=step|present|copy [--cycles=N]
//
// The second form runs one warm-up cycle and then N cycles (or N x frames
// copies) with callgrind's collection switched on around them only; run it
// under `valgrind --tool=callgrind --collect-atstart=no` (bench/step/callgrind.sh).
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/GeneratedCorpus.h"
#include "tests/support/TempFolder.h"
#include "control/Kestrix.h"
#include "platform/pixels/Bitmap.h"
#include "platform/HostLink.h"

namespace {

struct BenchFile {
  std::string name;
  std::string path;
};

struct Options {
  std::vector<BenchFile> files;
  std::vector<std::string> only;
  std::string callgrind_file;
  std::string callgrind_what = "step";
  int callgrind_cycles = 3;
  double min_time_s = 0.2;
  int repetitions = 5;
};

// The generated files live in a folder of their own for the run.
class CorpusFolder {
 public:
  std::string Write(const std::string& name) {
    return folder_.Write(name + ".gif", velmora::bench::GenerateGif(name)).string();
  }

 private:
  velmora::test::TempFolder folder_{"velmora-step"};
};

// A host that reads the whole display on every Refresh, row by row into its
// own buffer, as a window's host does.
class ReadingHost : public velmora::HostLink {
 public:
  void Present(const velmora::DisplayView& display) override {
    const auto width = static_cast<std::size_t>(display.width);
    pixels_.resize(width * static_cast<std::size_t>(display.height));
    for (int y = 0; y < display.height; ++y) {
      std::memcpy(pixels_.data() + static_cast<std::size_t>(y) * width, display.row(y), width * sizeof(std::uint32_t));
    }
    benchmark::DoNotOptimize(pixels_.data());
  }

 private:
  std::vector<std::uint32_t> pixels_;
};

// A loaded control showing frame 1, its timer stopped.
struct LoadedControl {
  explicit LoadedControl(const std::string& path, velmora::HostLink* host) : control(host) {
    control.LoadFile(path, true);
  }
  velmora::Kestrix control;
};

[[gnu::noinline]] void RunCycles(velmora::Kestrix& control, int cycles) {
  const std::int32_t frames = control.FrameCount();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    for (std::int32_t i = 0; i < frames; ++i) control.NextFrame();
  }
}

[[gnu::noinline]] void RunCopies(std::vector<std::uint32_t>& to, const std::vector<std::uint32_t>& from,
                                 std::int64_t copies) {
  for (std::int64_t i = 0; i < copies; ++i) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(std::uint32_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

void StepBench(benchmark::State& state, const BenchFile& file, bool reading_host) {
  ReadingHost host;
  std::unique_ptr<LoadedControl> loaded;
  try {
    loaded = std::make_unique<LoadedControl>(file.path, reading_host ? &host : nullptr);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  const std::int32_t frames = loaded->control.FrameCount();
  if (frames <= 0) {
    state.SkipWithError("no frames loaded");
    return;
  }
  RunCycles(loaded->control, 1);  // every surface at its working size and state
  for (auto _ : state) {
    try {
      RunCycles(loaded->control, 1);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
  }
  state.counters["frames"] = frames;
  state.counters["width"] = loaded->control.LogicalWidth();
  state.counters["height"] = loaded->control.LogicalHeight();
}

void CopyBench(benchmark::State& state, std::size_t pixels) {
  std::vector<std::uint32_t> from(pixels, 0x00808080u);
  std::vector<std::uint32_t> to(pixels, 0);
  for (auto _ : state) RunCopies(to, from, 1);
  state.counters["bytes"] = static_cast<double>(pixels * sizeof(std::uint32_t));
}

double Minimum(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// Keeps the minimum of each benchmark's repetitions (per iteration, in
// nanoseconds) and the counters, for the table printed at the end.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double min_ns = 0;
    std::map<std::string, double> counters;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "min") continue;
      Figures& figures = figures_[run.run_name.function_name];
      figures.min_ns = run.GetAdjustedRealTime() * 1e3;  // the benchmarks report microseconds
      for (const auto& [name, counter] : run.counters) figures.counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const Figures* Find(const std::string& name) const {
    const auto found = figures_.find(name);
    return found == figures_.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, Figures> figures_;
};

void PrintTable(const TableReporter& reporter, const std::vector<BenchFile>& files) {
  std::printf("\n%-12s %11s %7s %12s %12s %12s %9s %9s\n", "file", "screen", "frames", "step us", "present us",
              "copy us", "step/copy", "pres/copy");
  for (const BenchFile& file : files) {
    const auto* step = reporter.Find("step/" + file.name);
    const auto* present = reporter.Find("present/" + file.name);
    const auto* copy = reporter.Find("copy/" + file.name);
    if (!step || !present || !copy) continue;
    const double frames = step->counters.count("frames") ? step->counters.at("frames") : 0;
    if (frames <= 0) continue;
    const double step_ns = step->min_ns / frames;
    const double present_ns = present->min_ns / frames;
    const std::string screen = std::to_string(static_cast<int>(step->counters.at("width"))) + "x" +
                               std::to_string(static_cast<int>(step->counters.at("height")));
    std::printf("%-12s %11s %7.0f %12.2f %12.2f %12.2f %9.2f %9.2f\n", file.name.c_str(), screen.c_str(), frames,
                step_ns / 1e3, present_ns / 1e3, copy->min_ns / 1e3, step_ns / copy->min_ns,
                present_ns / copy->min_ns);
  }
}

// The logical screen of a file, as a loaded control reports it.
std::size_t ScreenPixels(const std::string& path) {
  velmora::Kestrix control;
  control.LoadFile(path, true);
  return static_cast<std::size_t>(control.LogicalWidth()) * static_cast<std::size_t>(control.LogicalHeight());
}

int RunUnderCallgrind(const Options& options, const std::vector<BenchFile>& files) {
  const auto file = std::find_if(files.begin(), files.end(),
                                 [&](const BenchFile& f) { return f.name == options.callgrind_file; });
  if (file == files.end()) {
    std::cerr << "velmora_step_bench: no file called " << options.callgrind_file << "\n";
    return 2;
  }
  ReadingHost host;
  LoadedControl loaded(file->path, options.callgrind_what == "present" ? &host : nullptr);
  const std::int32_t frames = loaded.control.FrameCount();
  RunCycles(loaded.control, 1);
  if (options.callgrind_what == "copy") {
    const std::size_t pixels =
        static_cast<std::size_t>(loaded.control.LogicalWidth()) * loaded.control.LogicalHeight();
    std::vector<std::uint32_t> from(pixels, 0x00808080u);
    std::vector<std::uint32_t> to(pixels, 0);
    RunCopies(to, from, 1);
    CALLGRIND_TOGGLE_COLLECT;
    RunCopies(to, from, std::int64_t{options.callgrind_cycles} * frames);
    CALLGRIND_TOGGLE_COLLECT;
  } else {
    CALLGRIND_TOGGLE_COLLECT;
    RunCycles(loaded.control, options.callgrind_cycles);
    CALLGRIND_TOGGLE_COLLECT;
  }
  std::printf("steps %lld\n", static_cast<long long>(options.callgrind_cycles) * frames);
  return 0;
}

std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  std::stringstream stream(list);
  for (std::string name; std::getline(stream, name, ',');) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// Takes our own flags out of argv and leaves the rest to Google Benchmark.
bool ParseOptions(int& argc, char** argv, Options& options) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* flag) -> const char* {
      const std::size_t length = std::strlen(flag);
      return arg.compare(0, length, flag) == 0 ? arg.c_str() + length : nullptr;
    };
    try {
      if (const char* spec = value("--file=")) {
        const std::string text = spec;
        const auto equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
          std::cerr << "velmora_step_bench: --file wants NAME=PATH, got " << text << "\n";
          return false;
        }
        options.files.push_back({text.substr(0, equals), text.substr(equals + 1)});
      } else if (const char* list = value("--only=")) {
        options.only = SplitNames(list);
      } else if (const char* name = value("--callgrind=")) {
        options.callgrind_file = name;
      } else if (const char* what = value("--what=")) {
        options.callgrind_what = what;
      } else if (const char* cycles = value("--cycles=")) {
        options.callgrind_cycles = std::max(1, std::stoi(cycles));
      } else if (const char* seconds = value("--min-time=")) {
        options.min_time_s = std::stod(seconds);
      } else if (const char* count = value("--repetitions=")) {
        options.repetitions = std::max(1, std::stoi(count));
      } else {
        argv[kept++] = argv[i];
      }
    } catch (const std::exception&) {
      std::cerr << "velmora_step_bench: bad value in " << arg << "\n";
      return false;
    }
  }
  argc = kept;
  return true;
}

template <typename Function>
void Register(const std::string& name, const Options& options, Function function) {
  benchmark::RegisterBenchmark(name.c_str(), function)
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(options.min_time_s)
      ->Repetitions(options.repetitions)
      ->ComputeStatistics("min", Minimum)
      ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  try {
    CorpusFolder folder;
    std::vector<BenchFile> files;
    for (const char* name : {"small", "medium", "large", "long", "disposal3"}) {
      if (!options.only.empty() && std::find(options.only.begin(), options.only.end(), name) == options.only.end()) {
        continue;
      }
      files.push_back({name, folder.Write(name)});
    }
    files.insert(files.end(), options.files.begin(), options.files.end());

    if (!options.callgrind_file.empty()) return RunUnderCallgrind(options, files);

    for (const BenchFile& file : files) {
      const std::size_t pixels = ScreenPixels(file.path);
      Register("step/" + file.name, options, [file](benchmark::State& state) { StepBench(state, file, false); });
      Register("present/" + file.name, options, [file](benchmark::State& state) { StepBench(state, file, true); });
      Register("copy/" + file.name, options, [pixels](benchmark::State& state) { CopyBench(state, pixels); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable(reporter, files);
  } catch (const std::exception& error) {
    std::cerr << "velmora_step_bench: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
