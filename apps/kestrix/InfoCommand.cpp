// kestrix info: what the control holds after loading a file: the logical
// screen, the frame count and each frame slot's delay, disposal and place.
#include <cmath>
#include <cstdio>
#include <string>

#include "Cli.h"
#include "Commands.h"
#include "LoadGif.h"
#include "ProgramHost.h"
#include "control/Kestrix.h"

namespace kestrix {
namespace {

// Loads one GIF without starting it and prints what the control then holds, as an aligned report
// or as tab-separated rows. RunInfo parses the arguments, loads through LoadOrFail and reads the
// frames in order. A failed load throws before any of the report is printed, so standard output
// never holds half a result for that reason.
constexpr std::string_view kHelp =
    "usage: kestrix info FILE [--tsv]\n"
    "\n"
    "Loads FILE into a control (without starting it) and prints the logical\n"
    "screen size, the frame count and, per frame, its delay, disposal method,\n"
    "left, top, width and height in pixels.\n"
    "\n"
    "  --tsv   only a header line 'frame delay_ms disposal left top width height'\n"
    "          (tab-separated) and one row per frame\n";

constexpr KnownOption kOptions[] = {{"--tsv", false}};

std::string_view DisposalName(int disposal) {
  switch (disposal) {
    case 0: return "none given";
    case 1: return "leave in place";
    case 2: return "restore to background";
    case 3: return "restore to previous";
    default: return "no defined meaning";
  }
}

// Slot positions and sizes are floating point; they hold whole pixels.
std::string Number(double value) {
  // Whole values avoid %g, which would print 1234567 as 1.23457e+06. The bound keeps the cast
  // within long long; infinity fails it, NaN fails the comparison, and both fall through to %g.
  if (std::nearbyint(value) == value && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

int RunInfo(CommandArgs args) {
  const ParsedArgs parsed = ParseArgs(args, kOptions);
  // Help is answered before FILE is required, so "--help" works alone.
  if (parsed.help) {
    PrintHelp(kHelp);
    return kExitOk;
  }
  RequirePositional(parsed, 1, 1, "FILE");
  const std::string& file = parsed.positional.front();

  // Declared before the control that holds its address, so it is destroyed after it.
  ProgramHost host;
  velmora::Kestrix control(&host);
  LoadOrFail(control, file, true);

  const bool tsv = parsed.Has("--tsv");
  if (tsv) {
    std::printf("frame\tdelay_ms\tdisposal\tleft\ttop\twidth\theight\n");
  } else {
    std::printf("file            %s\n", file.c_str());
    std::printf("logical screen  %d x %d pixels\n", control.LogicalWidth(), control.LogicalHeight());
    std::printf("frames          %d\n\n", control.FrameCount());
    std::printf("%5s %8s  %-25s %6s %6s %6s %6s\n", "frame", "delay_ms", "disposal", "left", "top", "width", "height");
  }
  // Frame numbers start at 1, and the last one equals the count.
  for (std::int32_t n = 1; n <= control.FrameCount(); ++n) {
    const velmora::Kestrix::FrameInfo frame = control.Frame(n);
    if (tsv) {
      std::printf("%d\t%d\t%d\t%s\t%s\t%s\t%s\n", n, frame.delay_ms, frame.disposal, Number(frame.left).c_str(),
                  Number(frame.top).c_str(), Number(frame.width).c_str(), Number(frame.height).c_str());
    } else {
      // Number and meaning share one column: disposal 2 reads "2 restore to background", 23
      // characters in a field of 25.
      const std::string disposal = std::to_string(frame.disposal) + " " + std::string(DisposalName(frame.disposal));
      std::printf("%5d %8d  %-25s %6s %6s %6s %6s\n", n, frame.delay_ms, disposal.c_str(), Number(frame.left).c_str(),
                  Number(frame.top).c_str(), Number(frame.width).c_str(), Number(frame.height).c_str());
    }
  }
  return kExitOk;
}

}  // namespace kestrix
