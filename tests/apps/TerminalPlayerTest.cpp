// kestrix play where no display can be opened: one line says so, and the
// animation plays in the terminal in 24-bit colour, two pixels a cell.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/apps/ProgramRun.h"
#include "tests/apps/ReferencePlayback.h"
#include "tests/apps/TerminalDecode.h"

namespace velmora::test {
namespace {

// No X or Wayland display, and SDL held to X11 so no other video driver
// (a console's KMS) can open a screen on the machine running the tests. The
// terminal takes 24-bit colour unless a test says otherwise.
ProcessOptions WithoutDisplay(std::optional<std::string> input = std::nullopt) {
  ProcessOptions options;
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.set_env = {{"SDL_VIDEODRIVER", "x11"}, {"COLORTERM", "truecolor"}};
  options.stdin_text = std::move(input);
  options.timeout = std::chrono::seconds(60);
  return options;
}

// The image a half-block picture stands for.
RgbImage PictureOf(const HalfBlockRows& rows, int height) {
  RgbImage image;
  image.width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(height), 0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t x = 0; x < rows[r].size() && static_cast<int>(x) < image.width; ++x) {
      const int upper_y = static_cast<int>(2 * r);
      if (upper_y < height) image.pixels[static_cast<std::size_t>(upper_y * image.width) + x] = rows[r][x].upper;
      if (upper_y + 1 < height && rows[r][x].lower) {
        image.pixels[static_cast<std::size_t>((upper_y + 1) * image.width) + x] = *rows[r][x].lower;
      }
    }
  }
  return image;
}

std::string StatusLine(const std::string& picture) {
  const std::size_t at = picture.rfind("frame ");
  return at == std::string::npos ? std::string() : picture.substr(at, picture.find('\n', at) - at);
}

TEST(TerminalPlayer, SaysSoInOneLineAndPlaysOneCycleWhenInputEnds) {
  TempFolder folder("kestrix-terminal");
  const std::string gif = folder.Write("four.gif", FourFrameGif()).string();
  const ProcessResult result = RunKestrix({"play", gif}, WithoutDisplay());
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> err_lines = Lines(result.err);
  ASSERT_EQ(err_lines.size(), 1u) << result.err;
  EXPECT_NE(err_lines[0].find("no display"), std::string::npos) << result.err;
  EXPECT_NE(err_lines[0].find("playing in the terminal"), std::string::npos) << result.err;

  // The blank display before the first tick, then each frame once.
  const std::vector<std::string> pictures = SplitRedraws(result.out);
  const std::vector<PresentedImage> expected = PlayInProcess(gif, 4);
  ASSERT_EQ(pictures.size(), 5u) << result.out;
  EXPECT_EQ(StatusLine(pictures[0]), "frame 0/4  playing");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const HalfBlockRows rows = DecodeHalfBlockRows(pictures[i + 1]);
    ASSERT_EQ(rows.size(), 5u);  // 10 pixel rows
    EXPECT_TRUE(PictureOf(rows, 10) == expected[i].image);
    EXPECT_TRUE(StatusLine(pictures[i + 1]).starts_with("frame " + std::to_string(i + 1) + "/4")) << pictures[i + 1];
  }
}

TEST(TerminalPlayer, QOnStandardInputQuitsAtOnce) {
  TempFolder folder("kestrix-terminal");
  // Two frames of 30 s each: a player that missed the q would run on.
  const std::string gif = folder
                              .Write("slow.gif", GifBuilder(2, 2)
                                                     .GlobalPalette({{0, 0, 0}, {255, 255, 255}})
                                                     .Netscape()
                                                     .Gce({.delay_cs = 3000})
                                                     .Image({.width = 2, .height = 2, .indices = {0, 1, 1, 0}})
                                                     .Gce({.delay_cs = 3000})
                                                     .Image({.width = 2, .height = 2, .indices = {1, 0, 0, 1}})
                                                     .Trailer()
                                                     .Bytes())
                              .string();
  ProcessOptions options = WithoutDisplay("q");
  options.timeout = std::chrono::seconds(20);
  const ProcessResult result = RunKestrix({"play", gif}, options);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.find("frame 2/2"), std::string::npos) << result.out;
}

TEST(TerminalPlayer, KeysOnStandardInputSteerTheControl) {
  TempFolder folder("kestrix-terminal");
  const std::string gif = folder.Write("four.gif", FourFrameGif()).string();
  // Home stops the running animation on frame 1 at once (whether or not its
  // first tick came yet); n twice then shows frames 2 and 3 by hand. The
  // input ends with the animation stopped, so the player ends there. (Keys
  // read together are drawn once, with what they left on the display.)
  const ProcessResult result = RunKestrix({"play", gif}, WithoutDisplay("\x1b[Hnn"));
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> pictures = SplitRedraws(result.out);
  ASSERT_GE(pictures.size(), 2u) << result.out;
  EXPECT_EQ(StatusLine(pictures.back()), "frame 3/4  stopped");
  EXPECT_TRUE(PictureOf(DecodeHalfBlockRows(pictures.back()), 10) == PlayInProcess(gif, 3).at(2).image);
}

TEST(TerminalPlayer, ShowsTheBackgroundColourBehindTheImage) {
  TempFolder folder("kestrix-terminal");
  const std::string gif = folder.Write("holes.gif", CentrePixelGif()).string();
  const ProcessResult result = RunKestrix({"play", gif, "--background", "102030"}, WithoutDisplay());
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // A one-frame animation is stopped from the start: one picture, and the
  // player ends with its input.
  const std::vector<std::string> pictures = SplitRedraws(result.out);
  ASSERT_EQ(pictures.size(), 1u) << result.out;
  const RgbImage shown = PictureOf(DecodeHalfBlockRows(pictures[0]), 3);
  ASSERT_EQ(shown.width, 3);
  EXPECT_EQ(shown.At(0, 0), velmora::Rgb(0x10, 0x20, 0x30));
  EXPECT_EQ(shown.At(1, 1), velmora::Rgb(200, 100, 50));
  EXPECT_EQ(shown.At(2, 2), velmora::Rgb(0x10, 0x20, 0x30));
  EXPECT_EQ(StatusLine(pictures[0]), "frame 1/1  stopped");
}

// Without COLORTERM the player sends the 256-colour palette's codes, unless
// TERM names a direct-colour terminal.
TEST(TerminalPlayer, FallsBackTo256ColoursUnlessTheTerminalTakes24Bit) {
  TempFolder folder("kestrix-terminal");
  const std::string gif = folder.Write("four.gif", FourFrameGif()).string();
  struct Case {
    std::string term;
    std::string sent;
    std::string not_sent;
  };
  for (const Case& c : {Case{"xterm-256color", "\x1b[38;5;", "\x1b[38;2;"},
                        Case{"xterm-direct", "\x1b[38;2;", "\x1b[38;5;"}}) {
    SCOPED_TRACE(c.term);
    ProcessOptions options = WithoutDisplay();
    options.set_env = {{"SDL_VIDEODRIVER", "x11"}, {"TERM", c.term}};
    options.unset_env.push_back("COLORTERM");
    const ProcessResult result = RunKestrix({"play", gif}, options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find(c.sent), std::string::npos);
    EXPECT_EQ(result.out.find(c.not_sent), std::string::npos);
    // Every frame still shows, each cell in the palette entry nearest its pixels.
    const std::vector<std::string> pictures = SplitRedraws(result.out);
    EXPECT_EQ(pictures.size(), 5u);
    EXPECT_EQ(DecodeHalfBlockRows(pictures.back()).size(), 5u);
  }
}

// Runs `kestrix play` on a pseudo-terminal of the given size until `wanted`
// shows or 20 s pass, then quits it with q; returns everything it wrote.
std::string PlayOnTerminal(const std::string& gif, int columns, int rows, std::string_view wanted) {
  int master = -1;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return {};
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("COLORTERM", "truecolor", 1);
    ::execl(KESTRIX_PROGRAM, KESTRIX_PROGRAM, "play", gif.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (output.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd input{master, POLLIN, 0};
    if (::poll(&input, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  (void)::write(master, "q", 1);
  char buffer[4096];
  while (true) {
    pollfd input{master, POLLIN, 0};
    if (::poll(&input, 1, 2000) <= 0) break;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::waitpid(pid, nullptr, 0);
  ::close(master);
  return output;
}

// The visible width of one line of the player's output: escape sequences
// take no room, a half block takes one column.
std::size_t VisibleColumns(std::string_view line) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == '\x1b') {
      std::size_t end = at + 1;
      if (end < line.size() && line[end] == '[') ++end;
      while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) ++end;
      at = end + 1;
    } else if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80 || line[at] == '\r') {
      ++at;  // a continuation byte, or the return before a redraw
    } else {
      ++columns;
      ++at;
    }
  }
  return columns;
}

// On small terminals nothing wraps: every line fits the width, and the
// drawing (picture and status) fits the height with a line to spare.
TEST(TerminalPlayer, AtSmallSizesTheDrawingFitsTheTerminal) {
  TempFolder folder("kestrix-terminal");
  const std::string gif = folder.Write("four.gif", FourFrameGif()).string();
  struct Case {
    int columns, rows;
    bool status;
  };
  for (const Case& c : {Case{20, 6, true}, Case{8, 3, true}, Case{30, 2, false}}) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    // Until the first redraw in place (a cursor-up), so frame 1 has shown.
    const std::string all = PlayOnTerminal(gif, c.columns, c.rows, "A\r");
    // The drawing starts where the cursor is hidden; the one-line notice
    // before it is ordinary text that the terminal may wrap.
    const std::size_t start = all.find("\x1b[?25l");
    ASSERT_NE(start, std::string::npos) << all;
    const std::string output = all.substr(start);
    for (const std::string& line : Lines(output)) {
      EXPECT_LT(VisibleColumns(line), static_cast<std::size_t>(c.columns)) << line;
    }
    EXPECT_EQ(output.find("frame ") != std::string::npos, c.status) << output;
    const std::vector<std::string> pictures = SplitRedraws(output);
    EXPECT_GE(pictures.size(), 2u);
    for (const std::string& picture : pictures) {
      int drawn_lines = 0;
      for (const std::string& line : Lines(picture)) drawn_lines += VisibleColumns(line) > 0 ? 1 : 0;
      EXPECT_LE(drawn_lines, c.rows - 1) << picture;
    }
  }
}

// Runs the player on a pseudo-terminal, as a person at a terminal would.
TEST(TerminalPlayer, OnATerminalReadsSingleKeysAndRestoresTheTerminal) {
  TempFolder folder("kestrix-terminal");
  const std::string gif = folder.Write("four.gif", FourFrameGif()).string();
  int master = -1;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::execl(KESTRIX_PROGRAM, KESTRIX_PROGRAM, "play", gif.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Reads what the player writes until `wanted` shows up (or 20 s pass).
  std::string output;
  auto read_until = [&](std::string_view wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd input{master, POLLIN, 0};
      if (::poll(&input, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      output.append(buffer, static_cast<std::size_t>(n));
    }
    return output.find(wanted) != std::string::npos;
  };

  ASSERT_TRUE(read_until("(space n f s Home q)")) << output;
  termios playing{};
  ASSERT_EQ(::tcgetattr(master, &playing), 0);
  EXPECT_EQ(playing.c_lflag & (ICANON | ECHO), 0u) << "keys are read one by one, unechoed";

  // Home stops on frame 1; a lone n then shows frame 2 without a line end.
  ASSERT_EQ(::write(master, "\x1b[H", 3), 3);
  EXPECT_TRUE(read_until("frame 1/4  stopped")) << output;
  ASSERT_EQ(::write(master, "n", 1), 1);
  EXPECT_TRUE(read_until("frame 2/4  stopped")) << output;
  ASSERT_EQ(::write(master, "q", 1), 1);
  read_until("\x1b[?25h");

  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(output.find("\x1b[?25h"), std::string::npos) << "the cursor is shown again";
  termios after{};
  ASSERT_EQ(::tcgetattr(master, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << "the modes it found are back";
  ::close(master);
}

}  // namespace
}  // namespace velmora::test
