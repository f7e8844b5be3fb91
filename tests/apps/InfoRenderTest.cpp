// kestrix info and kestrix render against what the control itself holds and
// shows: the frame table the splitter stored, and every presented image.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/apps/PngRead.h"
#include "tests/apps/ProgramRun.h"
#include "tests/apps/ReferencePlayback.h"

namespace velmora::test {
namespace {

// Runs the built program as a child process on small GIFs written to a temporary folder, then
// holds its output against the control. For info, the text is matched with literal rows and with
// frame slots read from a control loaded here. For render, timeline.tsv and the numbered PNGs are
// read back and matched with the images PlayInProcess records on the manual clock. The exit code
// is asserted before any output is read, so a failed run stops the test with the program's own
// error text.
TEST(Info, TsvIsTheFrameTableTheControlHolds) {
  TempFolder folder("kestrix-info");
  const std::string gif = folder.Write("four.gif", FourFrameGif()).string();
  const ProcessResult result = RunKestrix({"info", gif, "--tsv"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            "frame\tdelay_ms\tdisposal\tleft\ttop\twidth\theight\n"
            "1\t70\t1\t0\t0\t12\t10\n"
            "2\t250\t2\t3\t2\t5\t4\n"
            "3\t30\t3\t8\t7\t4\t3\n"
            "4\t1000\t0\t1\t1\t4\t3\n");

  // The same rows as the control's own frame slots, read in this process.
  Kestrix control;
  control.LoadFile(gif, true);
  const std::vector<std::string> lines = Lines(result.out);
  // One line more than there are frames, for the header. This has to be an ASSERT because the loop
  // below indexes lines by frame number.
  ASSERT_EQ(static_cast<int>(lines.size()), control.FrameCount() + 1);
  for (int n = 1; n <= control.FrameCount(); ++n) {
    const Kestrix::FrameInfo frame = control.Frame(n);
    char row[128];
    // The header sits at index 0, so frame n is at lines[n] with no shift. The position and size
    // go through %.0f to print as whole numbers, like the program's columns.
    std::snprintf(row, sizeof row, "%d\t%d\t%d\t%.0f\t%.0f\t%.0f\t%.0f", n, frame.delay_ms, frame.disposal, frame.left,
                  frame.top, frame.width, frame.height);
    EXPECT_EQ(lines[static_cast<std::size_t>(n)], row);
  }
}

TEST(Info, ReadableFormNamesScreenFramesAndDisposals) {
  TempFolder folder("kestrix-info");
  const std::string gif = folder.Write("four.gif", FourFrameGif()).string();
  const ProcessResult result = RunKestrix({"info", gif});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("logical screen  12 x 10 pixels\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("frames          4\n"), std::string::npos) << result.out;
  // The four frames carry disposals 1, 2, 3 and 0 in that order, so each of these names has to
  // turn up in the listing.
  for (const char* name : {"1 leave in place", "2 restore to background", "3 restore to previous", "0 none given"}) {
    EXPECT_NE(result.out.find(name), std::string::npos) << name;
  }
}

// One data row of timeline.tsv. The fields stand in the order of the columns, which ReadTimeline
// relies on.
struct TimelineRow {
  int index, frame;
  long long shown_ms;
  int delay_ms;
};

// Takes the header line off first, then reads four numbers at a time until a read fails. A missing
// file gives an empty header and no rows, and a malformed row ends the list early, so callers must
// check the size before they index.
std::vector<TimelineRow> ReadTimeline(const std::filesystem::path& path, std::string& header) {
  std::ifstream file(path);
  std::getline(file, header);
  std::vector<TimelineRow> rows;
  TimelineRow row{};
  while (file >> row.index >> row.frame >> row.shown_ms >> row.delay_ms) rows.push_back(row);
  return rows;
}

TEST(Render, EveryImageIsTheControlsOwnDisplayAndTheTimelineItsClock) {
  TempFolder folder("kestrix-render");
  const std::string gif = folder.Write("four.gif", FourFrameGif()).string();
  const auto out = folder / "out";
  const ProcessResult result = RunKestrix({"render", gif, "--out", out.string(), "--cycles", "2"});
  ASSERT_EQ(result.exit_code, 0) << result.err;

  // Two cycles of four frames make eight images. The manual clock means this playback does not
  // wait out the delays.
  const std::vector<PresentedImage> expected = PlayInProcess(gif, 8);
  ASSERT_EQ(expected.size(), 8u);
  std::string header;
  const std::vector<TimelineRow> timeline = ReadTimeline(out / "timeline.tsv", header);
  EXPECT_EQ(header, "index\tframe\tshown_ms\tdelay_ms");
  ASSERT_EQ(timeline.size(), 8u);
  const int delays_ms[] = {70, 250, 30, 1000};
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i + 1);
    char name[16];
    // File numbers start at 1 and are padded to four digits, so i = 0 reads 0001.png and i = 7
    // reads 0008.png.
    std::snprintf(name, sizeof name, "%04zu.png", i + 1);
    const auto image = ReadPng(out / name);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(*image == expected[i].image);
    EXPECT_EQ(timeline[i].index, static_cast<int>(i + 1));
    // The frame number starts over with the second cycle: i = 3 gives 4, i = 4 gives 1 again.
    EXPECT_EQ(timeline[i].frame, static_cast<int>(i % 4 + 1));
    EXPECT_EQ(timeline[i].frame, expected[i].frame);
    EXPECT_EQ(timeline[i].shown_ms, expected[i].shown_ms);
    EXPECT_EQ(timeline[i].delay_ms, delays_ms[i % 4]);
    // Each image stays on show for its frame's delay.
    if (i > 0) {
      // With the first image at 10 ms the times run 10, 80, 330, 360, then 1360, 1430, 1680, 1710;
      // the 1000 ms of frame 4 separates the cycles.
      EXPECT_EQ(timeline[i].shown_ms - timeline[i - 1].shown_ms, timeline[i - 1].delay_ms);
    }
  }
  // The first frame comes with the first tick, 10 ms after the load.
  EXPECT_EQ(timeline[0].shown_ms, 10);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"four.gif", "out"}));
  // Eight PNGs and timeline.tsv, so a stray or leftover file in the folder fails the test.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 9);
}

// With a single frame there is no animation to repeat, so three cycles still give one timeline row
// and one PNG.
TEST(Render, AOneFrameGifShowsOnceWhateverTheCycles) {
  TempFolder folder("kestrix-render");
  const std::string gif = folder.Write("one.gif", OneFrameGif()).string();
  const auto out = folder / "out";
  const ProcessResult result = RunKestrix({"render", gif, "--out", out.string(), "--cycles", "3"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::string header;
  const std::vector<TimelineRow> timeline = ReadTimeline(out / "timeline.tsv", header);
  ASSERT_EQ(timeline.size(), 1u);
  EXPECT_EQ(timeline[0].frame, 1);
  EXPECT_EQ(timeline[0].shown_ms, 0);  // shown by LoadFile itself
  EXPECT_TRUE(std::filesystem::exists(out / "0001.png"));
  EXPECT_FALSE(std::filesystem::exists(out / "0002.png"));
  const auto image = ReadPng(out / "0001.png");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->At(0, 0), velmora::Rgb(10, 20, 30));
  EXPECT_EQ(image->At(1, 0), velmora::Rgb(40, 50, 60));
}

TEST(Render, BackgroundShowsThroughTransparentPixels) {
  TempFolder folder("kestrix-render");
  const std::string gif = folder.Write("holes.gif", CentrePixelGif()).string();
  const auto out = folder / "out";
  // Six hex digits in the order red, green, blue: 102030 must come out as Rgb(0x10, 0x20, 0x30).
  const ProcessResult result = RunKestrix({"render", gif, "--out", out.string(), "--background", "102030"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto image = ReadPng(out / "0001.png");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->At(0, 0), velmora::Rgb(0x10, 0x20, 0x30));
  EXPECT_EQ(image->At(2, 2), velmora::Rgb(0x10, 0x20, 0x30));
  // Index 4 of the 3 x 3 frame is column 1, row 1, the one opaque pixel; the corners checked above
  // are transparent.
  EXPECT_EQ(image->At(1, 1), velmora::Rgb(200, 100, 50));
  EXPECT_TRUE(*image == PlayInProcess(gif, 1, velmora::Rgb(0x10, 0x20, 0x30)).at(0).image);
}

TEST(Render, AnOutputThatIsAFileFails) {
  TempFolder folder("kestrix-render");
  const std::string gif = folder.Write("one.gif", OneFrameGif()).string();
  // A one-byte file already holds the path that render would need as its folder. That is a failure
  // at run time, so the exit code is 1 and not the 2 of bad usage.
  const std::string file = folder.Write("taken", Bytes{1}).string();
  const ProcessResult result = RunKestrix({"render", gif, "--out", file});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find(file), std::string::npos) << result.err;
}

}  // namespace
}  // namespace velmora::test
