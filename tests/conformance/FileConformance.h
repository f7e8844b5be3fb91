// The conformance of one GIF file: one cycle played by the control, each
// shown frame compared with its reference frame, and the times of the frame
// switches compared with the file's delays. What is recorded is enough to say
// what kind of difference a file shows (see Conventions.h), not only that it
// differs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Color.h"
#include "tests/conformance/ConformanceFiles.h"
#include "tests/conformance/GifLayout.h"
#include "tests/conformance/OneCycle.h"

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

// What a differing pixel may be explained by.
enum class PixelClass {
  kUnexplained,
  kBackgroundColor,  // the control shows white, ImageMagick the GIF's background colour
  kLinearGray,       // ImageMagick shows the sRGB encoding of the control's grey
  kControlWhite,     // the control shows white (nothing) in a cut-off interlaced image, the second decoder a colour
};
inline constexpr std::size_t kPixelClasses = 4;

// The shown frames against one reference. Every shown frame falls into
// exactly one of: compared, checksum_only, imageless, beyond_reference; every
// reference frame into one of: the frame of a shown frame, composed_images,
// leftover_blank, leftover_content.
struct ReferenceComparison {
  std::string reference;  // "ImageMagick", "wuffs", or "none" (no reference rendered the file)
  std::string note;       // why a fallback was taken, or remarks
  int reference_frames = 0;

  int compared = 0;        // shown frames compared with their reference frame
  int identical = 0;
  int differing_frames = 0;
  int checksum_only = 0;   // the reference keeps only a checksum of the frame: not compared
  int imageless = 0;       // shown frames that hold no image, so no reference frame stands for them
  int beyond_reference = 0;  // shown frames whose reference frame the reference does not have

  // Reference frames of the images before the last one of a shown frame: the
  // references show each image as a frame, the control the frame's images
  // composed, which is the reference frame of its last image. Not a difference.
  int composed_images = 0;
  int leftover_blank = 0;  // reference frames of no shown frame that show nothing (all white)
  int leftover_content = 0;  // the same with something on them
  int leftover_content_beyond_layout = 0;  // of those, frames of images the file's layout does not have
  int leftover_content_code_size = 0;      // of those, frames of images with an LZW code size above 8
  std::string first_leftover_content;      // what the first of them shows, for reports

  // Differences of the compared frames, by class.
  std::array<std::size_t, kPixelClasses> pixels_by_class{};
  int enlarged_canvas_frames = 0;  // the reference canvas is larger in both directions
  int other_size_frames = 0;

  std::optional<FrameDifference> first_difference;
  std::optional<FrameDifference> first_unexplained;  // its pixel is the first kUnexplained one
};

struct FileConformance {
  std::string name;
  bool refused_screen = false;  // the display was beyond the platform's limit: the load was refused
  std::string load_error;      // what LoadFile raised
  std::int32_t frames = 0;     // the control's frame count
  int layout_frames = 0;       // frames the file's own layout gives
  int layout_images = 0;
  // The first frame (0-based) that holds more than one image, -1 when none:
  // the control shows its images composed into one picture.
  int first_composed_frame = -1;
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

// What is wrong with the times of a cycle's presentations, given the file's
// layout: the first frame 10 ms after the load (a new control's timer holds
// 10 ms), each later one its predecessor's delay after it, the wrap to frame 1
// after the last frame's delay; a one-frame file shown by the load itself with
// the timer stopped; a load without frames showing at most its cleared
// display, at once. A control that drops frames the layout has (a frame whose
// picture never decodes) is timed over the frames it has. Empty when exact.
std::vector<std::string> TimelineProblems(const CycleRun& run, const GifLayout& layout);

// "#rrggbb".
std::string HexColor(Color color);
// Where and how a frame differs, for messages and reports.
std::string Describe(const FrameDifference& difference);

}  // namespace velmora::test
