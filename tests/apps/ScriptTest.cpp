// kestrix script, the automation host: a script steers a running animation
// through every member of _Kestrix and every host command, and each result,
// event and snapshot is what the control does; failing lines are reported
// and the script goes on. Also kestrix register / unregister.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/apps/PngRead.h"
#include "tests/apps/ProgramRun.h"
#include "tests/apps/ReadmeBlocks.h"
#include "tests/apps/ReferencePlayback.h"

namespace velmora::test {
namespace {

// Runs the kestrix program on scripts and on register and unregister, and judges it by its exit
// code, its two output streams and the files it leaves. RunScript saves the text in a temporary
// folder and makes that the working directory, so relative snapshot names land there. Snapshot
// reads those PNGs back, to be compared with the pictures PlayInProcess gives for the same GIF.
// The registration tests point XDG_CONFIG_HOME at a temporary path, which keeps the user's own
// configuration out of the runs.
ProcessResult RunScript(const TempFolder& folder, const std::string& script) {
  const auto path = folder / "script.txt";
  // The temporary stream is destroyed at the end of this statement, so the whole script is on disk
  // before the program opens it.
  std::ofstream(path) << script;
  return RunKestrix({"script", path.string()}, {.working_dir = folder.path()});
}

// A PNG that is missing or can't be read is recorded as a failure, yet an empty image is returned,
// so the caller's later checks still run.
RgbImage Snapshot(const TempFolder& folder, const std::string& name) {
  const auto image = ReadPng(folder / name);
  EXPECT_TRUE(image.has_value()) << name;
  return image.value_or(RgbImage{});
}

TEST(Script, SteersARunningAnimationWithEveryCommand) {
  TempFolder folder("kestrix-script");
  // Timeline of the script below: the wait of 10 reaches the first tick and frame 1, and 70 more
  // bring frame 2. Stopped there, the control must hold frame 2 through 2000 ms. After
  // RestartAnimate, 250 ms lead to frame 3, and NextFrame shows frame 4 without waiting. Frame 4
  // then has its full 1000 ms before FinishCycleFast ends on frame 1.
  const std::string gif = folder.Write("four.gif", FourFrameGif()).string();
  // Frames show for 70, 250, 30 and 1000 ms; the first tick is 10 ms after the load.
  const std::string script =
      "# a new control is stopped\n"
      "TimerStatus\n"
      "LoadFile \"" + gif + "\", False\n"
      "TimerStatus\n"
      "wait 10\n"
      "snapshot frame1.png\n"
      "wait 70\n"
      "snapshot frame2.png\n"
      "StopAnimate False, True\n"
      "TimerStatus\n"
      "wait 2000\n"
      "snapshot still2.png\n"
      "RestartAnimate\n"
      "TimerStatus\n"
      "wait 250\n"
      "snapshot frame3.png\n"
      "NextFrame\n"
      "snapshot frame4.png\n"
      "FinishCycleFast\n"
      "TimerStatus\n"
      "wait 1000\n"
      "TimerStatus\n"
      "snapshot again1.png\n"
      "RestartAnimate\n"
      "wait 1\n"
      "StopAnimate True, False\n"
      "TimerStatus\n"
      "wait 5000\n"
      "TimerStatus\n"
      "StopAnimate True, True\n"
      "CopyTransImage\n"
      "mouseup 1 2 5 7\n"
      "mouseup 4 0 11.5 0\n"
      "mouseup 1 0 12 7\n"
      "BackColor = &HFF8040\n"
      "snapshot colour.png\n"
      "Call NextFrame()\n"
      "snapshot over-colour.png\n";
  const ProcessResult result = RunScript(folder, script);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  // The fifth status, straight after FinishCycleFast, is still True because the cycle has yet to
  // end; the sixth, 1000 ms later, is False. StopAnimate True, False likewise leaves the seventh
  // True, and the eighth is False since 5000 ms exceed a whole cycle of 70 + 250 + 30 + 1000 =
  // 1350 ms.
  EXPECT_EQ(result.out,
            "TimerStatus = False\n"
            "TimerStatus = True\n"
            "TimerStatus = False\n"
            "TimerStatus = True\n"
            "TimerStatus = True\n"
            "TimerStatus = False\n"
            "TimerStatus = True\n"
            "TimerStatus = False\n"
            "MouseUp 1 2 5 7\n"
            "MouseUp 4 0 11.5 0\n");  // (12, 7) lies outside the 12 x 10 display
  EXPECT_TRUE(result.err.empty()) << result.err;

  // Five pictures make one cycle and the first frame of the next. again1.png is taken after the
  // wrap, so it is compared with reference[4] and not with reference[0].
  const std::vector<PresentedImage> reference = PlayInProcess(gif, 5);
  ASSERT_EQ(reference.size(), 5u);
  EXPECT_TRUE(Snapshot(folder, "frame1.png") == reference[0].image);
  EXPECT_TRUE(Snapshot(folder, "frame2.png") == reference[1].image);
  EXPECT_TRUE(Snapshot(folder, "still2.png") == reference[1].image);
  EXPECT_TRUE(Snapshot(folder, "frame3.png") == reference[2].image);
  EXPECT_TRUE(Snapshot(folder, "frame4.png") == reference[3].image);
  EXPECT_TRUE(Snapshot(folder, "again1.png") == reference[4].image);

  // BackColor erases the display to the new colour at once (&HFF8040 is
  // red 0x40, green 0x80, blue 0xFF); frame 2, drawn next, leaves it around
  // its rectangle at (3, 2), 5 x 4.
  const RgbImage colour = Snapshot(folder, "colour.png");
  // The display is 12 x 10, hence 120 pixels. Without this check an empty image would pass the
  // loop below, which would have no pixel to look at.
  ASSERT_EQ(colour.pixels.size(), 120u);
  for (std::uint32_t pixel : colour.pixels) EXPECT_EQ(pixel, 0xFF8040u);
  const RgbImage over = Snapshot(folder, "over-colour.png");
  ASSERT_EQ(over.pixels.size(), 120u);
  // The rectangle covers x 3 to 7 and y 2 to 5, so both corners lie outside it and keep the back
  // colour, while (3, 2) is its first pixel.
  EXPECT_EQ(over.At(0, 0), 0xFF8040u);
  EXPECT_EQ(over.At(11, 9), 0xFF8040u);
  EXPECT_EQ(over.At(3, 2), velmora::Rgb(200, 30, 30));
}

// Each case is a script of its own: the failing line, then TimerStatus. The second output line
// proves that the script went on, and the exit code of 1 that the failure was still remembered at
// the end.
TEST(Script, AFailingLineIsReportedAndTheScriptGoesOn) {
  TempFolder folder("kestrix-script");
  struct Case {
    std::string line;
    std::string report;  // the start of its error line
  };
  // Lines that parse but can't be carried out get a code for the cause: 438 for an unknown member
  // or one used in the wrong direction, 450 for a missing argument, 13 for a value of the wrong
  // type and 75 for a path that can't be written. Lines that don't parse share 1002.
  const Case cases[] = {
      {"BackColor", "error 438: "},             // write only
      {"TimerStatus = True", "error 438: "},    // read only
      {"Bogus", "error 438: "},
      {"StopAnimate True", "error 450: "},
      {"StopAnimate \"yes\", False", "error 13: "},
      {"wait soon", "error 1002: Syntax error"},
      {"LoadFile \"a.gif", "error 1002: Syntax error"},
      {"snapshot \"", "error 1002: Syntax error"},
      {"snapshot \"a.png", "error 1002: Syntax error"},
      {"wait 600001", "error 1002: Syntax error"},
      {"snapshot no-such-folder/x.png", "error 75: "},
      {"LoadFile \"huge.gif\", False",
       "error 7: Out of memory (the logical screen 65535 x 65535 exceeds the limit of 67,108,864 pixels)"},
  };
  // The header claims 65535 x 65535, or 4,294,836,225 pixels, while the only image is 2 x 2. The
  // file itself is tiny, so the refusal has to come from the declared screen size.
  folder.Write("huge.gif", GifBuilder(65535, 65535)
                               .GlobalPalette({{0, 0, 0}, {255, 255, 255}})
                               .Gce({})
                               .Image({.width = 2, .height = 2, .indices = {0, 1, 1, 0}})
                               .Trailer()
                               .Bytes());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ProcessResult result = RunScript(folder, c.line + "\nTimerStatus\n");
    EXPECT_EQ(result.exit_code, 1);
    const std::vector<std::string> lines = Lines(result.out);
    // Reports of failing lines go to standard output, in order with the results of the other
    // lines. The count is asserted because both entries are indexed next.
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_TRUE(lines[0].starts_with(c.report)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("(line 1: " + c.line + ")")) << lines[0];
    EXPECT_EQ(lines[1], "TimerStatus = False");
  }
  // A snapshot into a folder that does not exist fails and does not create the folder.
  EXPECT_FALSE(std::filesystem::exists(folder / "no-such-folder"));
  // Nothing was written for the lines refused: no file named '"' or 'a.png'.
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"huge.gif", "script.txt"}));
}

TEST(Script, ReadsStandardInputAndRefusesAMissingFile) {
  const ProcessResult piped = RunKestrix({"script", "-"}, {.stdin_text = "TimerStatus\n"});
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, "TimerStatus = False\n");
  // With no argument the script is read from standard input, just as with "-". NextFrame before
  // any file is loaded is neither an error nor a source of output.
  const ProcessResult bare = RunKestrix({"script"}, {.stdin_text = "# nothing\n\nNextFrame\n"});
  EXPECT_EQ(bare.exit_code, 0) << bare.err;
  EXPECT_EQ(bare.out, "");

  TempFolder folder("kestrix-script");
  const std::string missing = (folder / "missing.txt").string();
  const ProcessResult result = RunKestrix({"script", missing});
  EXPECT_EQ(result.exit_code, 1);
  // A script that can't be opened is reported on standard error, unlike a failing line within a
  // script.
  EXPECT_NE(result.err.find(missing), std::string::npos) << result.err;
}

// The README's script, exactly as printed, from a folder holding the
// example it loads: every line runs, the lines marked "# prints: ..." print
// that, and the snapshot is the first frame.
TEST(Script, TheReadmesScriptRunsAsPrinted) {
  const std::optional<std::string> script = ReadmeBlockAfter("**script** is a small automation host");
  ASSERT_TRUE(script.has_value()) << "README.md has no script block";
  std::string expected;
  // Builds the expected output from the script's own comments: a line ending in "# prints:
  // TimerStatus = True" adds "TimerStatus = True" and a newline. A README example whose marker no
  // longer matches its result therefore fails here.
  for (const std::string& line : Lines(*script)) {
    const std::string marker = "# prints: ";
    if (const std::size_t at = line.find(marker); at != std::string::npos) expected += line.substr(at + marker.size()) + "\n";
  }
  // If the marker wording changed, nothing would be collected and the output comparison would lose
  // its meaning.
  ASSERT_FALSE(expected.empty()) << *script;

  TempFolder folder("kestrix-readme");
  std::filesystem::create_directory(folder / "examples");
  std::filesystem::copy_file(std::string(VELMORA_SOURCE_DIR) + "/examples/disposal.gif",
                             folder / "examples" / "disposal.gif");
  const ProcessResult result = RunScript(folder, *script);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
  // The full listing also catches stray files: first.png must be the only thing the run adds.
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"examples", "first.png", "script.txt"}));
  const std::vector<PresentedImage> reference = PlayInProcess((folder / "examples" / "disposal.gif").string(), 1);
  ASSERT_EQ(reference.size(), 1u);
  EXPECT_TRUE(Snapshot(folder, "first.png") == reference[0].image);
}

// What a script file can be beside plain lines: a byte-order mark first, a
// folder (refused, not run as an empty script), an unreadable file.
TEST(Script, ScriptFilesThatAreNotPlainText) {
  TempFolder folder("kestrix-script");
  // If the three mark bytes stayed on the first line, TimerStatus would not be recognised. The
  // CRLF endings must not become part of a member name or upset the trailing comment either.
  std::ofstream(folder / "bom.txt") << "\xEF\xBB\xBFTimerStatus\r\nNextFrame # comment\r\n";
  const ProcessResult bom = RunKestrix({"script", (folder / "bom.txt").string()});
  EXPECT_EQ(bom.exit_code, 0) << bom.out << bom.err;
  EXPECT_EQ(bom.out, "TimerStatus = False\n");

  std::filesystem::create_directory(folder / "dir");
  const ProcessResult dir = RunKestrix({"script", (folder / "dir").string()});
  EXPECT_EQ(dir.exit_code, 1);
  // On Linux a folder can be opened like a file and fails only when read, which would look like an
  // empty script; hence the message of its own.
  EXPECT_NE(dir.err.find((folder / "dir").string() + ": is a folder"), std::string::npos) << dir.err;
  EXPECT_EQ(dir.out, "");

  // Root may read a file whatever its permission bits say, so the case can't be produced there and
  // is skipped.
  if (::geteuid() != 0) {
    const auto locked = folder / "locked.txt";
    std::ofstream(locked) << "TimerStatus\n";
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const ProcessResult denied = RunKestrix({"script", locked.string()});
    EXPECT_EQ(denied.exit_code, 1);
    EXPECT_NE(denied.err.find("Permission denied"), std::string::npos) << denied.err;
  }
}

TEST(Registration, RegisterWritesTheEntriesAndUnregisterRemovesThem) {
  TempFolder folder("kestrix-register");
  const ProcessOptions options{.set_env = {{"XDG_CONFIG_HOME", folder.str()}}};
  const auto registry = folder / "velmora" / "registry.reg";

  const ProcessResult registered = RunKestrix({"register"}, options);
  ASSERT_EQ(registered.exit_code, 0) << registered.err;
  EXPECT_NE(registered.out.find("DllRegisterServer"), std::string::npos) << registered.out;
  EXPECT_NE(registered.out.find(registry.string()), std::string::npos) << registered.out;
  std::ifstream file(registry);
  // The extra parentheses round the first iterator keep the line from being parsed as a function
  // declaration.
  const std::string entries((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(entries.find("Velmora.Kestrix"), std::string::npos);
  EXPECT_NE(entries.find("{A259482E-6D90-466A-B56C-E44719897910}"), std::string::npos);

  const ProcessResult unregistered = RunKestrix({"unregister"}, options);
  ASSERT_EQ(unregistered.exit_code, 0) << unregistered.err;
  EXPECT_NE(unregistered.out.find("DllUnregisterServer"), std::string::npos) << unregistered.out;
  std::ifstream after(registry);
  // If the file no longer exists, this reads as an empty string, so the check below holds whether
  // the file was deleted or only lost its entries.
  const std::string left((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
  EXPECT_EQ(left.find("Velmora.Kestrix"), std::string::npos) << left;
}

TEST(Registration, AFailureNamesTheFileAndTheCauseAndNothingToRemoveIsSaid) {
  TempFolder folder("kestrix-register");
  // A plain file stands where the configuration folder should be, so no folder can be made beneath
  // it and the system reports "Not a directory".
  const auto not_a_folder = folder / "placeholder";
  std::ofstream(not_a_folder) << "";
  const ProcessResult failed = RunKestrix({"register"}, {.set_env = {{"XDG_CONFIG_HOME", not_a_folder.string()}}});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.err.find(not_a_folder.string()), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("Not a directory"), std::string::npos) << failed.err;
  // A file system failure is reported with its own cause, not wrapped as an automation error.
  EXPECT_EQ(failed.err.find("Automation error"), std::string::npos) << failed.err;

  // Removing what was never registered counts as success, but the message must not claim that
  // something was removed.
  const ProcessResult nothing = RunKestrix({"unregister"}, {.set_env = {{"XDG_CONFIG_HOME", folder.str()}}});
  EXPECT_EQ(nothing.exit_code, 0) << nothing.err;
  EXPECT_NE(nothing.out.find("nothing"), std::string::npos) << nothing.out;
  EXPECT_EQ(nothing.out.find("removed"), std::string::npos) << nothing.out;
}

}  // namespace
}  // namespace velmora::test
