// The conventions in which this control and the reference renderings part
// on purpose, and the analysis that says which of them a file's difference
// needs and what no convention explains. A file may be accepted as a
// deliberate difference only when nothing is left unexplained and the
// conventions it needs are exactly the ones listed for it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/conformance/FileConformance.h"

namespace velmora::test {

enum Convention : unsigned {
  // A frame runs from one graphic-control extension to the next, so images
  // without their own extension sit in the frame before them; the frame shows
  // its first image. References make a frame of every image.
  kImagesShareAFrame = 1u << 0,
  // A graphic-control extension followed by no image is a frame of its own
  // (it shows nothing for its delay); references drop it.
  kImagelessFrameKept = 1u << 1,
  // A frame whose picture decodes to nothing is given up; a reference emits
  // it as a blank frame.
  kBlankFrameGivenUp = 1u << 2,
  // An unknown byte between blocks ends the data, as the second decoder has
  // it; ImageMagick reads on into what follows (a second GIF stream).
  kDataEndsAtUnknownBlock = 1u << 3,
  // ImageMagick paints what the first frame leaves uncovered, and what
  // disposal 2 restores, in the GIF's background colour when the first frame
  // has no transparent colour; the control shows its own background there.
  kImageMagickBackground = 1u << 4,
  // ImageMagick takes an all-grey palette for linear grey and writes its
  // sRGB encoding; the control shows the palette's colours as they are.
  kImageMagickLinearGray = 1u << 5,
  // The second decoder enlarges its canvas to hold the first frame; the
  // control keeps the logical screen, as ImageMagick does.
  kCanvasEnlarged = 1u << 6,
  // The second decoder fills the rows an interlaced image cut off before its
  // last pass never reached with copies of the rows above; the control leaves
  // them transparent.
  kInterlaceRowsReplicated = 1u << 7,
  // An image whose LZW minimum code size is above 8, the format's limit, is
  // refused by the picture loader (giflib), as by the second decoder, whose
  // frame for it is blank; ImageMagick decodes it.
  kCodeSizeRefused = 1u << 8,
};

// "images share a frame", ... ; "+" between several; "none" for none.
std::string ConventionNames(unsigned conventions);
// Name and reason of each convention in the set.
std::vector<std::pair<std::string_view, std::string_view>> ConventionReasons(unsigned conventions);
inline constexpr unsigned kAllConventions = (1u << 9) - 1;

struct DifferenceAnalysis {
  unsigned needed = 0;                   // the conventions the difference needs
  std::vector<std::string> unexplained;  // what no convention explains
};

// Analyses how the shown frames differ from the reference used.
DifferenceAnalysis Analyze(const FileConformance& result);

}  // namespace velmora::test
