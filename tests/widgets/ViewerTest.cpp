// The example viewers (Qt, GTK) as a user runs them, on a virtual X display:
// a still window shows exactly what `kestrix render` writes for that frame,
// real pointer clicks print the control's MouseUp lines, a playing window
// shows its frames in order at their delays, and a stopped one uses no CPU.
// Every case runs for each viewer that was built.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/PngRead.h"
#include "tests/apps/Process.h"
#include "tests/support/GifBuilder.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/widgets/WindowPixels.h"

namespace velmora::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr const char* kXdotool = "/usr/bin/xdotool";

struct ViewerProgram {
  const char* toolkit;
  const char* path;
  friend void PrintTo(const ViewerProgram& viewer, std::ostream* out) { *out << viewer.toolkit; }
};

// The environment of a viewer: its own X display, the toolkits on X11 with
// software drawing. Under the sanitizers, two checks are off for the viewer
// only: Xlib's keymap code (libxkbcommon-x11) strndup()s a name that is not
// terminated within its length, which the strict string check reports, and
// the toolkits keep caches until exit that no leak suppression can name.
// Memory errors in the widgets are still caught.
ProcessOptions ViewerEnvironment(const std::string& display) {
  ProcessOptions options;
  options.set_env = {{"DISPLAY", display}, {"GDK_BACKEND", "x11"}, {"QT_QPA_PLATFORM", "xcb"},
                     {"GSK_RENDERER", "cairo"}, {"NO_AT_BRIDGE", "1"}, {"GTK_A11Y", "none"}};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    options.set_env.emplace_back("ASAN_OPTIONS", std::string(asan) + ":strict_string_checks=0:detect_leaks=0");
  }
  options.unset_env = {"WAYLAND_DISPLAY"};
  return options;
}

const std::vector<ViewerProgram>& Viewers() {
  static const std::vector<ViewerProgram> viewers = {
#ifdef VELMORA_QT_VIEWER
      {"qt", VELMORA_QT_VIEWER},
#endif
#ifdef VELMORA_GTK_VIEWER
      {"gtk", VELMORA_GTK_VIEWER},
#endif
  };
  return viewers;
}

// Solid frames in turn red, green, blue, 40 x 30, with these delays.
Bytes SolidFrames(const std::vector<int>& delays_cs) {
  GifBuilder gif(40, 30);
  gif.GlobalPalette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}).Netscape();
  for (std::size_t n = 0; n < delays_cs.size(); ++n) {
    gif.Gce({.delay_cs = delays_cs[n]})
        .Image({.width = 40, .height = 30, .indices = Fill(40 * 30, static_cast<std::uint8_t>(n % 3))});
  }
  return gif.Trailer().Bytes();
}

std::uint32_t Rgb24(int r, int g, int b) { return (static_cast<std::uint32_t>(r) << 16) | (g << 8) | b; }

class ViewerTest : public ::testing::TestWithParam<ViewerProgram> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kXvfb) || !std::filesystem::exists(kImport) ||
        !std::filesystem::exists(kXdotool)) {
      GTEST_SKIP() << "needs Xvfb, ImageMagick's import and xdotool (Debian xvfb, imagemagick, xdotool)";
    }
    ASSERT_TRUE(display.name().has_value()) << "Xvfb did not start";
    options = ViewerEnvironment(*display.name());
  }

  std::unique_ptr<BackgroundProcess> Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {GetParam().path};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<BackgroundProcess>(argv, options, folder / "viewer.out", folder / "viewer.err");
  }

  std::string Run(const std::vector<std::string>& argv) { return RunProcess(argv, options).out; }

  // The viewer's window, found by its title once it is mapped.
  std::string WindowTitled(const std::string& title, BackgroundProcess& viewer) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(20);
    while (viewer.Running() && steady_clock::now() < deadline) {
      const std::string found = Run({kXdotool, "search", "--onlyvisible", "--name", "^" + title + "$"});
      if (!found.empty()) return found.substr(0, found.find('\n'));
      std::this_thread::sleep_for(milliseconds(50));
    }
    return {};
  }

  std::optional<RgbImage> Screenshot(const std::string& window) {
    const auto shot = folder / "shot.png";
    std::filesystem::remove(shot);
    if (RunProcess({kImport, "-display", *display.name(), "-window", window, shot.string()}, options).exit_code != 0) {
      return std::nullopt;
    }
    return ReadPng(shot);
  }

  // The colour of one window pixel, read straight from the X server (fast
  // enough to watch frames change).
  std::optional<std::uint32_t> PixelAt(const std::string& window, int x, int y) {
    if (!pixels_) pixels_ = std::make_unique<WindowPixels>(*display.name());
    return pixels_->At(std::stoul(window), x, y);
  }

  std::string Output() {
    std::ifstream in(folder / "viewer.out");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string Errors() {
    std::ifstream in(folder / "viewer.err");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  VirtualDisplay display{320, 240};
  TempFolder folder{"velmora-viewer"};
  ProcessOptions options;
  std::unique_ptr<WindowPixels> pixels_;
};

// Frames N of real GIFs, each compared with kestrix render's image of it.
TEST_P(ViewerTest, AStillWindowIsTheRenderedFramePixelForPixel) {
  struct Case {
    std::filesystem::path file;
    int frame;
  };
  std::vector<Case> cases;
  const std::filesystem::path corpus = std::filesystem::path(VELMORA_SHARED_DIR) / "corpus/public";
  if (std::filesystem::exists(corpus)) {
    cases = {{corpus / "debian-gtk-3-examples/floppybuddy.gif", 4},
             {corpus / "debian-qtbase5-examples/movie-animation.gif", 12},
             {corpus / "gif-test-suite-pygif/dispose-restore-previous.gif", 5}};
  } else {
    std::cout << "../shared is absent: the examples stand in for the corpus\n";
    const std::filesystem::path examples = std::filesystem::path(VELMORA_SOURCE_DIR) / "examples";
    cases = {{examples / "disposal.gif", 3}, {examples / "previous.gif", 3}, {examples / "transparency.gif", 2}};
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string() + " frame " + std::to_string(c.frame));
    // The image kestrix render wrote for the frame's first showing.
    const auto out = folder / ("render-" + c.file.stem().string());
    ASSERT_EQ(RunProcess({VELMORA_KESTRIX, "render", c.file.string(), "--out", out.string()}).exit_code, 0);
    std::ifstream timeline(out / "timeline.tsv");
    std::string line;
    std::getline(timeline, line);
    int index = 0;
    while (std::getline(timeline, line)) {
      std::istringstream fields(line);
      int image = 0, frame = 0;
      fields >> image >> frame;
      if (frame == c.frame) {
        index = image;
        break;
      }
    }
    ASSERT_GT(index, 0) << "the render never showed the frame";
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", index);
    const std::optional<RgbImage> expected = ReadPng(out / name);
    ASSERT_TRUE(expected.has_value());

    auto viewer = Start({c.file.string(), "--still", std::to_string(c.frame)});
    const std::string window = WindowTitled(c.file.filename().string(), *viewer);
    ASSERT_FALSE(window.empty()) << "no window titled " << c.file.filename() << "; " << Errors();
    std::optional<RgbImage> shot;
    int differing = -1;
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    while (differing != 0 && steady_clock::now() < deadline) {
      shot = Screenshot(window);
      if (!shot || shot->width != expected->width || shot->height != expected->height) continue;
      differing = 0;
      for (int y = 0; y < shot->height; ++y) {
        for (int x = 0; x < shot->width; ++x) differing += shot->At(x, y) == expected->At(x, y) ? 0 : 1;
      }
    }
    ASSERT_TRUE(shot.has_value()) << "no screenshot of window " << window;
    EXPECT_EQ(shot->width, expected->width);
    EXPECT_EQ(shot->height, expected->height);
    EXPECT_EQ(differing, 0) << "pixels that differ from the render";
    EXPECT_EQ(viewer->Stop(), 0);
  }
}

TEST_P(ViewerTest, RealClicksPrintTheMouseUpLinesAndQQuits) {
  const auto file = folder.Write("clicks.gif", SolidFrames({500, 500}));
  auto viewer = Start({file.string(), "--still", "1"});
  const std::string window = WindowTitled("clicks.gif", *viewer);
  ASSERT_FALSE(window.empty()) << Errors();
  ASSERT_TRUE(Screenshot(window).has_value());
  // Button, modifier and pixel of each click; the lines that must come out.
  Run({kXdotool, "mousemove", "--window", window, "3", "4", "click", "1"});
  Run({kXdotool, "mousemove", "--window", window, "39", "29", "keydown", "shift", "click", "3", "keyup", "shift"});
  Run({kXdotool, "mousemove", "--window", window, "20", "0", "keydown", "ctrl", "click", "2", "keyup", "ctrl"});
  const std::string want = "MouseUp 1 0 3 4\nMouseUp 2 1 39 29\nMouseUp 4 2 20 0\n";
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (Output() != want && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(Output(), want);

  Run({kXdotool, "key", "--window", window, "q"});
  const auto quit_deadline = steady_clock::now() + std::chrono::seconds(10);
  while (viewer->Running() && steady_clock::now() < quit_deadline) std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(viewer->Running()) << "q did not quit";
  EXPECT_EQ(viewer->Stop(), 0);
}

TEST_P(ViewerTest, APlayingWindowShowsTheFramesInOrderAtTheirDelays) {
  const auto file = folder.Write("playing.gif", SolidFrames({20, 30, 40}));
  auto viewer = Start({file.string()});
  const std::string window = WindowTitled("playing.gif", *viewer);
  ASSERT_FALSE(window.empty()) << Errors();
  const std::map<std::uint32_t, int> frame_of = {{Rgb24(255, 0, 0), 1}, {Rgb24(0, 255, 0), 2}, {Rgb24(0, 0, 255), 3}};
  // Each change of the window's colour from the first frame on: the frame it
  // shows and when. Before the first frame the window may pass through
  // colours of its own (its background, the toolkit's first paint); from
  // then on every colour must be a frame's.
  std::vector<std::pair<int, steady_clock::time_point>> changes;
  std::uint32_t last = 0x1000000;
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (changes.size() < 6 && steady_clock::now() < deadline) {
    const std::optional<std::uint32_t> pixel = PixelAt(window, 20, 15);
    if (pixel && *pixel != last) {
      last = *pixel;
      const auto frame = frame_of.find(*pixel);
      const int shown = frame == frame_of.end() ? 0 : frame->second;
      if (shown != 0 || !changes.empty()) changes.emplace_back(shown, steady_clock::now());
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  ASSERT_GE(changes.size(), 6u) << "the window did not change often enough";
  // The first frame may have been on show for any part of its delay: from
  // the second change on, every change is the next frame, after the delay of
  // the one before.
  const int delay_ms[] = {0, 200, 300, 400};
  for (std::size_t n = 1; n < changes.size(); ++n) {
    ASSERT_NE(changes[n].first, 0) << "a colour that is no frame's at change " << n;
    const int before = changes[n - 1].first;
    EXPECT_EQ(changes[n].first, before % 3 + 1) << "frames out of order at change " << n;
    if (n < 2) continue;
    const auto shown = std::chrono::duration_cast<milliseconds>(changes[n].second - changes[n - 1].second).count();
    EXPECT_NEAR(shown, delay_ms[before], 60) << "frame " << before << " was on show for " << shown << " ms";
  }
  EXPECT_EQ(viewer->Stop(), 0);
}

// Clock ticks (user + system) the process has used.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stol(field);
    if (n == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST_P(ViewerTest, AStoppedWindowUsesNoCpu) {
  const auto file = folder.Write("stopped.gif", SolidFrames({2, 2, 2}));
  auto viewer = Start({file.string(), "--still", "2"});
  const std::string window = WindowTitled("stopped.gif", *viewer);
  ASSERT_FALSE(window.empty()) << Errors();
  const auto shown_deadline = steady_clock::now() + std::chrono::seconds(10);
  while (PixelAt(window, 5, 5) != Rgb24(0, 255, 0) && steady_clock::now() < shown_deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_EQ(PixelAt(window, 5, 5), Rgb24(0, 255, 0)) << "frame 2 never showed";
  std::this_thread::sleep_for(milliseconds(300));  // start-up work settles
  const long before = CpuTicks(viewer->pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long used = CpuTicks(viewer->pid()) - before;
  EXPECT_LE(used, 1) << "a stopped viewer used " << used << " clock ticks in 3 s";
  EXPECT_EQ(PixelAt(window, 5, 5), Rgb24(0, 255, 0)) << "the stopped window changed";
  EXPECT_EQ(viewer->Stop(), 0);
}

#ifdef VELMORA_GTK_TYPELIB_DIR
// The Python example: a few lines of PyGObject play a GIF through the typelib.
TEST(PythonViewer, PlaysAGifAndPrintsMouseUps) {
  if (!std::filesystem::exists(kXvfb) || !std::filesystem::exists(kXdotool)) {
    GTEST_SKIP() << "needs Xvfb and xdotool (Debian xvfb, xdotool)";
  }
  VirtualDisplay display(320, 240);
  ASSERT_TRUE(display.name().has_value()) << "Xvfb did not start";
  TempFolder folder("velmora-python");
  const auto file = folder.Write("python.gif", SolidFrames({500, 500}));
  ProcessOptions options = ViewerEnvironment(*display.name());
  options.set_env.emplace_back("GI_TYPELIB_PATH", VELMORA_GTK_TYPELIB_DIR);
  options.set_env.emplace_back("LD_LIBRARY_PATH", VELMORA_GTK_TYPELIB_DIR);
  BackgroundProcess viewer({"/usr/bin/python3", std::string(VELMORA_SOURCE_DIR) + "/examples/gtk/viewer.py", file.string()},
                           options, folder / "out", folder / "err");
  std::string window;
  const auto deadline = steady_clock::now() + std::chrono::seconds(20);
  while (window.empty() && viewer.Running() && steady_clock::now() < deadline) {
    window = RunProcess({kXdotool, "search", "--onlyvisible", "--name", "^python.gif$"}, options).out;
    std::this_thread::sleep_for(milliseconds(50));
  }
  ASSERT_FALSE(window.empty()) << "no window";
  window = window.substr(0, window.find('\n'));
  WindowPixels pixels(*display.name());
  const auto shown_deadline = steady_clock::now() + std::chrono::seconds(10);
  while (pixels.At(std::stoul(window), 10, 10) != Rgb24(255, 0, 0) && steady_clock::now() < shown_deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(pixels.At(std::stoul(window), 10, 10), Rgb24(255, 0, 0)) << "frame 1 is not on show";
  RunProcess({kXdotool, "mousemove", "--window", window, "7", "8", "click", "1"}, options);
  std::string out;
  const auto click_deadline = steady_clock::now() + std::chrono::seconds(10);
  while (out.empty() && steady_clock::now() < click_deadline) {
    std::this_thread::sleep_for(milliseconds(20));
    std::ifstream in(folder / "out");
    std::getline(in, out);
  }
  EXPECT_EQ(out, "MouseUp 1 0 7 8");
  viewer.Stop();
}

TEST(PythonViewer, TheTypelibGivesEveryMemberToPython) {
  if (!std::filesystem::exists(kXvfb)) GTEST_SKIP() << "needs Xvfb (Debian xvfb)";
  VirtualDisplay display(64, 64);
  ASSERT_TRUE(display.name().has_value()) << "Xvfb did not start";
  TempFolder folder("velmora-gi");
  GifBuilder gif(2, 2);
  gif.GlobalPalette({{255, 0, 0}, {0, 255, 0}}).Netscape(4);
  gif.Gce({.delay_cs = 0}).Image({.width = 2, .height = 2, .indices = Fill(4, 0)});
  gif.Gce({.delay_cs = 30, .disposal = 2}).Image({.left = 1, .width = 1, .height = 2, .indices = Fill(2, 1)});
  const auto file = folder.Write("gi.gif", gif.Trailer().Bytes());
  ProcessOptions options = ViewerEnvironment(*display.name());
  options.set_env.emplace_back("GI_TYPELIB_PATH", VELMORA_GTK_TYPELIB_DIR);
  options.set_env.emplace_back("LD_LIBRARY_PATH", VELMORA_GTK_TYPELIB_DIR);
  const ProcessResult result =
      RunProcess({"/usr/bin/python3", std::string(VELMORA_SOURCE_DIR) + "/tests/widgets/gi_api.py", file.string()},
                 options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            "load True\n"
            "result True ''\n"
            "frames 2 2 1\n"
            "loops 4 True True\n"
            "frame 2 (True, delay_ms=300, disposal=2, left=1.0, top=0.0, width=1.0, height=2.0)\n"
            "speed refused 380\n"
            "stepped 2\n"
            "missing True 0\n");
}
#endif

std::string ToolkitName(const ::testing::TestParamInfo<ViewerProgram>& info) { return info.param.toolkit; }

INSTANTIATE_TEST_SUITE_P(Viewers, ViewerTest, ::testing::ValuesIn(Viewers()), ToolkitName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ViewerTest);

}  // namespace
}  // namespace velmora::test
