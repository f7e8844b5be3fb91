// Tests of the conformance suite's own judgement, on GIFs built here: the
// layout it reads the expected frames and delays from, the timeline check,
// the analysis that decides which differences are deliberate, the list of
// deliberate differences, and a full check of small files against
// ImageMagick. If these are wrong, the corpus results mean nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/Color.h"
#include "tests/conformance/ConformanceFiles.h"
#include "tests/conformance/Conventions.h"
#include "tests/conformance/FileConformance.h"
#include "tests/conformance/GifLayout.h"
#include "tests/conformance/KnownDifferences.h"
#include "tests/support/GifBuilder.h"
#include "tests/support/ReferenceFrames.h"

namespace velmora::test {
namespace {

// Images name colours by position here: 0 is white, 1 red, 2 blue and 3 black. The four entries
// also fix two results checked below: a minimum code size of 2 bits, and a background index of 9
// that lies outside the table.
const std::vector<test::Rgb> kPalette = {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}};

// The index list must hold one entry per pixel, so its length is derived from the same width and
// height the image declares. Fields not named here keep the defaults of ImageSpec.
ImageSpec Solid(int left, int top, int width, int height, std::uint8_t index) {
  return {.left = left, .top = top, .width = width, .height = height,
          .indices = Fill(static_cast<std::size_t>(width * height), index)};
}

// ---------------------------------------------------------------------------
// The layout: which frames the control must show, with which delays.

struct ExpectedFrame {
  // Milliseconds, whereas the builder takes hundredths of a second: 7 there is 70 here. The
  // expected values include the limits, so 0 becomes 1 and 6554 becomes 65535 rather than 65540.
  std::int32_t delay_ms;
  int disposal;
  // Counts from 0 over all images of the file, not over frames, so it runs ahead of the frame
  // number once a frame holds more than one image.
  int first_image;
  // The frame owns this many consecutive images from first_image on. With first_image 1 and
  // image_count 2 it is composed of images 1 and 2, and the next frame starts at image 3.
  int image_count;
  // False where an image started the frame without a graphic control extension; the cases below
  // then expect a 10 ms delay and disposal 0.
  bool from_gce;
};

// One file and the layout it must give. The frames are written positionally as delay, disposal,
// first image, image count and from_gce, so reordering ExpectedFrame would silently change what
// the cases expect.
struct LayoutCase {
  const char* name;
  Bytes bytes;
  std::vector<ExpectedFrame> frames;
  // Counted apart from the frames because several images can share one frame: three images in two
  // frames is a valid result.
  int images;
};

std::vector<LayoutCase> LayoutCases() {
  // Each call starts a new 4x4 file, so no case inherits blocks from another.
  const auto screen = [] { return GifBuilder(4, 4).GlobalPalette(kPalette); };
  // The case with five images shows the grouping rule. Image 0 has an extension and is a 30 ms
  // frame. Image 1 has none but fills the screen, so it starts a 10 ms frame, which the small
  // image 2 joins. Image 3 has an extension again and gives 40 ms, and the full-screen image 4
  // another 10 ms. In the short-extension cases the flags byte 0x08 still supplies disposal 2,
  // while the incomplete delay falls back to the 50 ms of the last frame, not to the 90 ms of an
  // extension that had no image.
  return {
      {"frames keep their own delays and disposals",
       screen().Gce({.delay_cs = 0}).Image(Solid(0, 0, 4, 4, 1)).Gce({.delay_cs = 7, .disposal = 2})
           .Image(Solid(1, 1, 2, 2, 2)).Trailer().Bytes(),
       {{1, 0, 0, 1, true}, {70, 2, 1, 1, true}}, 2},
      {"an image before the first extension is a 10 ms frame",
       screen().Netscape().Image(Solid(0, 0, 4, 4, 1)).Gce({.delay_cs = 5, .disposal = 1})
           .Image(Solid(0, 0, 2, 2, 2)).Trailer().Bytes(),
       {{10, 0, 0, 1, false}, {50, 1, 1, 1, true}}, 2},
      {"an image without extension shares the frame before it",
       screen().Gce({.delay_cs = 3}).Image(Solid(0, 0, 4, 4, 1)).Image(Solid(0, 0, 2, 2, 2))
           .Gce({.delay_cs = 4}).Image(Solid(2, 2, 2, 2, 3)).Trailer().Bytes(),
       {{30, 0, 0, 2, true}, {40, 0, 2, 1, true}}, 3},
      {"an extension without image makes no frame: the later of two governs",
       screen().Gce({.delay_cs = 2}).Gce({.delay_cs = 3}).Image(Solid(0, 0, 4, 4, 1)).Gce({.delay_cs = 4})
           .Trailer().Bytes(),
       {{30, 0, 0, 1, true}}, 1},
      {"a full-screen plain image after another image starts a 10 ms frame",
       screen().Gce({.delay_cs = 3, .disposal = 2}).Image(Solid(1, 1, 2, 2, 1)).Image(Solid(0, 0, 4, 4, 2))
           .Image(Solid(0, 0, 2, 2, 3)).Gce({.delay_cs = 4}).Image(Solid(0, 0, 4, 4, 1)).Image(Solid(0, 0, 4, 4, 3))
           .Trailer().Bytes(),
       {{30, 2, 0, 1, true}, {10, 0, 1, 2, false}, {40, 0, 3, 1, true}, {10, 0, 4, 1, false}}, 5},
      {"GIF87a full-screen images are frames of their own",
       GifBuilder(4, 4, "87a").GlobalPalette(kPalette).Image(Solid(0, 0, 4, 4, 1)).Image(Solid(0, 0, 4, 4, 2))
           .Image(Solid(0, 0, 4, 4, 3)).Trailer().Bytes(),
       {{10, 0, 0, 1, false}, {10, 0, 1, 1, false}, {10, 0, 2, 1, false}}, 3},
      {"delays above 65535 ms are capped",
       screen().Gce({.delay_cs = 6554}).Image(Solid(0, 0, 4, 4, 1)).Trailer().Bytes(),
       {{65535, 0, 0, 1, true}}, 1},
      {"a delay outside a short extension repeats the one before",
       screen().Gce({.delay_cs = 5}).Image(Solid(0, 0, 4, 4, 1)).Raw({0x21, 0xF9, 0x01, 0x08, 0x00})
           .Image(Solid(0, 0, 2, 2, 2)).Trailer().Bytes(),
       {{50, 0, 0, 1, true}, {50, 2, 1, 1, true}}, 2},
      {"an extension without image gives no delay to the short one after it",
       screen().Gce({.delay_cs = 5}).Image(Solid(0, 0, 4, 4, 1)).Gce({.delay_cs = 9})
           .Raw({0x21, 0xF9, 0x02, 0x08, 0x07, 0x00}).Image(Solid(0, 0, 2, 2, 2)).Trailer().Bytes(),
       {{50, 0, 0, 1, true}, {50, 2, 1, 1, true}}, 2},
      {"an unknown byte between blocks ends the data",
       screen().Gce({.delay_cs = 5}).Image(Solid(0, 0, 4, 4, 1)).Raw({0x47}).Gce({.delay_cs = 6})
           .Image(Solid(0, 0, 4, 4, 2)).Trailer().Bytes(),
       {{50, 0, 0, 1, true}}, 1},
      {"a file cut off inside image data keeps that image",
       screen().Gce({.delay_cs = 5}).Image(Solid(0, 0, 4, 4, 1)).Gce({.delay_cs = 6})
           .Image(Solid(0, 0, 4, 4, 2)).DropLast(3).Bytes(),
       {{50, 0, 0, 1, true}, {60, 0, 1, 1, true}}, 2},
      {"no GIF signature, no frames", Bytes{'g', 'i', 'f', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, {}, 0},
  };
}

TEST(ConformanceLayout, GivesTheFramesTheControlMustShow) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    const GifLayout layout = ReadGifLayout(c.bytes);
    EXPECT_EQ(static_cast<int>(layout.images.size()), c.images);
    // An assertion that ends the test, because the loop indexes layout.frames by the expected
    // count and would read past the end of a shorter list.
    ASSERT_EQ(layout.frames.size(), c.frames.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      // Numbered from 1, as the report numbers frames, while the index stays zero-based.
      SCOPED_TRACE("frame " + std::to_string(i + 1));
      EXPECT_EQ(layout.frames[i].delay_ms, c.frames[i].delay_ms);
      EXPECT_EQ(layout.frames[i].disposal, c.frames[i].disposal);
      EXPECT_EQ(layout.frames[i].first_image, c.frames[i].first_image);
      EXPECT_EQ(layout.frames[i].image_count, c.frames[i].image_count);
      EXPECT_EQ(layout.frames[i].from_gce, c.frames[i].from_gce);
    }
  }
}

TEST(ConformanceLayout, ReadsTheBackgroundColourAndCutOffImages) {
  // No trailer is added, so the two bytes dropped come from the end of the image itself. The image
  // must still be listed, and marked as cut off.
  const GifLayout layout = ReadGifLayout(GifBuilder(4, 4).GlobalPalette(kPalette).Background(1)
                                             .Image({.width = 4, .height = 4, .indices = Ramp(4, 4, 4),
                                                     .interlaced = true})
                                             .DropLast(2)
                                             .Bytes());
  // Must hold before the next line dereferences the optional.
  ASSERT_TRUE(layout.background_color.has_value());
  // Background index 1 is the red entry of the palette. The layout gives the program's own
  // velmora::Rgb, not the test::Rgb the palette is built from, hence the qualified name.
  EXPECT_EQ(*layout.background_color, velmora::Rgb(255, 0, 0));
  ASSERT_EQ(layout.images.size(), 1u);
  EXPECT_TRUE(layout.images[0].interlaced);
  EXPECT_TRUE(layout.images[0].cut_off);
  // Two bits are enough for the indices 0 to 3 of a four-entry palette.
  EXPECT_EQ(layout.images[0].min_code_size, 2);

  // An index outside the table must give no colour at all, rather than a default one that could be
  // mistaken for the file's choice.
  const GifLayout outside = ReadGifLayout(GifBuilder(4, 4).GlobalPalette(kPalette).Background(9)
                                              .Image(Solid(0, 0, 4, 4, 1)).Trailer().Bytes());
  EXPECT_FALSE(outside.background_color.has_value()) << "index 9 is past a 4-entry table";
}

// ---------------------------------------------------------------------------
// The timeline check must catch every kind of mistiming.

GifLayout TwoFramesOf(int first_cs, int second_cs) {
  // Both images have an extension of their own, so the layout has two frames whatever the delays
  // are. The arguments are hundredths of a second.
  return ReadGifLayout(GifBuilder(4, 4).GlobalPalette(kPalette).Gce({.delay_cs = first_cs})
                           .Image(Solid(0, 0, 4, 4, 1)).Gce({.delay_cs = second_cs}).Image(Solid(0, 0, 4, 4, 2))
                           .Trailer().Bytes());
}

struct TimelineCase {
  const char* name;
  // Filled positionally. As the cases use it, the second value is the number of frames, the third
  // the times in milliseconds at which something was shown, then whether the run wrapped to the
  // first frame and whether the timer was still running.
  CycleRun run;
  // True when the check must report no problem at all.
  bool exact;
};

TEST(ConformanceTimeline, AcceptsExactlyTheFileDelays) {
  const GifLayout two = TwoFramesOf(5, 0);  // 50 ms, then 1 ms
  const GifLayout one = ReadGifLayout(
      GifBuilder(4, 4).GlobalPalette(kPalette).Gce({.delay_cs = 5}).Image(Solid(0, 0, 4, 4, 1)).Trailer().Bytes());
  const GifLayout none = ReadGifLayout(GifBuilder(4, 4).GlobalPalette(kPalette).Trailer().Bytes());
  // For the two-frame file the first frame is due at 10 ms, the second 50 ms later at 60, and the
  // wrap 1 ms after that at 61. The failing cases depart from this run one mistake at a time, so a
  // check that overlooks one kind is named by its case. A single frame is due at 0 with no timer
  // left running. A file without frames may show the cleared display at 0 or nothing, but nothing
  // later. The pointers refer to the three layouts above, which must outlive this list.
  const std::vector<std::pair<const GifLayout*, TimelineCase>> cases = {
      {&two, {"on time, with the wrap", {{}, 2, {10, 60, 61}, true, true}, true}},
      {&two, {"first frame late", {{}, 2, {11, 61, 62}, true, true}, false}},
      {&two, {"second frame early", {{}, 2, {10, 59, 60}, true, true}, false}},
      {&two, {"delay 0 not raised to 1 ms", {{}, 2, {10, 60, 60}, true, true}, false}},
      {&two, {"no wrap", {{}, 2, {10, 60}, false, true}, false}},
      {&two, {"timer stopped after the cycle", {{}, 2, {10, 60, 61}, true, false}, false}},
      {&two, {"a frame more than the file has", {{}, 3, {10, 60, 61, 62}, true, true}, false}},
      {&one, {"one frame, shown by the load", {{}, 1, {0}, false, false}, true}},
      {&one, {"one frame, timer left running", {{}, 1, {0}, false, true}, false}},
      {&one, {"one frame, shown twice", {{}, 1, {0, 1}, false, false}, false}},
      {&none, {"no frame, cleared display shown", {{}, 0, {0}, false, false}, true}},
      {&none, {"no frame, nothing shown", {{}, 0, {}, false, false}, true}},
      {&none, {"no frame, display shown late", {{}, 0, {10}, false, false}, false}},
  };
  for (const auto& [layout, c] : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> problems = TimelineProblems(c.run, *layout);
    // Either side can be the wrong one: a problem reported for an exact run, or none for a bad
    // one. The message therefore tests for an empty list before it calls front().
    EXPECT_EQ(problems.empty(), c.exact) << (problems.empty() ? std::string("no problem") : problems.front());
  }
}

// ---------------------------------------------------------------------------
// The analysis: a difference passes as deliberate only with the conventions
// it needs and nothing unexplained.

struct AnalysisCase {
  const char* name;
  FileConformance result;
  // Convention bits the analysis must ask for, 0 for none. It is independent of fully_explained: a
  // file can need a convention and still have something left that no convention covers.
  unsigned needed;
  bool fully_explained;
};

// Starts with the shown frames equal to the layout's frames and with no differences recorded. Each
// case then sets just the counters it is about, so that the outcome can be traced to them.
FileConformance Result(std::string reference, int frames, int reference_frames) {
  FileConformance result;
  result.name = "built.gif";
  result.frames = frames;
  result.layout_frames = frames;
  result.compared.reference = std::move(reference);
  result.compared.reference_frames = reference_frames;
  return result;
}

// Stands in for the cross-check against wuffs. With only a frame count set it reports no
// differences; a case adds those itself.
ReferenceComparison SecondReference(int frames) {
  ReferenceComparison comparison;
  comparison.reference = "wuffs";
  comparison.reference_frames = frames;
  return comparison;
}

std::vector<AnalysisCase> AnalysisCases() {
  std::vector<AnalysisCase> cases;
  // Takes the result by value, so a case passes its local copy and the list owns its own.
  const auto add = [&cases](const char* name, FileConformance result, unsigned needed, bool explained) {
    cases.push_back({name, std::move(result), needed, explained});
  };
  add("identical", Result("ImageMagick", 2, 2), 0, true);
  {
    auto r = Result("ImageMagick", 1, 3);
    // The reference has 3 frames and the control 1; the 2 composed images account for the gap, so
    // no convention is needed.
    r.compared.composed_images = 2;
    add("images composed into a frame", r, 0, true);
  }
  {
    auto r = Result("ImageMagick", 2, 1);
    r.compared.imageless = 1;
    add("a frame without image", r, 0, false);
  }
  {
    auto r = Result("wuffs", 0, 1);
    // Being blank is what makes this frame excusable. The next case has the same counts but a
    // frame with content, and must stay unexplained.
    r.compared.leftover_blank = 1;
    add("a blank reference frame the control gave up", r, kBlankFrameGivenUp, true);
  }
  {
    auto r = Result("wuffs", 0, 1);
    r.compared.leftover_content = 1;
    add("a reference frame with content the control gave up", r, 0, false);
  }
  {
    auto r = Result("ImageMagick", 1, 2);
    r.compared.leftover_content = 1;
    // A subset of leftover_content, not an addition to it: the one leftover frame is also the one
    // beyond the layout. The cross-check has 1 frame, as many as the control shows, which supports
    // the control's reading.
    r.compared.leftover_content_beyond_layout = 1;
    r.cross_check = SecondReference(1);
    add("ImageMagick reads past the end of the data", r, kDataEndsAtUnknownBlock, true);
  }
  {
    auto r = Result("ImageMagick", 1, 2);
    r.compared.leftover_content = 1;
    r.compared.leftover_content_beyond_layout = 1;
    // The sole change from the case before is the cross-check's count, 2 instead of 1. The second
    // reference now sides with ImageMagick, so the convention must no longer apply.
    r.cross_check = SecondReference(2);
    add("past the data, but the second reference shows it too", r, 0, false);
  }
  {
    auto r = Result("ImageMagick", 0, 1);
    r.compared.leftover_content = 1;
    r.compared.leftover_content_code_size = 1;
    r.cross_check = SecondReference(1);
    // The second reference has a frame too, but a blank one, so it did not render the image
    // either. That agreement is what allows the convention.
    r.cross_check->leftover_blank = 1;
    add("a code size both the control and the second reference refuse", r, kCodeSizeRefused, true);
  }
  {
    auto r = Result("ImageMagick", 1, 1);
    r.compared.differing_frames = 1;
    // All pixels that differ belong to the background class, so the single convention covers the
    // frame.
    r.compared.pixels_by_class[static_cast<std::size_t>(PixelClass::kBackgroundColor)] = 3;
    add("ImageMagick's background colour", r, kImageMagickBackground, true);
  }
  {
    auto r = Result("ImageMagick", 1, 1);
    r.compared.differing_frames = 1;
    r.compared.pixels_by_class[static_cast<std::size_t>(PixelClass::kBackgroundColor)] = 3;
    // The same 3 background pixels plus 1 unexplained. The convention is still needed, but it must
    // not hide the fourth pixel.
    r.compared.pixels_by_class[static_cast<std::size_t>(PixelClass::kUnexplained)] = 1;
    add("one pixel beyond the background colour", r, kImageMagickBackground, false);
  }
  {
    auto r = Result("wuffs", 1, 1);
    r.compared.differing_frames = 1;
    // A larger canvas is accepted from wuffs only; the next case gives ImageMagick the same
    // counters and expects no convention.
    r.compared.enlarged_canvas_frames = 1;
    add("the second reference's larger canvas", r, kCanvasEnlarged, true);
  }
  {
    auto r = Result("ImageMagick", 1, 1);
    r.compared.differing_frames = 1;
    r.compared.enlarged_canvas_frames = 1;
    add("ImageMagick with a larger canvas", r, 0, false);
  }
  {
    auto r = Result("wuffs", 1, 1);
    r.compared.differing_frames = 1;
    r.compared.other_size_frames = 1;
    add("a smaller reference canvas", r, 0, false);
  }
  {
    auto r = Result("ImageMagick", 2, 1);
    r.compared.beyond_reference = 1;
    add("a shown frame the reference lacks", r, 0, false);
  }
  {
    auto r = Result("ImageMagick", 0, 1);
    // The blank leftover frame still asks for its convention, yet a load error must remain
    // unexplained whatever else the file is excused for.
    r.load_error = "Out of memory";
    r.compared.leftover_blank = 1;
    add("LoadFile failed where the reference renders", r, kBlankFrameGivenUp, false);
  }
  return cases;
}

TEST(ConformanceAnalysis, ExplainsOnlyWhatConventionsCover) {
  for (const AnalysisCase& c : AnalysisCases()) {
    SCOPED_TRACE(c.name);
    const DifferenceAnalysis analysis = Analyze(c.result);
    // Compared as names rather than bits, so a failure prints which conventions are wrong instead
    // of two numbers.
    EXPECT_EQ(ConventionNames(analysis.needed), ConventionNames(c.needed));
    EXPECT_EQ(analysis.unexplained.empty(), c.fully_explained)
        << (analysis.unexplained.empty() ? std::string("nothing unexplained") : analysis.unexplained.front());
  }
}

TEST(ConformanceAnalysis, CountsEveryKindOfDifferenceAsOne) {
  // Each way of differing alone makes the file differ.
  const std::vector<std::pair<const char*, void (*)(FileConformance&)>> kinds = {
      {"a differing frame", [](FileConformance& r) { r.compared.differing_frames = 1; }},
      {"a frame without image", [](FileConformance& r) { r.compared.imageless = 1; }},
      {"a frame past the reference", [](FileConformance& r) { r.compared.beyond_reference = 1; }},
      {"a blank leftover", [](FileConformance& r) { r.compared.leftover_blank = 1; }},
      {"a leftover with content", [](FileConformance& r) { r.compared.leftover_content = 1; }},
      {"a load error", [](FileConformance& r) { r.load_error = "failed"; }},
  };
  // The starting point must count as equal; otherwise the loop below would pass without its
  // counters having any effect.
  EXPECT_FALSE(Result("ImageMagick", 1, 1).DiffersFromReference());
  for (const auto& [name, make] : kinds) {
    // A new result for each kind, so that no counter set by an earlier kind can make a later one
    // differ.
    auto r = Result("ImageMagick", 1, 1);
    make(r);
    EXPECT_TRUE(r.DiffersFromReference()) << name;
  }
}

// ---------------------------------------------------------------------------
// The list of deliberate differences.

TEST(ConformanceKnownDifferences, EveryEntryIsPreciseAndNamesAFileOfTheSuite) {
  std::set<std::string_view> names;
  std::set<std::string> files;
  for (const ConformanceFile& file : TheConformanceSet().files) files.insert(file.name);
  for (const KnownDifference& known : kKnownDifferences) {
    SCOPED_TRACE(std::string(known.file));
    // insert reports false in second when the name is already present, which catches a file with
    // two entries.
    EXPECT_TRUE(names.insert(known.file).second) << "listed twice";
    // An entry without a convention would excuse nothing and give no reason.
    EXPECT_NE(known.conventions, 0u);
    // Clears the known bits; whatever remains is a bit that no convention defines.
    EXPECT_EQ(known.conventions & ~kAllConventions, 0u) << "an unknown convention";
    EXPECT_FALSE(known.note.empty());
    // Corpus files can only be checked where the corpus is; examples always.
    const bool from_examples = known.file.rfind("examples/", 0) == 0;
    if (TheConformanceSet().shared_corpus || from_examples) {
      EXPECT_TRUE(files.count(std::string(known.file))) << "no such file in the suite";
    }
  }
}

// ---------------------------------------------------------------------------
// Whole checks of built files against ImageMagick.

struct BuiltFileCase {
  const char* name;
  Bytes bytes;
  // Whether the file should differ from ImageMagick at all. A deliberate difference is expected as
  // true here together with its convention in needed, so a difference that disappears fails the
  // test too.
  bool differs;
  unsigned needed;
};

TEST(ConformanceCheck, JudgesBuiltFilesAgainstImageMagick) {
  if (!ImageMagickAvailable()) GTEST_SKIP() << "ImageMagick is not installed at " << kImageMagick;
  // In the first file the indices 0, 2, 2, 0 with 0 transparent leave two corners of the 2x2
  // square red and paint the other two blue; disposal 2 then clears that square before the last
  // image. In the second file a 2x2 image covers 4 of the 16 screen pixels, and the 12 others are
  // where the background colour matters.
  const std::vector<BuiltFileCase> cases = {
      {"an animation with transparency and disposal 2 matches",
       GifBuilder(4, 4).GlobalPalette(kPalette).Netscape().Gce({.delay_cs = 10}).Image(Solid(0, 0, 4, 4, 1))
           .Gce({.delay_cs = 20, .disposal = 2, .transparent = 0})
           .Image({.left = 1, .top = 1, .width = 2, .height = 2, .indices = {0, 2, 2, 0}})
           .Gce({.delay_cs = 0, .disposal = 1}).Image(Solid(2, 0, 2, 2, 3)).Trailer().Bytes(),
       false, 0},
      {"a small opaque first frame shows ImageMagick's background colour",
       GifBuilder(4, 4).GlobalPalette(kPalette).Background(2).Gce({.delay_cs = 10}).Image(Solid(0, 0, 2, 2, 1))
           .Trailer().Bytes(),
       true, kImageMagickBackground},
      {"an image without its own extension is drawn into the frame before it",
       GifBuilder(4, 4).GlobalPalette(kPalette).Gce({.delay_cs = 10}).Image(Solid(0, 0, 4, 4, 1))
           .Image(Solid(1, 1, 2, 2, 2)).Trailer().Bytes(),
       false, 0},
      {"tiles with their own palettes make one picture",
       GifBuilder(4, 4).GlobalPalette(kPalette).Netscape()
           .Image({.width = 2, .height = 4, .indices = Fill(8, 1), .local_palette = {{10, 20, 30}, {40, 50, 60}}})
           .Image({.left = 2, .width = 2, .height = 4, .indices = Fill(8, 0), .local_palette = {{70, 80, 90}, {1, 2, 3}}})
           .Gce({.delay_cs = 10, .transparent = 0}).Image(Solid(1, 1, 2, 2, 0)).Image(Solid(3, 3, 1, 1, 0))
           .Trailer().Bytes(),
       false, 0},
      {"of two extensions before one image the later governs",
       GifBuilder(4, 4).GlobalPalette(kPalette).Gce({.delay_cs = 10}).Gce({.delay_cs = 20})
           .Image(Solid(0, 0, 4, 4, 1)).Trailer().Bytes(),
       false, 0},
      // An extension without image makes no frame, so its disposal 2 wipes
      // nothing: the frame after it still shows the first around its pixels.
      {"an extension without image disposes of nothing",
       GifBuilder(8, 8).GlobalPalette(kPalette).Gce({.delay_cs = 10, .disposal = 1}).Image(Solid(0, 0, 8, 8, 1))
           .Gce({.delay_cs = 10, .disposal = 2}).Gce({.delay_cs = 10}).Image(Solid(6, 6, 2, 2, 2)).Trailer().Bytes(),
       false, 0},
      {"GIF87a full-screen images play as an animation",
       GifBuilder(4, 4, "87a").GlobalPalette(kPalette).Image(Solid(0, 0, 4, 4, 1)).Image(Solid(0, 0, 4, 4, 2))
           .Image(Solid(0, 0, 4, 4, 3)).Trailer().Bytes(),
       false, 0},
  };
  TempFolder folder("velmora-conformance-logic");
  for (const BuiltFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = folder.path() / "built.gif";
    {
      // The inner scope closes the stream, and so writes out its buffer, before CheckFile opens
      // the file. Every case uses the same path, so trunc removes the bytes of the one before.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    }
    // The empty third member means there are no wuffs frames, so the file is judged against
    // ImageMagick alone.
    const FileConformance result = CheckFile({"built.gif", path, {}});
    EXPECT_EQ(result.compared.reference, "ImageMagick");
    // The message needs a FrameDifference even when none was found, as with a wrong frame count,
    // so an empty one is used then.
    EXPECT_EQ(result.DiffersFromReference(), c.differs) << Describe(result.compared.first_difference.value_or(
        FrameDifference{}));
    const DifferenceAnalysis analysis = Analyze(result);
    EXPECT_EQ(ConventionNames(analysis.needed), ConventionNames(c.needed));
    // front() is safe in this message and the next because gtest evaluates it only when the check
    // fails, which means the list has an entry.
    EXPECT_TRUE(analysis.unexplained.empty()) << analysis.unexplained.front();
    EXPECT_TRUE(result.timeline_problems.empty()) << result.timeline_problems.front();
    // Without an expected wrap, wrap_identical carries no result and must not be checked.
    if (result.wrap_expected) {
      EXPECT_TRUE(result.wrap_identical);
    }
  }
}

}  // namespace
}  // namespace velmora::test
