// Checking one GIF file against its references and its own delays.
#include "tests/conformance/FileConformance.h"

#include "platform/base/Limits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

#include "tests/conformance/GifLayout.h"
#include "tests/conformance/OneCycle.h"
#include "tests/conformance/ReferenceSource.h"

namespace velmora::test {
namespace {

// A file that cannot be opened gives an empty vector, not an error. Binary mode keeps Windows from
// translating line ends inside the GIF data.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An image without pixels counts as blank, because all_of holds for an empty range.
bool IsBlank(const RgbImage& image) {
  return std::all_of(image.pixels.begin(), image.pixels.end(), [](std::uint32_t pixel) { return pixel == kWhite; });
}

// Writes a shown frame as PPM, for looking at what the control showed.
void DumpFrame(const std::filesystem::path& folder, const std::string& file, std::size_t presentation,
               const RgbImage& image) {
  std::string stem;
  // Replacing other characters, path separators among them, keeps the dump a single file directly
  // inside the folder. The cast is needed because isalnum is undefined for negative char values.
  for (char c : file) stem += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "-shown-%04zu.ppm", presentation);
  std::ofstream out(folder / (stem + suffix), std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (std::uint32_t pixel : image.pixels) {
    // A pixel holds red in its lowest byte, then green, then blue, while PPM wants the bytes in
    // the order R, G, B.
    const char rgb[3] = {static_cast<char>(pixel & 0xFF), static_cast<char>((pixel >> 8) & 0xFF),
                         static_cast<char>((pixel >> 16) & 0xFF)};
    out.write(rgb, 3);
  }
}

// The sRGB encoding of a linear channel value, as ImageMagick writes a
// palette it took for linear grey.
std::uint8_t SrgbEncoded(std::uint8_t linear) {
  const double value = linear / 255.0;
  // The standard sRGB curve. 128 gives 0.502, encoded 0.737, so 188; 0 and 255 map to themselves,
  // so black and white look the same in both encodings.
  const double encoded = value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(encoded * 255));
}

bool IsGrey(Color color) { return RedOf(color) == GreenOf(color) && GreenOf(color) == BlueOf(color); }

// Sorts a differing pixel into what could explain it, given the reference.
class PixelClassifier {
 public:
  // Scans the layout once so that the call per pixel stays cheap. The cut-off flag is for the
  // whole file: one interlaced image that was cut off sets it for every frame.
  PixelClassifier(std::string_view reference, const GifLayout& layout)
      : imagemagick_(reference == "ImageMagick"),
        background_(layout.background_color),
        interlaced_cut_off_(std::any_of(layout.images.begin(), layout.images.end(),
                                        [](const LayoutImage& image) { return image.interlaced && image.cut_off; })) {}

  // Expects two colours that differ. The reference decides which explanations are tried, so a
  // white pixel in place of the background colour is explained against ImageMagick but not against
  // the second decoder.
  PixelClass operator()(Color got, Color want) const {
    if (imagemagick_) {
      if (got == kWhite && background_ && want == *background_) return PixelClass::kBackgroundColor;
      // The grey must match the encoding exactly: shown #808080 against #bcbcbc (128 against 188)
      // is explained, #808080 against #bdbdbd is not.
      if (IsGrey(got) && IsGrey(want) && RedOf(want) == SrgbEncoded(RedOf(got))) return PixelClass::kLinearGray;
      return PixelClass::kUnexplained;
    }
    // The reference's colour is not looked at, nor where the pixel lies: in such a file, white
    // shown where the reference has another colour is enough.
    if (interlaced_cut_off_ && got == kWhite) return PixelClass::kControlWhite;
    return PixelClass::kUnexplained;
  }

 private:
  bool imagemagick_;
  std::optional<std::uint32_t> background_;
  bool interlaced_cut_off_;
};

// Pixel classes of one frame comparison, with the first unexplained pixel; x stays -1 until there
// is one.
struct PixelTally {
  std::array<std::size_t, kPixelClasses> by_class{};
  int unexplained_x = -1;
  int unexplained_y = -1;
  Color unexplained_got = 0;
  Color unexplained_want = 0;
};

// Differences of `got` from `want` over the area both cover.
FrameDifference Compare(const RgbImage& got, const RgbImage& want, const PixelClassifier& classify,
                        PixelTally& tally) {
  FrameDifference difference;
  difference.got_width = got.width;
  difference.got_height = got.height;
  difference.want_width = want.width;
  difference.want_height = want.height;
  difference.size_differs = got.width != want.width || got.height != want.height;
  // Sizes may differ, so the loops stay within the overlap, and the row pointers below step by
  // each image's own width to keep the rows aligned.
  const int width = std::min(got.width, want.width);
  const int height = std::min(got.height, want.height);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* got_row = got.pixels.data() + static_cast<std::size_t>(y) * got.width;
    const std::uint32_t* want_row = want.pixels.data() + static_cast<std::size_t>(y) * want.width;
    for (int x = 0; x < width; ++x) {
      if (got_row[x] == want_row[x]) continue;
      // The post-increment makes this true for the first differing pixel alone, in row order from
      // the top left.
      if (difference.pixels++ == 0) {
        difference.x = x;
        difference.y = y;
        difference.got = got_row[x];
        difference.want = want_row[x];
      }
      const PixelClass pixel_class = classify(got_row[x], want_row[x]);
      ++tally.by_class[static_cast<std::size_t>(pixel_class)];
      if (pixel_class == PixelClass::kUnexplained && tally.unexplained_x < 0) {
        tally.unexplained_x = x;
        tally.unexplained_y = y;
        tally.unexplained_got = got_row[x];
        tally.unexplained_want = want_row[x];
      }
    }
  }
  return difference;
}

// A size difference counts even when the overlapping pixels all agree.
bool IsDifference(const FrameDifference& difference) { return difference.size_differs || difference.pixels > 0; }

ReferenceComparison StartComparison(const Reference& reference, std::string note) {
  ReferenceComparison comparison;
  comparison.reference = reference.kind();
  comparison.note = std::move(note);
  comparison.reference_frames = reference.frame_count();
  return comparison;
}

// One shown frame against its reference frame.
void CompareFrame(const RgbImage& shown, std::size_t frame, const GifLayout& layout, const Reference& reference,
                  ReferenceComparison& comparison) {
  // Without an image in the layout there is no reference index to compute, so the frame is counted
  // and left uncompared.
  if (frame >= layout.frames.size() || layout.frames[frame].first_image < 0) {
    ++comparison.imageless;
    return;
  }
  // The references make a frame of every image, each drawn over the ones
  // before: the frame of a frame's last image shows all of its images.
  const int reference_index = layout.frames[frame].first_image + layout.frames[frame].image_count - 1;
  // Indices count from 0: a frame with first_image 2 and image_count 3 needs reference frame 4,
  // which a reference of 4 frames (0 to 3) does not have.
  if (reference_index >= reference.frame_count()) {
    ++comparison.beyond_reference;
    return;
  }
  const std::optional<RgbImage> want = reference.Frame(reference_index);
  if (!want) {
    // The reference knows this frame but has no pixels for it. It is counted apart, neither as
    // identical nor as differing, so it does not make the file fail.
    ++comparison.checksum_only;
    return;
  }
  ++comparison.compared;
  const PixelClassifier classify(comparison.reference, layout);
  PixelTally tally;
  FrameDifference difference = Compare(shown, *want, classify, tally);
  if (!IsDifference(difference)) {
    ++comparison.identical;
    return;
  }
  ++comparison.differing_frames;
  difference.frame = static_cast<int>(frame);
  difference.reference_frame = reference_index;
  // Frames arrive in playing order, so the first one stored is the earliest difference; later ones
  // only add to the counters.
  if (!comparison.first_difference) comparison.first_difference = difference;

  if (difference.size_differs) {
    // The sizes are known to differ here, so this means larger in at least one dimension and
    // smaller in none. For a 100x80 frame, 120x80 is enlarged, while 120x60 is another size.
    const bool enlarged = want->width >= shown.width && want->height >= shown.height;
    ++(enlarged ? comparison.enlarged_canvas_frames : comparison.other_size_frames);
  }
  for (std::size_t i = 0; i < kPixelClasses; ++i) comparison.pixels_by_class[i] += tally.by_class[i];
  if (tally.unexplained_x >= 0 && !comparison.first_unexplained) {
    // Starts from a copy to keep the frame numbers and sizes, then replaces position, colours and
    // count. With 50 differing pixels of which 3 are unexplained, the report names the first of
    // those 3 and says 3.
    FrameDifference unexplained = difference;
    unexplained.x = tally.unexplained_x;
    unexplained.y = tally.unexplained_y;
    unexplained.got = tally.unexplained_got;
    unexplained.want = tally.unexplained_want;
    unexplained.pixels = tally.by_class[static_cast<std::size_t>(PixelClass::kUnexplained)];
    comparison.first_unexplained = unexplained;
  }
}

// "reference frame 1: 129 pixels not white, first (281,0) #fbfbfb".
std::string DescribeContent(int index, const std::optional<RgbImage>& frame) {
  std::string text = "reference frame " + std::to_string(index + 1);
  if (!frame) return text + ": kept only as a checksum";
  std::size_t count = 0;
  std::size_t first = frame->pixels.size();
  for (std::size_t i = 0; i < frame->pixels.size(); ++i) {
    if (frame->pixels[i] == kWhite) continue;
    if (count++ == 0) first = i;
  }
  text += ": " + std::to_string(count) + " pixels not white";
  if (count > 0) {
    const auto width = static_cast<std::size_t>(std::max(1, frame->width));
    // Turns the index back into coordinates: in a frame 300 wide, index 881 is (281,2).
    text += ", first (" + std::to_string(first % width) + "," + std::to_string(first / width) + ") " +
            HexColor(frame->pixels[first]);
  }
  return text;
}

// The reference frames that no shown frame was compared with: images of a
// shown frame before its last, and frames of no shown frame at all.
void AccountForReferenceFrames(std::int32_t frames, const GifLayout& layout, const Reference& reference,
                               ReferenceComparison& comparison) {
  // Runs after playing, when the number of shown frames is known. Reference frames are matched to
  // images by index, one frame per image, so a shown frame accounts for a run of them.
  std::set<int> accounted;
  const auto shown = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, frames)), layout.frames.size());
  for (std::size_t k = 0; k < shown; ++k) {
    const LayoutFrame& frame = layout.frames[k];
    for (int i = 0; i < frame.image_count; ++i) {
      const int index = frame.first_image + i;
      if (index >= reference.frame_count()) break;
      accounted.insert(index);
      // Images before the last have no comparison of their own, since later images are drawn over
      // them before the frame is shown. A frame made of images 2, 3 and 4 accounts for all three
      // and adds 2 here.
      if (i + 1 < frame.image_count) ++comparison.composed_images;
    }
  }
  for (int index = 0; index < reference.frame_count(); ++index) {
    if (accounted.count(index)) continue;
    const std::optional<RgbImage> frame = reference.Frame(index);
    // A frame kept only as a checksum cannot be shown to be blank, so it falls to the content
    // side.
    if (frame && IsBlank(*frame)) {
      ++comparison.leftover_blank;
    } else {
      if (comparison.leftover_content++ == 0) comparison.first_leftover_content = DescribeContent(index, frame);
      // The two counters below exclude each other. Analyze accepts an explanation when one of them
      // equals the whole of leftover_content, so both are subsets of that count.
      if (index >= static_cast<int>(layout.images.size())) {
        ++comparison.leftover_content_beyond_layout;
      } else if (layout.images[static_cast<std::size_t>(index)].min_code_size > 8) {
        ++comparison.leftover_content_code_size;
      }
    }
  }
}

}  // namespace

// Builds the times at which presentations should happen from the layout's delays and holds the
// recorded ones against them, then checks the timer. An empty result means the timeline agrees.
std::vector<std::string> TimelineProblems(const CycleRun& run, const GifLayout& layout) {
  std::vector<std::string> problems;
  const auto frame_count = static_cast<std::size_t>(std::max(0, run.frame_count));
  if (frame_count > layout.frames.size()) {
    problems.push_back("frame count " + std::to_string(frame_count) + ", more than the " +
                       std::to_string(layout.frames.size()) + " the file's layout gives");
    // Going on would read delays past the end of layout.frames.
    return problems;
  }
  std::vector<std::int64_t> expected;
  if (frame_count == 0 && !run.shown_at_ms.empty()) {
    expected.push_back(0);  // the cleared display, shown by the load itself
  } else if (frame_count == 1) {
    // A single frame is presented by the load itself, at time 0, and has no wrap.
    expected.push_back(0);
  } else if (frame_count > 1) {
    // With several frames the first is due 10 ms after the load, and each later one after the
    // delay of the frame before it. Delays of 100 and 50 ms give 10, 110 and, for the wrap, 160:
    // three presentations for two frames.
    std::int64_t at_ms = 10;
    for (std::size_t i = 0; i < frame_count; ++i) {
      expected.push_back(at_ms);
      at_ms += layout.frames[i].delay_ms;
    }
    expected.push_back(at_ms);  // the wrap
  }
  if (run.shown_at_ms.size() != expected.size()) {
    problems.push_back(std::to_string(run.shown_at_ms.size()) + " presentations, want " +
                       std::to_string(expected.size()));
  }
  // A wrong number of presentations does not end the check; the part both lists share is still
  // compared, to show where they first part.
  for (std::size_t i = 0; i < std::min(expected.size(), run.shown_at_ms.size()); ++i) {
    if (run.shown_at_ms[i] == expected[i]) continue;
    problems.push_back("presentation " + std::to_string(i + 1) + " at " + std::to_string(run.shown_at_ms[i]) +
                       " ms, want " + std::to_string(expected[i]) + " ms");
    break;  // later ones are shifted by the same amount
  }
  // The timer should go on running for an animation and be stopped for a single frame or none.
  if (run.timer_running_at_end != (frame_count > 1)) {
    problems.push_back(std::string("timer ") + (run.timer_running_at_end ? "running" : "stopped") +
                       " after the cycle");
  }
  return problems;
}

// load_error belongs to the file and not to c, so it counts against whichever comparison is passed
// in. Frames known only by checksum and composed images are left out: neither is a difference.
bool FileConformance::Differs(const ReferenceComparison& c) const {
  if (!load_error.empty() && c.reference_frames > 0) return true;
  return c.differing_frames > 0 || c.imageless > 0 || c.beyond_reference > 0 ||
         c.leftover_blank > 0 || c.leftover_content > 0;
}

std::string HexColor(Color color) {
  // Exactly "#", six digits and the terminating zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", RedOf(color), GreenOf(color), BlueOf(color));
  return text;
}

// Frame numbers are printed from 1 though stored from 0. Size and pixel parts appear only when
// they apply, so a pure size difference has no pixel text.
std::string Describe(const FrameDifference& difference) {
  std::string text = "frame " + std::to_string(difference.frame + 1) + " (reference frame " +
                     std::to_string(difference.reference_frame + 1) + ")";
  if (difference.size_differs) {
    text += ": size " + std::to_string(difference.got_width) + "x" + std::to_string(difference.got_height) +
            ", want " + std::to_string(difference.want_width) + "x" + std::to_string(difference.want_height);
  }
  if (difference.pixels > 0) {
    text += ": " + std::to_string(difference.pixels) + " pixels differ, first at (" + std::to_string(difference.x) +
            "," + std::to_string(difference.y) + ") got " + HexColor(difference.got) + " want " +
            HexColor(difference.want);
  }
  return text;
}

// Reads the layout, picks the references, then plays one cycle with a visitor that compares frames
// as they are shown. Leftover reference frames and the timeline are judged afterwards, because
// both need the finished run.
FileConformance CheckFile(const ConformanceFile& file) {
  FileConformance result;
  result.name = file.name;
  const GifLayout layout = ReadGifLayout(ReadBytes(file.path));
  result.layout_frames = static_cast<int>(layout.frames.size());
  result.layout_images = static_cast<int>(layout.images.size());
  for (std::size_t i = 0; i < layout.frames.size(); ++i) {
    if (layout.frames[i].image_count > 1) {
      result.first_composed_frame = static_cast<int>(i);
      break;
    }
  }

  // ImageMagick first; the second decoder where ImageMagick gives up.
  const std::unique_ptr<Reference> imagemagick = RenderWithImageMagick(file.path);
  const std::unique_ptr<Reference> wuffs = WuffsFramesIn(file.wuffs_folder);
  // Holds pointers into result and to the references above, so result.cross_check must not be
  // reset or reassigned while the visitor or the accounting below still uses them.
  std::vector<std::pair<const Reference*, ReferenceComparison*>> comparisons;
  if (imagemagick->rendered()) {
    result.compared = StartComparison(*imagemagick, imagemagick->note());
    comparisons.emplace_back(imagemagick.get(), &result.compared);
    if (wuffs->rendered()) {
      result.cross_check = StartComparison(*wuffs, wuffs->note());
      comparisons.emplace_back(wuffs.get(), &*result.cross_check);
    }
  } else if (wuffs->rendered()) {
    result.compared = StartComparison(*wuffs, imagemagick->note() + "; " + wuffs->note());
    comparisons.emplace_back(wuffs.get(), &result.compared);
  } else {
    // With no comparisons registered, the run still checks blankness, the wrap and the timeline.
    result.compared.reference = "none";
    result.compared.note = imagemagick->note() + "; " + wuffs->note();
  }

  const char* dump_folder = std::getenv("VELMORA_CONFORMANCE_DUMP");
  std::optional<RgbImage> first_shown;
  const PresentVisitor visit = [&](std::size_t presentation, std::int32_t frame_count, const RgbImage& shown) {
    if (dump_folder) DumpFrame(dump_folder, file.name, presentation, shown);
    if (frame_count == 0) {
      // A load that found no frame may show its cleared display, nothing else.
      if (!IsBlank(shown)) {
        result.timeline_problems.push_back("a load without frames showed a display that is not blank");
      }
      return;
    }
    if (presentation == 0) first_shown = shown;
    // Only a one-frame load presents inside LoadFile, and that is frame 1.
    const auto cycle_length = static_cast<std::size_t>(std::max(1, frame_count));
    // Presentations count from 0: with 3 frames, 0 to 2 are the cycle and 3 is the wrap. This
    // relies on presentation 0 having filled first_shown.
    if (presentation == cycle_length && frame_count > 1) {
      // The wrap: the second cycle starts as the first did.
      PixelTally ignored;
      // The classifier is there because Compare wants one; its classes go into a tally that is
      // thrown away.
      const FrameDifference wrap = Compare(shown, *first_shown, PixelClassifier("", layout), ignored);
      result.wrap_identical = !IsDifference(wrap);
      result.wrap_pixels = wrap.pixels;
      return;
    }
    if (presentation >= cycle_length) return;
    for (auto& [reference, comparison] : comparisons) {
      CompareFrame(shown, presentation, layout, *reference, *comparison);
    }
  };

  const CycleRun run = PlayOneCycle(file.path, visit);
  // Widened before multiplying: a 65535x65535 screen has 4294836225 pixels, more than a 32-bit int
  // holds.
  const std::int64_t screen_pixels = std::int64_t{layout.screen_width} * layout.screen_height;
  // All three signs are required, so an out-of-memory error on a screen within the limit is still
  // treated as an ordinary load error.
  if (run.shown_at_ms.empty() && screen_pixels > kMaxSurfacePixels &&
      run.load_error.find("Out of memory") != std::string::npos) {
    // A display beyond the platform's limit is refused with an error: the
    // defined outcome for a bomb of a logical screen. Nothing is shown.
    result.frames = 0;
    result.refused_screen = true;
    // Returns before the accounting, which would otherwise count the reference's frames as
    // leftovers and report a difference.
    return result;
  }
  result.frames = run.frame_count;
  result.load_error = run.load_error;
  result.wrap_expected = run.frame_count > 1;
  for (auto& [reference, comparison] : comparisons) {
    AccountForReferenceFrames(result.frames, layout, *reference, *comparison);
  }
  // Appended, since the visitor may already have reported a display that was not blank.
  for (std::string& problem : TimelineProblems(run, layout)) result.timeline_problems.push_back(std::move(problem));
  return result;
}

}  // namespace velmora::test
