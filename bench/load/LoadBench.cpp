// velmora_load_bench: where the time of a load goes, against the decode that
// cannot be avoided, on the suite's generated files (or files named on the
// command line). For each file, side by side in one run:
//
//   slurp/NAME     giflib's DGifSlurp of the file (open, read, decode all)
//   lzw/NAME       our LZW decoder alone over every image, data in memory
//   pictures/NAME  LoadPicture of every frame, each from a frame file of
//                  its own (open, read, join, decode, picture)
//   frames/NAME    LoadGifFrames into a new slot array
//   loadfile/NAME  Kestrix::LoadFile (the control made before, timed alone)
//
// then one table of each figure over slurp. Every benchmark repeats and the
// minimum of the repetitions is used: these machines are shared.
//
//   velmora_load_bench [--file=NAME=PATH...] [--only=NAME,...]
//                      [--min-time=SECONDS] [--repetitions=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/GeneratedCorpus.h"
#include "tests/support/TempFolder.h"
#include "control/Kestrix.h"
#include "frames/Module1.h"
#include "platform/gif/GifLzw.h"
#include "platform/gif/PictureLoader.h"
#include "platform/gdi/SurfaceArray.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The span as fractional seconds, the unit SetIterationTime takes in each benchmark below.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One image's LZW data sub-blocks, with its layout.
struct Image {
  // Runs from the first length byte through the block terminator. The minimum code size byte that
  // precedes the sub-blocks in the file is left out and kept in min_code_size.
  Bytes sub_blocks;
  int min_code_size = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  std::size_t begin = 0;  // the image's bytes in the file: separator .. data terminator
  std::size_t end = 0;
};

// Size in bytes of the colour table a packed field announces, or 0 when its top bit is clear. The
// low three bits n give 2^(n+1) entries of three bytes: 0x80 gives 3 << 1 = 6 bytes, 0xF7 gives 3
// << 8 = 768.
std::size_t TableBytes(std::uint8_t packed) { return (packed & 0x80) ? std::size_t{3} << ((packed & 7) + 1) : 0; }

// The images of a well-formed GIF file, by a plain walk over its blocks.
std::vector<Image> ImagesOf(const Bytes& file, std::size_t& header_length) {
  std::vector<Image> images;
  // The signature and logical screen descriptor fill 13 bytes. A shorter file yields no images and
  // leaves header_length as the caller set it.
  if (file.size() < 13) return images;
  std::size_t at = 13 + TableBytes(file[10]);
  // Everything up to here, the global colour table included, is what Prepare puts in front of each
  // frame. With a packed byte of 0xF7 it is 13 + 768 = 781 bytes.
  header_length = at;
  // Hops from length byte to length byte until a zero one and returns the position after it. For
  // the bytes 2, a, b, 0 at position 20 it steps to 23 and returns 24.
  auto skip_blocks = [&](std::size_t from) {
    while (from < file.size() && file[from] != 0) from += 1 + file[from];
    // In a file cut short the hop can land past the end, so the result is clamped to the file
    // size. Slices that end there stay within the buffer.
    return std::min(from + 1, file.size());
  };
  while (at < file.size()) {
    const std::uint8_t introducer = file[at];
    if (introducer == 0x21 && at + 1 < file.size()) {
      // The introducer and the label are skipped, then the sub-blocks. Extensions are not
      // recorded, so they reach neither an Image nor the frame files made from it.
      at = skip_blocks(at + 2);
    } else if (introducer == 0x2C && at + 10 < file.size()) {
      Image image;
      image.begin = at;
      // Sizes are stored low byte first: 0x40, 0x01 reads as 0x40 | 0x100 = 320.
      image.width = file[at + 5] | (file[at + 6] << 8);
      image.height = file[at + 7] | (file[at + 8] << 8);
      image.interlaced = (file[at + 9] & 0x40) != 0;
      at += 10 + TableBytes(file[at + 9]);
      // The file ends before the minimum code size byte, so this image is dropped and those found
      // earlier are returned.
      if (at >= file.size()) break;
      image.min_code_size = file[at];
      at = skip_blocks(at + 1);
      image.end = at;
      // The start is worked out again from image.begin because at has already moved past the data:
      // 10 descriptor bytes, the local colour table if there is one, and the code size byte.
      image.sub_blocks.assign(file.begin() + static_cast<std::ptrdiff_t>(image.begin + 10 + TableBytes(file[image.begin + 9]) + 1),
                              file.begin() + static_cast<std::ptrdiff_t>(at));
      images.push_back(std::move(image));
    } else {
      // The trailer ends the walk, and so does any other unknown byte or a descriptor that does
      // not fit in the file.
      break;
    }
  }
  return images;
}

struct BenchFile {
  std::string name;
  std::string path;
  Bytes bytes;
  std::vector<Image> images;
  std::vector<std::string> frame_paths;  // one single-image GIF per image
  double pixels = 0;                     // sum of the images' rectangles
};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is checked after the write, so a failed open is reported here as well as a failed
// write.
void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Reads the file, finds its images and writes each as a frame file of its own.
BenchFile Prepare(const std::string& name, const std::string& path, const fs::path& folder) {
  // The bytes stay in memory for the life of the BenchFile, while path is kept for the benchmarks
  // that open the file themselves.
  BenchFile file{name, path, ReadFile(path), {}, {}, 0};
  std::size_t header_length = 0;
  file.images = ImagesOf(file.bytes, header_length);
  for (std::size_t i = 0; i < file.images.size(); ++i) {
    const Image& image = file.images[i];
    // Each frame file is the shared header and global colour table, one image's bytes as they
    // stand, and a trailer. An image without a local table still finds its colours this way.
    Bytes frame(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(header_length));
    frame.insert(frame.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(image.begin),
                 file.bytes.begin() + static_cast<std::ptrdiff_t>(image.end));
    frame.push_back(0x3B);
    const fs::path frame_path = folder / (name + "-" + std::to_string(i) + ".gif");
    WriteFile(frame_path, frame);
    file.frame_paths.push_back(frame_path.string());
    file.pixels += static_cast<double>(image.width) * image.height;
  }
  return file;
}

void SlurpBench(benchmark::State& state, const BenchFile& file) {
  for (auto _ : state) {
    const auto start = Clock::now();
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.path.c_str(), &error);
    if (gif == nullptr) {
      // After SkipWithError the loop must be left at once; the library does not leave it by
      // itself.
      state.SkipWithError(GifErrorString(error));
      break;
    }
    DGifSlurp(gif);
    benchmark::DoNotOptimize(gif->SavedImages);
    DGifCloseFile(gif, &error);
    // The clock is read after the close, so the time covers open, decode and release together.
    state.SetIterationTime(Seconds(Clock::now() - start));
  }
}

void LzwBench(benchmark::State& state, const BenchFile& file) {
  std::size_t largest = 0;
  for (const Image& image : file.images) {
    largest = std::max(largest, static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  }
  // One buffer, sized for the largest image and allocated before timing, serves every decode. With
  // images of 100x50 and 80x80 it holds 6400 bytes, and the first image uses the first 5000 of
  // them.
  Bytes out(largest);
  for (auto _ : state) {
    const auto start = Clock::now();
    for (const Image& image : file.images) {
      const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
      velmora::gif::DecodeImage({image.sub_blocks, image.min_code_size, image.width, image.height, image.interlaced},
                                std::span(out).first(count));
      benchmark::DoNotOptimize(out.data());
    }
    state.SetIterationTime(Seconds(Clock::now() - start));
  }
}

void PicturesBench(benchmark::State& state, const BenchFile& file) {
  // One slot per frame file keeps every picture of an iteration alive until the clock has stopped.
  std::vector<velmora::PictureRef> pictures(file.frame_paths.size());
  for (auto _ : state) {
    const auto start = Clock::now();
    try {
      for (std::size_t i = 0; i < file.frame_paths.size(); ++i) pictures[i] = velmora::LoadPicture(file.frame_paths[i]);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    state.SetIterationTime(Seconds(Clock::now() - start));
    // Releasing the pictures comes after the time is recorded, so it is not counted and the next
    // iteration starts with empty slots.
    for (auto& picture : pictures) picture.reset();
  }
}

velmora::SurfaceSettings SlotTemplate() {
  velmora::SurfaceSettings settings;
  settings.width = 129;
  settings.height = 105;
  settings.visible = false;
  settings.auto_size = true;
  return settings;
}

void FramesBench(benchmark::State& state, const BenchFile& file, const fs::path& folder) {
  namespace M = velmora::Module1;
  // Both callbacks return the same folder, and each holds its own copy of the path.
  const M::FrameFolders folders{[folder] { return folder.string(); }, [folder] { return folder.string(); }};
  std::int32_t frames = 0;
  for (auto _ : state) {
    // The slot array and module state are new in each iteration and built before the clock starts,
    // so no load sees what an earlier one left behind.
    auto slots = std::make_unique<velmora::SurfaceArray>(SlotTemplate());
    M::State module_state;
    // The length is given because the first byte is zero; without it the string would be built
    // empty.
    module_state.FrameSeparator = std::string("\x00\x21\xF9", 3);
    // The character ';' is 0x3B, the same trailer byte Prepare appends to its frame files.
    module_state.GifTrailer = ";";
    const auto start = Clock::now();
    frames = M::LoadGifFrames(file.path, *slots, module_state, folders);
    state.SetIterationTime(Seconds(Clock::now() - start));
    // The slots are destroyed outside the timed span.
    slots.reset();
  }
  state.counters["frames"] = frames;
}

void LoadFileBench(benchmark::State& state, const BenchFile& file) {
  std::int32_t frames = 0;
  for (auto _ : state) {
    // Construction stays outside the timed span, and so do stopping the animation and destroying
    // the control below.
    auto control = std::make_unique<velmora::Kestrix>();
    const auto start = Clock::now();
    try {
      control->LoadFile(file.path, false);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    state.SetIterationTime(Seconds(Clock::now() - start));
    frames = control->FrameCount();
    control->StopAnimate(false, false);
    control.reset();
  }
  state.counters["frames"] = frames;
}

// Keeps the minimum over the repetitions of every benchmark, by name.
class MinimumReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Matches the name given to ComputeStatistics in main; other aggregates are printed by the
      // base class but not stored.
      if (run.aggregate_name == "min") {
        // The adjusted time is in the run's own unit, so dividing by the multiplier brings it back
        // to seconds: 12.5 ms / 1000 = 0.0125. The key is the registered name, such as "lzw/NAME",
        // without the suffixes the library adds for repetitions or manual time.
        minimum_s_[run.run_name.function_name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Get(const std::string& name) const {
    auto it = minimum_s_.find(name);
    // A benchmark with no stored minimum, for example one filtered out on the command line, reads
    // as 0 and shows as 0 in the table.
    return it == minimum_s_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> minimum_s_;  // seconds
};

double Minimum(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

struct Options {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> only;
  double min_time_s = 0.2;
  int repetitions = 5;
};

// Empty parts are dropped, so "a,,b" gives a and b, and an empty text gives no parts.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    // With no further comma, find returns npos and the end of the text is used instead; at then
    // becomes size + 1, which ends the loop.
    const std::size_t comma = std::min(text.find(',', at), text.size());
    if (comma > at) parts.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return parts;
}

// Takes out the options known here and moves the remaining arguments down, so that
// benchmark::Initialize sees only its own flags. On false, argc is unchanged and main stops with
// the usage text.
bool ParseOptions(int& argc, char** argv, Options& options) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // std::stod and std::stoi throw on text that is not a number or is out of range; the handler
    // turns that into a usage error.
    try {
      if (arg.rfind("--file=", 0) == 0) {
        const std::string spec = arg.substr(7);
        const auto equals = spec.find('=');
        // The first '=' splits name from path, so a path may contain more of them: "a=x=y" gives
        // name a and path x=y. An empty name is refused.
        if (equals == std::string::npos || equals == 0) return false;
        options.files.emplace_back(spec.substr(0, equals), spec.substr(equals + 1));
        continue;
      }
      if (arg.rfind("--only=", 0) == 0) {
        // A repeated --only replaces the earlier list.
        options.only = SplitCommas(arg.substr(7));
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
      return false;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  return true;
}

// A folder of its own under the temporary folder, removed at the end.
class ScratchFolder {
 public:
  const fs::path& path() const { return folder_.path(); }

 private:
  velmora::test::TempFolder folder_{"velmora-load-bench"};
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: velmora_load_bench [--file=NAME=PATH...] [--only=NAME,...] [--min-time=S] "
                 "[--repetitions=N]\n";
    return 2;
  }
  // Must follow ParseOptions, which has already removed this program's own options from argv.
  benchmark::Initialize(&argc, argv);
  // Removed when main returns, so the generated files and frame files last through all the runs
  // that read them.
  ScratchFolder scratch;
  const fs::path frame_folder = scratch.path() / "frames";
  // Kept apart from the frame files Prepare writes directly into the scratch folder; only
  // FramesBench is given this one.
  fs::create_directory(frame_folder);

  std::vector<std::pair<std::string, std::string>> sources = options.files;
  // The generated files are used only when no --file was given, and --only picks among them alone.
  if (sources.empty()) {
    for (const auto& entry : velmora::bench::CorpusEntries()) {
      if (entry.role != "table") continue;
      if (!options.only.empty() && std::find(options.only.begin(), options.only.end(), entry.name) == options.only.end()) {
        continue;
      }
      const fs::path path = scratch.path() / (entry.name + ".gif");
      WriteFile(path, velmora::bench::GenerateGif(entry.name));
      sources.emplace_back(entry.name, path.string());
    }
  }
  std::vector<std::unique_ptr<BenchFile>> files;
  for (const auto& [name, path] : sources) files.push_back(std::make_unique<BenchFile>(Prepare(name, path, scratch.path())));

  // Registers one benchmark per kind and file. UseManualTime makes the library take the spans
  // passed to SetIterationTime, which is why the setup and cleanup in the loops stay out of the
  // figures.
  auto add = [&](const std::string& kind, const BenchFile& file, auto function) {
    // The function is copied into the closure but the file is held by reference, so files must
    // outlive RunSpecifiedBenchmarks.
    benchmark::RegisterBenchmark((kind + "/" + file.name).c_str(),
                                 [function, &file](benchmark::State& state) { function(state, file); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(options.min_time_s)
        ->Repetitions(options.repetitions)
        ->ComputeStatistics("min", Minimum)
        ->ReportAggregatesOnly(true)
        ->UseManualTime();
  };
  for (const auto& file : files) {
    add("slurp", *file, SlurpBench);
    add("lzw", *file, LzwBench);
    add("pictures", *file, PicturesBench);
    // FramesBench needs a folder besides the state and file, so this closure supplies it in the
    // two-argument form add expects.
    add("frames", *file, [&frame_folder](benchmark::State& state, const BenchFile& f) { FramesBench(state, f, frame_folder); });
    add("loadfile", *file, LoadFileBench);
  }
  MinimumReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-10s %8s %9s %9s %9s %9s %9s %7s %7s %7s %7s\n", "file", "images", "slurp_ms", "lzw_ms",
              "pict_ms", "frames_ms", "load_ms", "lzw/s", "pict/s", "frm/s", "load/s");
  for (const auto& file : files) {
    const double slurp = reporter.Get("slurp/" + file->name);
    const double lzw = reporter.Get("lzw/" + file->name);
    const double pictures = reporter.Get("pictures/" + file->name);
    const double frames = reporter.Get("frames/" + file->name);
    const double load = reporter.Get("loadfile/" + file->name);
    // Guards the division when slurp has no figure. Otherwise a load of 30 ms over a slurp of 20
    // ms prints as 1.50.
    auto ratio = [slurp](double value) { return slurp > 0 ? value / slurp : 0.0; };
    // The stored minima are in seconds, so 1e3 turns them into the milliseconds the headings name;
    // the ratios need no conversion.
    std::printf("%-10s %8zu %9.3f %9.3f %9.3f %9.3f %9.3f %7.2f %7.2f %7.2f %7.2f\n", file->name.c_str(),
                file->images.size(), slurp * 1e3, lzw * 1e3, pictures * 1e3, frames * 1e3, load * 1e3, ratio(lzw),
                ratio(pictures), ratio(frames), ratio(load));
  }
  return 0;
}
