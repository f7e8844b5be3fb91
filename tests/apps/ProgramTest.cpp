// The kestrix program as a whole: help, version, exit codes and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/apps/ProgramRun.h"

namespace velmora::test {
namespace {

const std::vector<std::string> kCommands = {"play", "render", "info", "script", "register", "unregister"};

TEST(Program, VersionIsOnePointZeroZero) {
  const ProcessResult result = RunKestrix({"--version"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "1.00\n");
}

TEST(Program, HelpListsEveryCommand) {
  const ProcessResult result = RunKestrix({"--help"});
  EXPECT_EQ(result.exit_code, 0);
  for (const std::string& command : kCommands) {
    EXPECT_NE(result.out.find("  " + command + " "), std::string::npos) << command;
  }
}

TEST(Program, EveryCommandHasHelp) {
  for (const std::string& command : kCommands) {
    const ProcessResult result = RunKestrix({command, "--help"});
    EXPECT_EQ(result.exit_code, 0) << command;
    EXPECT_TRUE(result.out.starts_with("usage: kestrix " + command)) << command << ": " << result.out;
    EXPECT_TRUE(result.err.empty()) << command << ": " << result.err;
  }
}

TEST(Program, BadUsageExitsWithTwoAndSaysWhy) {
  TempFolder folder("kestrix-usage");
  const std::string gif = folder.Write("a.gif", OneFrameGif()).string();
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"bogus"},
      {"--bogus"},
      {"play"},
      {"play", gif, "--scale", "0"},
      {"play", gif, "--scale", "17"},
      {"play", gif, "--scale"},
      {"play", gif, "--background", "red"},
      {"play", gif, gif},
      {"render", gif},
      {"render", gif, "--out"},
      {"render", gif, "--out", (folder / "out").string(), "--cycles", "0"},
      {"render", gif, "--out", (folder / "out").string(), "--cycles", "two"},
      {"info"},
      {"info", gif, "--tsv=yes"},
      {"info", gif, "--bogus"},
      {"script", "a", "b"},
      {"register", "extra"},
      {"unregister", "--bogus"},
  };
  for (const auto& args : bad) {
    const ProcessResult result = RunKestrix(args);
    const std::string shown = testing::PrintToString(args);
    EXPECT_EQ(result.exit_code, 2) << shown;
    EXPECT_FALSE(result.err.empty()) << shown;
    EXPECT_TRUE(result.out.empty()) << shown << ": " << result.out;
  }
  // Nothing was made by the refused render.
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"a.gif"}));
}

TEST(Program, AFileWithoutFramesExitsWithOneNamingTheFile) {
  TempFolder folder("kestrix-noframes");
  const std::string missing = (folder / "missing.gif").string();
  const std::string text = folder.Write("text.gif", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}).string();
  const std::string header_only = folder.Write("header.gif", GifBuilder(4, 4).Trailer().Bytes()).string();
  const std::string out = (folder / "out").string();
  for (const std::string& file : {missing, text, header_only}) {
    const std::vector<std::vector<std::string>> runs = {
        {"info", file}, {"info", file, "--tsv"}, {"render", file, "--out", out}, {"play", file}};
    for (const auto& args : runs) {
      const ProcessResult result = RunKestrix(args, {.set_env = {{"SDL_VIDEODRIVER", "x11"}}, .unset_env = {"DISPLAY"}});
      const std::string shown = testing::PrintToString(args);
      EXPECT_EQ(result.exit_code, 1) << shown;
      EXPECT_TRUE(result.out.empty()) << shown << ": " << result.out;
      ASSERT_EQ(Lines(result.err).size(), 1u) << shown << ": " << result.err;
      EXPECT_NE(result.err.find(file), std::string::npos) << shown << ": " << result.err;
    }
  }
  // No output folder for a render that had nothing to write.
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"header.gif", "text.gif"}));
}

}  // namespace
}  // namespace velmora::test
