// The kestrix program as a whole: help, version, exit codes and messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/apps/ProgramRun.h"

namespace velmora::test {
namespace {

// Starts the built program once per argument list and checks what a shell user sees: exit code,
// standard output and standard error. Success is 0, a file that cannot be shown is 1, and bad
// usage is 2. Errors go to standard error alone, leaving standard output empty, and a file error
// takes exactly one line that names the path. This list drives the two help tests, so a new
// command belongs here as well as in the program.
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
    // The spaces on both sides tie the match to an entry of the list: "  register " is not found
    // inside "  unregister ".
    EXPECT_NE(result.out.find("  " + command + " "), std::string::npos) << command;
  }
}

TEST(Program, EveryCommandHasHelp) {
  for (const std::string& command : kCommands) {
    // Help has to win over the check for required arguments: play alone is bad usage, while play
    // --help exits with 0.
    const ProcessResult result = RunKestrix({command, "--help"});
    EXPECT_EQ(result.exit_code, 0) << command;
    EXPECT_TRUE(result.out.starts_with("usage: kestrix " + command)) << command << ": " << result.out;
    EXPECT_TRUE(result.err.empty()) << command << ": " << result.err;
  }
}

TEST(Program, BadUsageExitsWithTwoAndSaysWhy) {
  TempFolder folder("kestrix-usage");
  const std::string gif = folder.Write("a.gif", OneFrameGif()).string();
  // Each entry is the whole argument list after the program name, so the empty one runs kestrix
  // with nothing. The GIF is a valid one, which leaves the arguments as the only reason to refuse.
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
    // Many runs share these checks, so the arguments are printed to tell which one failed.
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
  // Three ways to have no frames: no file at all, a file that is not GIF data, and a GIF with a
  // screen but no image.
  for (const std::string& file : {missing, text, header_only}) {
    const std::vector<std::vector<std::string>> runs = {
        {"info", file}, {"info", file, "--tsv"}, {"render", file, "--out", out}, {"play", file}};
    for (const auto& args : runs) {
      // With the x11 driver forced and DISPLAY unset, SDL cannot open a window. So play can only
      // pass by reporting the file before it fails on the display.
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

// Each way a file can show nothing gets its own cause in the one line, for
// every subcommand that loads.
TEST(Program, AFileThatShowsNothingSaysWhy) {
  TempFolder folder("kestrix-why");
  const Bytes gif = OneFrameGif();
  // One unusable file and the message expected for it. The text between cause and ending is not
  // compared, so a case may give just the start of a long message.
  struct Case {
    std::string what;
    std::string path;
    std::string cause;   // what follows "kestrix: PATH"
    std::string ending;  // what the line ends with, when more than the cause
  };
  // The paths are fixed here, but dir.gif becomes a folder only further down; it must exist before
  // the runs start.
  std::vector<Case> cases = {
      {"missing", (folder / "missing.gif").string(), ": no such file", ""},
      {"a folder", (folder / "dir.gif").string(), ": a folder, not a file", ""},
      {"hidden", folder.Write(".hidden.gif", gif).string(), ": a hidden file (its name starts with a dot)", ""},
      {"not a GIF", folder.Write("text.gif", Bytes{'h', 'i', '\n'}).string(), ": not a GIF", ""},
      {"no image", folder.Write("header.gif", GifBuilder(4, 4).Trailer().Bytes()).string(),
       ": yields no frames (no image in it", ""},
  };
  std::filesystem::create_directory(folder / "dir.gif");
  {
    // Over the 1 GiB the control reads: a sparse file, no disk taken.
    const auto big = folder.Write("big.gif", gif);
    // One byte over the limit: 1,073,741,824 + 1. Growing the file keeps the valid GIF at its
    // start, so the size is the only thing wrong with it.
    std::filesystem::resize_file(big, (std::uintmax_t{1} << 30) + 1);
    // The control's own error, with what the program adds at the end.
    cases.push_back({"over 1 GiB", big.string(), ": LoadFile failed: error 7: Out of memory",
                     " (the file is larger than 1 GiB, the most the control reads)"});
  }
  // Root reads files whatever their permission bits, so this case could not fail as expected there
  // and is left out.
  if (::geteuid() != 0) {
    const auto locked = folder.Write("locked.gif", gif);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    cases.push_back({"unreadable", locked.string(), ": permission denied", ""});
  }
  // A logical screen beyond the limit: the control's error stays "Out of
  // memory"; the program says which limit.
  cases.push_back({"huge screen",
                   folder.Write("huge.gif", GifBuilder(65535, 65535)
                                                .GlobalPalette({{0, 0, 0}, {255, 255, 255}})
                                                .Gce({})
                                                .Image({.width = 2, .height = 2, .indices = {0, 1, 1, 0}})
                                                .Trailer()
                                                .Bytes())
                       .string(),
                   ": LoadFile failed: error 7: Out of memory (the logical screen 65535 x 65535 exceeds the limit "
                   "of 67,108,864 pixels)",
                   ""});
  // One output path serves all the render runs, so the single check at the end covers every case.
  const std::string out = (folder / "out").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", c.path}, {"render", c.path, "--out", out}, {"play", c.path}}) {
      const ProcessResult result = RunKestrix(args, {.set_env = {{"SDL_VIDEODRIVER", "x11"}}, .unset_env = {"DISPLAY"}});
      EXPECT_EQ(result.exit_code, 1) << args[0];
      EXPECT_TRUE(result.err.starts_with("kestrix: " + c.path + c.cause)) << args[0] << ": " << result.err;
      // With an empty ending this only asks for the closing newline; the over 1 GiB case also
      // needs the program's added explanation here.
      EXPECT_TRUE(result.err.ends_with(c.ending + "\n")) << args[0] << ": " << result.err;
      // Together with the checks of start and end, this keeps a second message, such as one about
      // the display, from slipping in.
      EXPECT_EQ(Lines(result.err).size(), 1u) << args[0] << ": " << result.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace velmora::test
