// kestrix render: plays a GIF on the manual clock, tick by tick, and writes
// every image the display shows as DIR/0001.png, DIR/0002.png, ... with
// DIR/timeline.tsv telling which frame each one is and when it was shown.
// Each image is written under a hidden temporary name and renamed when
// whole, and its timeline line is written and flushed after it, so a render
// stopped at any moment leaves only whole images and a timeline naming them.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "FrameImage.h"
#include "LoadGif.h"
#include "PngWriter.h"
#include "ProgramHost.h"
#include "control/Kestrix.h"
#include "platform/EventLoop.h"

namespace kestrix {
namespace {

constexpr std::string_view kHelp =
    "usage: kestrix render FILE --out DIR [--cycles N] [--background RRGGBB]\n"
    "\n"
    "Plays FILE on a manual clock, tick by tick, through N cycles, and writes\n"
    "every image the display shows, one PNG per refresh, as DIR/0001.png,\n"
    "DIR/0002.png, ... at the display's size, with DIR/timeline.tsv: a header\n"
    "line, then per image its index, the frame shown, shown_ms (clock time\n"
    "since the load) and that frame's delay_ms. A one-frame GIF shows once.\n"
    "\n"
    "  --out DIR            where the images go (made when missing); a folder\n"
    "                       that holds an earlier render is refused\n"
    "  --overwrite          remove an earlier render's images and timeline first\n"
    "  --cycles N           cycles to play, 1 to 1000 (default 1)\n"
    "  --background RRGGBB  the colour behind the image (default FFFFFF)\n";

constexpr KnownOption kOptions[] = {
    {"--out", true}, {"--overwrite", false}, {"--cycles", true}, {"--background", true}};
constexpr std::string_view kTimelineName = "timeline.tsv";
constexpr std::string_view kPartSuffix = ".part";

struct ShownImage {
  FrameImage image;
  std::int32_t frame = 0;
  std::int64_t shown_ms = 0;
  std::int32_t delay_ms = 0;
};

std::string ImageName(std::uint64_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "%04llu.png", static_cast<unsigned long long>(index));
  return name;
}

bool IsImageName(std::string_view name) {
  constexpr std::string_view kPng = ".png";
  if (name.size() < 4 + kPng.size() || name.substr(name.size() - kPng.size()) != kPng) return false;
  const std::string_view digits = name.substr(0, name.size() - kPng.size());
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// What a render leaves in its folder: images, the timeline, and the
// temporaries of an image that was being written when a render was stopped.
bool IsRenderOutput(std::string_view name) {
  if (name == kTimelineName) return true;
  if (IsImageName(name)) return true;
  if (name.size() > 1 + kPartSuffix.size() && name.front() == '.' &&
      name.substr(name.size() - kPartSuffix.size()) == kPartSuffix) {
    return IsImageName(name.substr(1, name.size() - 1 - kPartSuffix.size()));
  }
  return false;
}

// Makes the output folder; refuses one that holds an earlier render unless
// `overwrite`, which removes that render's files first.
void PrepareOutputFolder(const std::filesystem::path& out_dir, bool overwrite) {
  std::error_code error;
  std::filesystem::create_directories(out_dir, error);
  if (!std::filesystem::is_directory(out_dir)) {
    throw Failure(out_dir.string() + ": cannot make the output folder" + (error ? " (" + error.message() + ")" : ""));
  }
  std::vector<std::filesystem::path> earlier;
  for (auto it = std::filesystem::directory_iterator(out_dir, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (IsRenderOutput(it->path().filename().string())) earlier.push_back(it->path());
  }
  if (error) throw Failure(out_dir.string() + ": cannot read the output folder (" + error.message() + ")");
  if (earlier.empty()) return;
  if (!overwrite) {
    throw Failure(out_dir.string() + ": holds the images of an earlier render; give --overwrite to replace them");
  }
  // The timeline first: stopped part way, the folder holds no line whose
  // image is gone.
  std::stable_partition(earlier.begin(), earlier.end(),
                        [](const std::filesystem::path& path) { return path.filename() == kTimelineName; });
  for (const std::filesystem::path& path : earlier) {
    if (!std::filesystem::remove(path, error) && error) {
      throw Failure(path.string() + ": cannot remove (" + error.message() + ")");
    }
  }
}

// An image under its final name only when written whole.
void WriteImage(const std::filesystem::path& out_dir, std::uint64_t index, const FrameImage& image) {
  const std::string name = ImageName(index);
  const std::filesystem::path final_path = out_dir / name;
  const std::filesystem::path part_path = out_dir / ("." + name + std::string(kPartSuffix));
  try {
    WritePng(part_path, image);  // removes what it wrote when it fails
  } catch (const Failure& failure) {
    // Told by the name the user asked for.
    std::string what = failure.what();
    if (what.rfind(part_path.string(), 0) == 0) what = final_path.string() + what.substr(part_path.string().size());
    throw Failure(what);
  }
  if (::rename(part_path.c_str(), final_path.c_str()) != 0) {
    const int error_number = errno;
    std::error_code ignored;
    std::filesystem::remove(part_path, ignored);
    throw Failure(final_path.string() + ": cannot be put in place (" + std::strerror(error_number) + ")");
  }
}

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The timeline, one line a shown image, each flushed as it is written.
class Timeline {
 public:
  explicit Timeline(std::filesystem::path path) : path_(std::move(path)), file_(std::fopen(path_.c_str(), "w")) {
    if (!file_) Fail("cannot create");
    Line("index\tframe\tshown_ms\tdelay_ms\n");
  }

  void Add(std::uint64_t index, std::int32_t frame, std::int64_t shown_ms, std::int32_t delay_ms) {
    Line(std::to_string(index) + '\t' + std::to_string(frame) + '\t' + std::to_string(shown_ms) + '\t' +
         std::to_string(delay_ms) + '\n');
  }

  void Close() {
    if (std::fclose(file_.release()) != 0) Fail("could not be written");
  }

 private:
  void Line(const std::string& text) {
    if (std::fputs(text.c_str(), file_.get()) < 0 || std::fflush(file_.get()) != 0) Fail("could not be written");
  }

  [[noreturn]] void Fail(const char* what) const {
    const int error_number = errno;
    throw Failure(path_.string() + ": " + what + (error_number ? " (" + std::string(std::strerror(error_number)) + ")" : ""));
  }

  std::filesystem::path path_;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

}  // namespace

int RunRender(CommandArgs args) {
  const ParsedArgs parsed = ParseArgs(args, kOptions);
  if (parsed.help) {
    PrintHelp(kHelp);
    return kExitOk;
  }
  RequirePositional(parsed, 1, 1, "FILE");
  const std::string& file = parsed.positional.front();
  const auto out_value = parsed.Value("--out");
  if (!out_value || out_value->empty()) throw UsageError("missing --out DIR");
  const std::filesystem::path out_dir(*out_value);
  const bool overwrite = parsed.Has("--overwrite");
  int cycles = 1;
  if (auto value = parsed.Value("--cycles")) cycles = ParseIntInRange(*value, 1, 1000, "--cycles");
  std::optional<velmora::Color> background;
  if (auto value = parsed.Value("--background")) background = ParseRgbHex(*value);

  velmora::EventLoop& loop = velmora::EventLoop::ForThisThread();
  loop.UseManualClock();
  // Presents are queued and written between ticks: nothing that can fail
  // runs inside the control's Refresh.
  std::deque<ShownImage> shown;
  ProgramHost host;
  velmora::Kestrix control(&host);
  // Set before the sink: the new colour shows at once, and only the
  // animation's images count.
  if (background) control.BackColor(*background);
  const std::int64_t load_ms = loop.NowMs();
  host.OnPresent([&](const velmora::DisplayView& display, const velmora::DisplayArea&) {
    ShownImage entry;
    entry.image = CopyOf(display);
    entry.frame = control.CurrentFrameNumber();
    entry.shown_ms = loop.NowMs() - load_ms;
    try {
      entry.delay_ms = control.Frame(entry.frame).delay_ms;
    } catch (const velmora::Error&) {
      entry.delay_ms = 0;
    }
    shown.push_back(std::move(entry));
  });
  LoadOrFail(control, file, false);

  const std::uint64_t wanted =
      control.FrameCount() == 1 ? 1 : static_cast<std::uint64_t>(cycles) * static_cast<std::uint64_t>(control.FrameCount());

  PrepareOutputFolder(out_dir, overwrite);
  Timeline timeline(out_dir / kTimelineName);

  const bool progress = ::isatty(STDERR_FILENO) != 0;
  std::uint64_t written = 0;
  auto write_shown = [&] {
    while (!shown.empty() && written < wanted) {
      const ShownImage& entry = shown.front();
      WriteImage(out_dir, written + 1, entry.image);
      ++written;
      timeline.Add(written, entry.frame, entry.shown_ms, entry.delay_ms);
      shown.pop_front();
      if (progress) {
        std::fprintf(stderr, "\rrender: %llu/%llu images", static_cast<unsigned long long>(written),
                     static_cast<unsigned long long>(wanted));
      }
    }
  };

  write_shown();
  while (written < wanted && loop.AdvanceToNextTick()) write_shown();
  if (progress) std::fputc('\n', stderr);
  timeline.Close();
  if (written < wanted) {
    // A frame step that failed on the timer had no caller to tell; the same
    // step run as a host call says why.
    std::string why;
    try {
      control.NextFrame();
    } catch (const velmora::Error& error) {
      why = ": error " + std::to_string(error.number()) + ": " + error.text();
    }
    throw Failure(file + ": the animation stopped after " + std::to_string(written) + " of " + std::to_string(wanted) +
                  " images" + why);
  }
  std::printf("%s: %llu images and timeline.tsv in %s\n", file.c_str(), static_cast<unsigned long long>(written),
              out_dir.string().c_str());
  return kExitOk;
}

}  // namespace kestrix
