// The kestrix program under failures: a file-size limit (the program ignores
// SIGXFSZ, so the write fails and is reported in one line naming the file and
// the cause, exit 1), the same through the automation interface, and kills at
// random moments of loads and renders, after which no frame file, no partial
// image under a final name and no timeline line without its image remain.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/apps/PngRead.h"
#include "tests/apps/ProgramRun.h"
#include "tests/faults/FaultSupport.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// The program's frame folder: the folder of the library it loads.
const fs::path kComponentFolder = VELMORA_LIBRARY_DIR;

// Frame files in the program's frame folder that were not there `before`
// and stay: other tests' loads may run beside this one, and their frame
// files have a name for the moment between creation and unlinking.
std::vector<std::string> NewFrameFiles(const std::vector<std::string>& before) {
  std::vector<std::string> added;
  for (const std::string& name : FrameLeftovers(kComponentFolder)) {
    if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
  }
  if (added.empty()) return added;
  ::usleep(200000);
  std::erase_if(added, [](const std::string& name) { return !fs::exists(kComponentFolder / name); });
  return added;
}

// kestrix under `ulimit -f BLOCKS` (1 KiB blocks in bash).
ProcessResult RunLimited(int blocks, const std::vector<std::string>& args, ProcessOptions options = {}) {
  std::string command = "ulimit -f " + std::to_string(blocks) + "; exec \"$0\" \"$@\"";
  std::vector<std::string> argv = {"/bin/bash", "-c", command, KESTRIX_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, options);
}

TEST(ProgramFaults, AFileSizeLimitEndsTheLoadWithOneLineNamingTheFileAndTheCause) {
  const TempFolder folder("kestrix-faults");
  const std::string gif = folder.Write("anim.gif", NoisyAnimation(3, 64)).string();  // frames of ~4 KiB
  const std::vector<std::string> before = FrameLeftovers(kComponentFolder);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"info", gif},
                                               std::vector<std::string>{"render", gif, "--out",
                                                                        (folder / "out").string()}}) {
    SCOPED_TRACE(args.front());
    const ProcessResult result = RunLimited(1, args);
    EXPECT_EQ(result.signal_number, 0) << "killed by a signal";
    EXPECT_EQ(result.exit_code, 1) << result.err;
    const std::vector<std::string> lines = Lines(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_NE(lines[0].find(gif), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("error 61: Disk full: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("(File too large)"), std::string::npos) << lines[0];
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(fs::exists(folder / "out")) << "a render that loaded nothing made its folder";
  EXPECT_EQ(NewFrameFiles(before), std::vector<std::string>{});
}

TEST(ProgramFaults, ThroughTheAutomationInterfaceTheFailureCarriesItsText) {
  const TempFolder folder("kestrix-faults");
  const std::string gif = folder.Write("anim.gif", NoisyAnimation(3, 64)).string();
  ProcessOptions options;
  options.stdin_text = "LoadFile \"" + gif + "\", False\nTimerStatus\n";
  const ProcessResult result = RunLimited(1, {"script"}, options);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.out.find("error 61: Disk full: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("(File too large) (line 1: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("TimerStatus = False"), std::string::npos) << result.out;
}

TEST(ProgramFaults, AnImageThatCannotBeWrittenLeavesNoFileUnderItsName) {
  const TempFolder folder("kestrix-faults");
  // A frame file of ~9 KiB; its 96 x 96 image is a PNG of ~28 KiB.
  const std::string gif = folder.Write("still.gif", NoisyAnimation(1, 96)).string();
  const fs::path out = folder / "out";
  const ProcessResult result = RunLimited(16, {"render", gif, "--out", out.string()});
  EXPECT_EQ(result.signal_number, 0);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  const std::vector<std::string> lines = Lines(result.err);
  ASSERT_EQ(lines.size(), 1u) << result.err;
  EXPECT_NE(lines[0].find("0001.png"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("(File too large)"), std::string::npos) << lines[0];
  EXPECT_EQ(EverythingIn(out), std::vector<std::string>{"timeline.tsv"});
}

// --- Earlier renders ---

TEST(ProgramFaults, AnEarlierRenderIsRefusedUnlessOverwriteRemovesItFirst) {
  const TempFolder folder("kestrix-faults");
  const std::string four = folder.Write("four.gif", PlainAnimation(4, 8)).string();
  const std::string two = folder.Write("two.gif", PlainAnimation(2, 8)).string();
  const fs::path out = folder / "out";
  ASSERT_EQ(RunKestrix({"render", four, "--out", out.string()}).exit_code, 0);
  folder.Write("out/notes.txt", Bytes{'x'});
  folder.Write("out/.0005.png.part", Bytes{1, 2});  // left by a render that was stopped

  const ProcessResult refused = RunKestrix({"render", two, "--out", out.string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("--overwrite"), std::string::npos) << refused.err;
  EXPECT_EQ(EverythingIn(out).size(), 7u) << "the refused render changed the folder";

  const ProcessResult replaced = RunKestrix({"render", two, "--out", out.string(), "--overwrite"});
  ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
  std::vector<std::string> left = EverythingIn(out);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"0001.png", "0002.png", "notes.txt", "timeline.tsv"}));
}

// --- Kills at random moments ---

// Starts kestrix with its output to /dev/null.
pid_t Start(const std::vector<std::string>& args, const fs::path& tmpdir) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null_fd = ::open("/dev/null", O_RDWR);
  ::dup2(null_fd, STDIN_FILENO);
  ::dup2(null_fd, STDOUT_FILENO);
  ::dup2(null_fd, STDERR_FILENO);
  ::setenv("TMPDIR", tmpdir.c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  std::vector<char*> argv = {const_cast<char*>(KESTRIX_PROGRAM)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Runs to the end three times; the shortest time it took.
std::chrono::microseconds TimeOneRun(const std::vector<std::string>& args, const fs::path& tmpdir) {
  std::chrono::microseconds shortest = std::chrono::seconds(60);
  for (int run = 0; run < 3; ++run) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = Start(args, tmpdir);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an unkilled run failed";
    shortest = std::min(shortest, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - started));
  }
  return shortest;
}

// Starts, waits a random time up to one run, kills; true when the kill came
// before the end.
bool KillAtRandom(const std::vector<std::string>& args, const fs::path& tmpdir, std::chrono::microseconds run,
                  std::mt19937& random, int signal_number) {
  const pid_t pid = Start(args, tmpdir);
  std::uniform_int_distribution<long> wait(0, run.count());
  ::usleep(static_cast<useconds_t>(wait(random)));
  ::kill(pid, signal_number);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

// Whole images only, and a timeline whose every line has its image.
void ExpectWholeRender(const fs::path& out, int kill) {
  SCOPED_TRACE("render kill " + std::to_string(kill));
  std::size_t images = 0;
  for (const std::string& name : EverythingIn(out)) {
    if (name.size() == 8 && name.substr(4) == ".png") {
      ++images;
      EXPECT_TRUE(ReadPng(out / name).has_value()) << name << " is not a whole PNG";
    }
  }
  std::ifstream timeline(out / "timeline.tsv");
  std::string line;
  std::getline(timeline, line);
  std::size_t rows = 0;
  while (std::getline(timeline, line)) {
    ++rows;
    char name[16];
    std::snprintf(name, sizeof name, "%04zu.png", rows);
    EXPECT_TRUE(fs::exists(out / name)) << "the timeline names " << name << ", which is not there";
  }
  EXPECT_GE(images, rows);
}

TEST(KillTest, KilledLoadsAndRendersLeaveNoFrameFileAndNoPartialImage) {
  const TempFolder folder("kestrix-kills");
  const TempFolder tmpdir("kestrix-kills-tmp");
  const std::string load_gif = folder.Write("load.gif", NoisyAnimation(300, 48)).string();
  const std::string render_gif = folder.Write("render.gif", NoisyAnimation(12, 64)).string();
  const fs::path out = folder / "out";
  const std::vector<std::string> before = FrameLeftovers(kComponentFolder);
  const std::vector<std::string> load = {"info", load_gif};
  const std::vector<std::string> render = {"render", render_gif, "--out", out.string(), "--overwrite"};
  const std::chrono::microseconds load_run = TimeOneRun(load, tmpdir.path());
  const std::chrono::microseconds render_run = TimeOneRun(render, tmpdir.path());

  std::mt19937 random(15);
  const int signals[] = {SIGKILL, SIGTERM};
  int killed = 0;
  for (int n = 0; n < 50; ++n) killed += KillAtRandom(load, tmpdir.path(), load_run, random, signals[n % 2]);
  EXPECT_EQ(NewFrameFiles(before), std::vector<std::string>{});
  for (int n = 0; n < 20; ++n) {
    killed += KillAtRandom(render, tmpdir.path(), render_run, random, signals[n % 2]);
    ExpectWholeRender(out, n);
  }
  EXPECT_EQ(NewFrameFiles(before), std::vector<std::string>{});
  // Only folders, never a file, in the temporary folder the runs were given.
  for (const std::string& name : EverythingIn(tmpdir.path())) {
    EXPECT_TRUE(fs::is_directory(tmpdir.path() / name)) << name;
  }
  EXPECT_GE(killed, 35) << "too few of the 70 runs were killed before their end to show anything";
  // A render after all that is whole again.
  ASSERT_EQ(RunKestrix(render).exit_code, 0);
  ExpectWholeRender(out, -1);
  EXPECT_TRUE(fs::exists(out / "0012.png"));
}

}  // namespace
}  // namespace velmora::test
