// The examples: the sample GIFs are what their generator writes and hold
// the disposals, transparency and offsets they are there to show, and the
// minimal embedding runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/apps/ProgramRun.h"

namespace velmora::test {
namespace {

// Runs the built programs as child processes and judges them by exit code, output and the files
// they write. kExampleTable holds what is expected of each sample, and three tests walk it: one
// regenerates the files and compares bytes, one reads the frame listing, one plays them in the
// minimal host. The last two tests cover a missing file and the command shown in the README.
const std::string kExamples = std::string(VELMORA_SOURCE_DIR) + "/examples";

// A file that cannot be opened gives an empty result, not an error, so callers have to check for
// that themselves.
Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct Example {
  std::string name;
  int frames;
  std::set<int> disposals;
  int width, height;
};

// The disposal sets are exact: a sample that uses one more or one fewer fails.
const Example kExampleTable[] = {
    {"disposal.gif", 10, {1, 2}, 64, 48},
    {"transparency.gif", 6, {0, 1}, 48, 48},
    {"previous.gif", 9, {1, 3}, 48, 32},
};

TEST(Examples, TheFilesAreWhatTheGeneratorWrites) {
  TempFolder folder("kestrix-examples");
  const ProcessResult result = RunProcess({MAKE_EXAMPLES_PROGRAM, folder.str()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> expected_names;
  for (const Example& example : kExampleTable) expected_names.push_back(example.name);
  // The comparison depends on order, and the table lists transparency.gif before previous.gif.
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(folder.Entries(), expected_names);
  for (const Example& example : kExampleTable) {
    const Bytes written = ReadAll(folder / example.name);
    // Without this, two unreadable files would both read as empty and compare equal.
    EXPECT_FALSE(written.empty());
    EXPECT_TRUE(written == ReadAll(kExamples + "/" + example.name)) << example.name << " differs from its generator";
  }
}

TEST(Examples, EachShowsWhatItIsFor) {
  for (const Example& example : kExampleTable) {
    SCOPED_TRACE(example.name);
    const ProcessResult result = RunKestrix({"info", kExamples + "/" + example.name, "--tsv"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    // The listing has a header line before the frames, so 10 frames give 11 lines; the loop below
    // starts at 1 for the same reason.
    ASSERT_EQ(static_cast<int>(lines.size()), example.frames + 1);
    std::set<int> disposals;
    bool offset = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      int frame = 0, delay = 0, disposal = 0, left = 0, top = 0, width = 0, height = 0;
      ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d\t%d\t%d\t%d\t%d\t%d\t%d", &frame, &delay, &disposal, &left, &top,
                            &width, &height),
                7);
      disposals.insert(disposal);
      // One frame away from the top-left corner is enough for the whole file.
      offset = offset || left != 0 || top != 0;
      EXPECT_LE(left + width, example.width);
      EXPECT_LE(top + height, example.height);
    }
    EXPECT_EQ(disposals, example.disposals);
    EXPECT_TRUE(offset);
  }
}

TEST(Examples, TheMinimalHostPlaysEachExample) {
  for (const Example& example : kExampleTable) {
    SCOPED_TRACE(example.name);
    const std::string path = kExamples + "/" + example.name;
    const ProcessResult result = RunProcess({MINIMAL_HOST_PROGRAM, path});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::smatch match;
    // The summary must be the last line of the output, because the pattern ends at its newline.
    const std::regex line(": (\\d+) x (\\d+) pixels, (\\d+) frames, (\\d+) images shown, top-left colour [0-9A-F]{6}\n$");
    ASSERT_TRUE(std::regex_search(result.out, match, line)) << result.out;
    // The matches point into result.out, which therefore has to outlive them.
    EXPECT_EQ(std::stoi(match[1]), example.width);
    EXPECT_EQ(std::stoi(match[2]), example.height);
    EXPECT_EQ(std::stoi(match[3]), example.frames);
    EXPECT_GE(std::stoi(match[4]), 1);
  }
}

TEST(Examples, TheMinimalHostRefusesAFileWithoutFrames) {
  TempFolder folder("kestrix-examples");
  const ProcessResult result = RunProcess({MINIMAL_HOST_PROGRAM, (folder / "missing.gif").string()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("missing.gif"), std::string::npos);
}

// The README's first command plays an example that exists: run here with
// the built program, without a display, it plays one whole cycle.
TEST(Examples, TheReadmesFirstCommandPlaysAnExample) {
  std::ifstream readme(std::string(VELMORA_SOURCE_DIR) + "/README.md");
  std::string line;
  // Stops at the first line that is exactly a bare fence. If there is none, the read after the
  // loop fails and the assertion reports it.
  while (std::getline(readme, line) && line != "```") {
  }
  ASSERT_TRUE(std::getline(readme, line)) << "README.md has no command block";
  const std::string prefix = "scripts/run play ";
  ASSERT_TRUE(line.starts_with(prefix)) << line;
  // Takes the word after the prefix. When no space follows, find returns npos, the count becomes
  // huge, and substr cuts it at the end of the line.
  const std::string file = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
  ASSERT_TRUE(std::filesystem::exists(std::string(VELMORA_SOURCE_DIR) + "/" + file)) << file;

  ProcessOptions options;
  // The README gives the path relative to the source folder.
  options.working_dir = VELMORA_SOURCE_DIR;
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  // Forcing the x11 driver with DISPLAY unset keeps SDL from opening a window, even on a desktop
  // machine.
  options.set_env = {{"SDL_VIDEODRIVER", "x11"}};
  const ProcessResult result = RunKestrix({"play", file}, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const ProcessResult info = RunKestrix({"info", "--tsv", file}, options);
  const std::size_t frames = Lines(info.out).size() - 1;
  // The last frame's progress text shows that playback got through the cycle: a 10-frame file must
  // print frame 10/10.
  EXPECT_NE(result.out.find("frame " + std::to_string(frames) + "/" + std::to_string(frames)), std::string::npos);
}

}  // namespace
}  // namespace velmora::test
