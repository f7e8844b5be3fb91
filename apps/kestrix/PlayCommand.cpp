// kestrix play: the control in a window on the real clock, or in the
// terminal when no window can be opened.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Cli.h"
#include "Commands.h"
#include "LoadGif.h"
#include "PlayerKeys.h"
#include "PlayerState.h"
#include "ProgramHost.h"
#include "SdlPlayer.h"
#include "TerminalPlayer.h"
#include "WindowFit.h"
#include "control/Kestrix.h"
#include "platform/EventLoop.h"

namespace kestrix {
namespace {

// Plays one GIF on the real clock, in a window if one opens and otherwise in the terminal. RunPlay
// checks the options first, then sets up the control, wraps it in a PlayerState and loads the
// file, which starts playback. The same PlayerState is handed to PlayInWindow and, if that yields
// no result, to PlayInTerminal, so both players work on one control that is already loaded.
constexpr std::string_view kHelp =
    "usage: kestrix play FILE [--scale N|fit] [--background RRGGBB] [--browser-timing] [--loops]\n"
    "\n"
    "Plays FILE in a window sized to the control's extent, on the real clock,\n"
    "presenting at most once per display refresh.\n"
    "A mouse button released over the picture prints 'MouseUp BUTTON SHIFT X Y'.\n"
    "When no window can be opened (no display), says so in one line and plays\n"
    "in the terminal, two pixels to a character cell, in 24-bit colour where\n"
    "COLORTERM or TERM says the terminal takes it, else in 256 colours. There,\n"
    "keys come from standard input; input that is not a terminal is read for\n"
    "the same keys, and when it ends one more cycle is shown and the player exits.\n"
    "\n"
    "  --scale N|fit        window pixels per image pixel, a number from 1/64 to 16\n"
    "                       (0.5 halves the image), or 'fit' (the default): the\n"
    "                       largest of 1 to 4 that keeps the window within 640 x 480,\n"
    "                       smaller than 1 for an image larger than the usable screen;\n"
    "                       no scale makes a window larger than the usable screen\n"
    "  --background RRGGBB  the colour behind the image (default FFFFFF)\n"
    "  --browser-timing     show delays of 10 ms or less at 100 ms, as browsers do\n"
    "  --loops              play as many cycles as the file's loop count asks,\n"
    "                       then stay on the last frame (default: loop forever)\n"
    "\n";

constexpr KnownOption kOptions[] = {
    {"--scale", true}, {"--background", true}, {"--browser-timing", false}, {"--loops", false}};

}  // namespace

int RunPlay(CommandArgs args) {
  const ParsedArgs parsed = ParseArgs(args, kOptions);
  if (parsed.help) {
    // A string_view need not end in a null character, so the length is passed as the precision,
    // which printf expects as an int.
    std::printf("%.*s%.*s\n", static_cast<int>(kHelp.size()), kHelp.data(), static_cast<int>(kPlayerKeysHelp.size()),
                kPlayerKeysHelp.data());
    return kExitOk;
  }
  RequirePositional(parsed, 1, 1, "FILE");
  const std::string& file = parsed.positional.front();
  std::optional<double> scale;
  // Option values are converted before the control exists, so bad usage is thrown before any file
  // is loaded or window opened.
  if (auto value = parsed.Value("--scale")) scale = ParseScale(*value);
  std::optional<velmora::Color> background;
  if (auto value = parsed.Value("--background")) background = ParseRgbHex(*value);

  velmora::EventLoop& loop = velmora::EventLoop::ForThisThread();
  // The host, the control and the player state are declared in order of dependence; destruction
  // runs in reverse, so none outlives what it refers to.
  ProgramHost host;
  velmora::Kestrix control(&host);
  // The colour shows at once, on the display's default extent: the player
  // only starts watching with the load.
  if (background) control.BackColor(*background);
  // Timing and loop handling are set before the load because the load starts playback, and the
  // first frame should already follow them.
  control.BrowserTiming(parsed.Has("--browser-timing"));
  control.HonourLoopCount(parsed.Has("--loops"));
  // Built before the load so that it is in place when playback starts; the `false` below is
  // do_not_start.
  PlayerState state(control, host, loop);
  LoadOrFail(control, file, false);

  WindowOptions window;
  window.scale = scale;
  window.title = "kestrix - " + std::filesystem::path(file).filename().string();
  std::string why_not;
  // An empty optional means no window could be used and why_not may hold the reason. A returned
  // number, zero or not, is the exit code and ends the command without trying the terminal.
  if (const std::optional<int> result = PlayInWindow(state, window, why_not)) return *result;

  // The notice goes to standard error, which keeps it out of redirected standard output.
  std::fprintf(stderr, "kestrix: no display could be opened (%s); playing in the terminal\n",
               why_not.empty() ? "no reason given" : why_not.c_str());
  return PlayInTerminal(state);
}

}  // namespace kestrix
