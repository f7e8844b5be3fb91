// kestrix render: plays a GIF on the manual clock, tick by tick, and writes
// every image the display shows as DIR/0001.png, DIR/0002.png, ... with
// DIR/timeline.tsv telling which frame each one is and when it was shown.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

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
    "  --out DIR            where the images go (made when missing)\n"
    "  --cycles N           cycles to play, 1 to 1000 (default 1)\n"
    "  --background RRGGBB  the colour behind the image (default FFFFFF)\n";

constexpr KnownOption kOptions[] = {{"--out", true}, {"--cycles", true}, {"--background", true}};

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

  std::error_code error;
  std::filesystem::create_directories(out_dir, error);
  if (!std::filesystem::is_directory(out_dir)) {
    throw Failure(out_dir.string() + ": cannot make the output folder" + (error ? " (" + error.message() + ")" : ""));
  }
  const std::filesystem::path timeline_path = out_dir / "timeline.tsv";
  std::ofstream timeline(timeline_path, std::ios::trunc);
  if (!timeline) throw Failure(timeline_path.string() + ": cannot create");
  timeline << "index\tframe\tshown_ms\tdelay_ms\n";

  const bool progress = ::isatty(STDERR_FILENO) != 0;
  std::uint64_t written = 0;
  auto write_shown = [&] {
    while (!shown.empty() && written < wanted) {
      const ShownImage& entry = shown.front();
      ++written;
      WritePng(out_dir / ImageName(written), entry.image);
      timeline << written << '\t' << entry.frame << '\t' << entry.shown_ms << '\t' << entry.delay_ms << '\n';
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
  timeline.flush();
  if (!timeline) throw Failure(timeline_path.string() + ": could not be written");
  if (written < wanted) {
    throw Failure(file + ": the animation stopped after " + std::to_string(written) + " of " + std::to_string(wanted) +
                  " images");
  }
  std::printf("%s: %llu images and timeline.tsv in %s\n", file.c_str(), static_cast<unsigned long long>(written),
              out_dir.string().c_str());
  return kExitOk;
}

}  // namespace kestrix
