// Which conventions a file's difference from its reference needs.
#include "tests/conformance/Conventions.h"

#include <array>

namespace velmora::test {
namespace {

// One row of the table below, tying a convention bit to the texts printed for it. The views point
// at string literals, so copies of them stay valid for the whole run.
struct ConventionText {
  Convention convention;
  std::string_view name;
  std::string_view reason;
};

// Row order is the order in which names and reasons come out. A convention needs a row here:
// without one its bit is dropped by both functions below, and on its own it prints as "none".
constexpr std::array<ConventionText, 7> kConventions = {{
    {kBlankFrameGivenUp, "blank frame given up",
     "a frame whose picture decodes to nothing is given up, leaving the cleared display; the reference emits a "
     "frame that is blank over white"},
    {kDataEndsAtUnknownBlock, "data ends at an unknown block",
     "an unknown byte between blocks ends the data, as in the second reference; ImageMagick reads on into what "
     "follows (a second GIF stream)"},
    {kImageMagickBackground, "ImageMagick background colour",
     "when the first frame has no transparent colour, ImageMagick paints what it leaves uncovered, and what "
     "disposal 2 restores, in the GIF's background colour; the control shows its own background (white), as the "
     "second reference and browsers do"},
    {kImageMagickLinearGray, "ImageMagick linear grey",
     "ImageMagick takes an all-grey palette for linear grey and writes its sRGB encoding; the control shows the "
     "palette's colours as they are, as the second reference does"},
    {kCanvasEnlarged, "canvas enlarged",
     "the second reference enlarges its canvas to hold the first frame; the control keeps the logical screen, "
     "as ImageMagick does"},
    {kInterlaceRowsReplicated, "interlaced rows replicated",
     "the second reference fills the rows that an interlaced image cut off before its last pass never reached "
     "with copies of the rows above; the control leaves them transparent"},
    {kCodeSizeRefused, "code size above 8 refused",
     "an image whose LZW minimum code size is above 8, the format's limit, is refused by the picture loader, "
     "as by the second reference, whose frame for it is blank; ImageMagick decodes it"},
}};

std::size_t Pixels(const ReferenceComparison& c, PixelClass pixel_class) {
  return c.pixels_by_class[static_cast<std::size_t>(pixel_class)];
}

}  // namespace

// Walks the table and not the bits, so equal sets give equal text however they were put together:
// kCanvasEnlarged | kBlankFrameGivenUp gives "blank frame given up + canvas enlarged". The
// conformance test compares needed and listed sets through this text.
std::string ConventionNames(unsigned conventions) {
  std::string names;
  for (const ConventionText& text : kConventions) {
    if ((conventions & text.convention) == 0) continue;
    if (!names.empty()) names += " + ";
    names += text.name;
  }
  return names.empty() ? "none" : names;
}

std::vector<std::pair<std::string_view, std::string_view>> ConventionReasons(unsigned conventions) {
  std::vector<std::pair<std::string_view, std::string_view>> reasons;
  for (const ConventionText& text : kConventions) {
    if ((conventions & text.convention) != 0) reasons.emplace_back(text.name, text.reason);
  }
  return reasons;
}

// Turns the counters of result.compared into convention bits and unexplained texts. The two
// outputs are filled independently, so a file can need a convention and still have something
// unexplained. The cross-check is consulted for leftover frames with content alone.
DifferenceAnalysis Analyze(const FileConformance& result) {
  const ReferenceComparison& c = result.compared;
  DifferenceAnalysis analysis;
  auto& unexplained = analysis.unexplained;
  const bool imagemagick = c.reference == "ImageMagick";

  // A load error matters when the reference has frames to show; if it has none, failing to load is
  // no difference.
  if (!result.load_error.empty() && c.reference_frames > 0) {
    unexplained.push_back("LoadFile raised: " + result.load_error);
  }

  // Frame counts.
  if (c.imageless > 0) unexplained.push_back(std::to_string(c.imageless) + " shown frames that hold no image");
  if (c.leftover_blank > 0) analysis.needed |= kBlankFrameGivenUp;
  if (c.beyond_reference > 0) {
    unexplained.push_back(std::to_string(c.beyond_reference) + " shown frames the reference does not have");
  }
  if (c.leftover_content > 0) {
    // Only frames of images past the end of the data, with the second
    // decoder ending the data where the control does.
    const bool past_the_data = imagemagick && c.leftover_content == c.leftover_content_beyond_layout &&
                               result.cross_check && result.cross_check->reference_frames == result.frames;
    // Or only frames of images the second decoder refuses as well.
    const bool refused_by_both = imagemagick && c.leftover_content == c.leftover_content_code_size &&
                                 result.cross_check && result.cross_check->leftover_content == 0 &&
                                 result.cross_check->leftover_blank == c.leftover_content;
    // Both tests cover the whole leftover count, so one frame that does not fit leaves all of them
    // unexplained. With 5 ImageMagick frames against 3 shown single-image frames, the two
    // leftovers lie beyond the layout's 3 images, and a second decoder that also stops at 3
    // confirms where the data ends.
    if (past_the_data) {
      analysis.needed |= kDataEndsAtUnknownBlock;
    } else if (refused_by_both) {
      analysis.needed |= kCodeSizeRefused;
    } else {
      unexplained.push_back(std::to_string(c.leftover_content) +
                            " reference frames with content that the control never shows");
    }
  }

  // Pixels of frames compared one to one.
  if (Pixels(c, PixelClass::kBackgroundColor) > 0) analysis.needed |= kImageMagickBackground;
  if (Pixels(c, PixelClass::kLinearGray) > 0) analysis.needed |= kImageMagickLinearGray;
  // PixelClassifier gives this class for the second reference alone, as it gives the two classes
  // above for ImageMagick alone.
  if (Pixels(c, PixelClass::kControlWhite) > 0) analysis.needed |= kInterlaceRowsReplicated;
  if (Pixels(c, PixelClass::kUnexplained) > 0) {
    std::string text = std::to_string(Pixels(c, PixelClass::kUnexplained)) + " pixels no convention explains";
    if (c.first_unexplained) text += ", first in " + Describe(*c.first_unexplained);
    unexplained.push_back(text);
  }
  // The extra canvas area takes no part in the pixel comparison, so the size is judged here by
  // itself.
  if (c.enlarged_canvas_frames > 0) {
    if (imagemagick) {
      unexplained.push_back("ImageMagick's canvas is larger than the logical screen");
    } else {
      analysis.needed |= kCanvasEnlarged;
    }
  }
  // A reference smaller than the shown frame in either dimension lands here.
  if (c.other_size_frames > 0) {
    unexplained.push_back(std::to_string(c.other_size_frames) + " frames of another size than the reference's");
  }
  return analysis;
}

}  // namespace velmora::test
