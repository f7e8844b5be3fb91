// The conformance of one GIF file: one cycle played by the control, each
// shown frame compared with its reference frame, and the times of the frame
// switches compared with the file's delays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Color.h"
#include "tests/conformance/ConformanceFiles.h"

namespace velmora::test {

struct FrameDifference {
  int frame = 0;             // 0-based frame of the cycle
  int reference_frame = 0;   // the reference frame it was compared with
  std::size_t pixels = 0;    // differing pixels where both images have pixels
  int x = -1;                // the first differing pixel, row by row
  int y = -1;
  Color got = 0;
  Color want = 0;
  bool size_differs = false;
  int got_width = 0;
  int got_height = 0;
  int want_width = 0;
  int want_height = 0;
};

// The shown frames against one reference.
struct ReferenceComparison {
  std::string reference;       // "ImageMagick", "wuffs", or "none" (no reference rendered the file)
  std::string note;            // why a fallback was taken, or remarks
  int reference_frames = 0;
  int compared = 0;            // frames compared with a reference frame
  int identical = 0;
  int not_compared = 0;        // shown frames without a reference frame to compare with
  int differing_frames = 0;
  std::optional<FrameDifference> first_difference;
};

struct FileConformance {
  std::string name;
  std::string load_error;      // what LoadFile raised
  std::int32_t frames = 0;     // the control's frame count
  int layout_frames = 0;       // frames the file's own layout gives
  int layout_images = 0;
  // The first frame (0-based) that holds more than one image, -1 when none:
  // the control shows only the first image of a frame.
  int first_shared_frame = -1;
  ReferenceComparison compared;  // with the reference used
  // With the second reference too, when ImageMagick was used and the second
  // reference is there: evidence for telling a reference's convention apart
  // from a fault of ours.
  std::optional<ReferenceComparison> cross_check;
  // The wrap: frame 1 of the second cycle must equal frame 1 of the first.
  bool wrap_expected = false;
  bool wrap_identical = false;
  std::size_t wrap_pixels = 0;
  // Everything wrong with the times of the frame switches; empty when exact.
  std::vector<std::string> timeline_problems;

  // The shown frames are not what the reference used shows (count or pixels).
  bool DiffersFromReference() const { return Differs(compared); }
  bool Differs(const ReferenceComparison& comparison) const;
};

FileConformance CheckFile(const ConformanceFile& file);

// "#rrggbb".
std::string HexColor(Color color);
// One line saying where and how the frames differ, for messages and reports.
std::string Describe(const FrameDifference& difference);

}  // namespace velmora::test
