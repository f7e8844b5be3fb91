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

// Each has a name and a reason that the report prints (Conventions.cpp).
enum Convention : unsigned {
  kBlankFrameGivenUp = 1u << 2,        // a frame that decodes to nothing is given up; a reference shows it blank
  kDataEndsAtUnknownBlock = 1u << 3,   // an unknown byte ends the data; ImageMagick reads on
  kImageMagickBackground = 1u << 4,    // ImageMagick shows the GIF's background colour where nothing is drawn
  kImageMagickLinearGray = 1u << 5,    // ImageMagick gamma-encodes an all-grey palette
  kCanvasEnlarged = 1u << 6,           // the second reference's canvas grows to hold the first frame
  kInterlaceRowsReplicated = 1u << 7,  // the second reference fills missing interlaced rows with copies
  kCodeSizeRefused = 1u << 8,          // an LZW code size above 8 is refused, as by the second reference
};
inline constexpr unsigned kAllConventions = kBlankFrameGivenUp | kDataEndsAtUnknownBlock | kImageMagickBackground |
                                           kImageMagickLinearGray | kCanvasEnlarged | kInterlaceRowsReplicated |
                                           kCodeSizeRefused;

// "blank frame given up", ... ; "+" between several; "none" for none.
std::string ConventionNames(unsigned conventions);
// Name and reason of each convention in the set.
std::vector<std::pair<std::string_view, std::string_view>> ConventionReasons(unsigned conventions);

struct DifferenceAnalysis {
  unsigned needed = 0;                   // the conventions the difference needs
  std::vector<std::string> unexplained;  // what no convention explains
};

// Analyses how the shown frames differ from the reference used.
DifferenceAnalysis Analyze(const FileConformance& result);

}  // namespace velmora::test
