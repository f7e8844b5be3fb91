// Checking one GIF file against its references and its own delays.
#include "tests/conformance/FileConformance.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "tests/conformance/GifLayout.h"
#include "tests/conformance/OneCycle.h"
#include "tests/conformance/ReferenceSource.h"

namespace velmora::test {
namespace {

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RgbImage Snapshot(const Bitmap& display) {
  RgbImage image{display.width(), display.height(), {}};
  image.pixels.resize(static_cast<std::size_t>(display.width()) * display.height());
  for (int y = 0; y < display.height(); ++y) {
    Color* out = image.pixels.data() + static_cast<std::size_t>(y) * display.width();
    const Color* row = display.ReadColorRow(y, 0, display.width(), out);
    if (row != out) std::copy_n(row, display.width(), out);
  }
  return image;
}

// Differences of `got` from `want` over the area both cover.
FrameDifference Compare(const RgbImage& got, const RgbImage& want) {
  FrameDifference difference;
  difference.got_width = got.width;
  difference.got_height = got.height;
  difference.want_width = want.width;
  difference.want_height = want.height;
  difference.size_differs = got.width != want.width || got.height != want.height;
  const int width = std::min(got.width, want.width);
  const int height = std::min(got.height, want.height);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* got_row = got.pixels.data() + static_cast<std::size_t>(y) * got.width;
    const std::uint32_t* want_row = want.pixels.data() + static_cast<std::size_t>(y) * want.width;
    for (int x = 0; x < width; ++x) {
      if (got_row[x] == want_row[x]) continue;
      if (difference.pixels++ == 0) {
        difference.x = x;
        difference.y = y;
        difference.got = got_row[x];
        difference.want = want_row[x];
      }
    }
  }
  return difference;
}

ReferenceComparison StartComparison(const Reference& reference, std::string note) {
  ReferenceComparison comparison;
  comparison.reference = reference.kind();
  comparison.note = std::move(note);
  comparison.reference_frames = reference.frame_count();
  return comparison;
}

// Writes a shown frame as PPM, for looking at what the control showed.
void DumpFrame(const std::filesystem::path& folder, const std::string& file, std::size_t presentation,
               const RgbImage& image) {
  std::string stem;
  for (char c : file) stem += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "-shown-%04zu.ppm", presentation);
  std::ofstream out(folder / (stem + suffix), std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (std::uint32_t pixel : image.pixels) {
    const char rgb[3] = {static_cast<char>(pixel & 0xFF), static_cast<char>((pixel >> 8) & 0xFF),
                         static_cast<char>((pixel >> 16) & 0xFF)};
    out.write(rgb, 3);
  }
}

bool IsDifference(const FrameDifference& difference) { return difference.size_differs || difference.pixels > 0; }

// The reference frame each shown frame stands for: the frame of its first
// image (references make one frame of every image).
int ReferenceIndexOf(const GifLayout& layout, std::size_t frame) {
  if (frame >= layout.frames.size()) return -1;
  return layout.frames[frame].first_image;
}

// The frames the control shows must switch exactly on the delays of the
// file's frames: the first 10 ms after the load (a new control's timer holds
// 10 ms), each later one its predecessor's delay after it, the wrap to frame 1
// after the last frame's delay; a one-frame file is shown by the load itself
// and stops the timer. A control that drops frames the layout has (a frame
// whose picture never decodes) is timed over the frames it has; frame counts
// are the reference comparison's business.
void CheckTimeline(const CycleRun& run, const GifLayout& layout, FileConformance& result) {
  auto& problems = result.timeline_problems;
  const auto frame_count = static_cast<std::size_t>(std::max(0, run.frame_count));
  if (frame_count > layout.frames.size()) {
    problems.push_back("frame count " + std::to_string(frame_count) + ", more than the " +
                       std::to_string(layout.frames.size()) + " the file's layout gives");
    return;
  }
  std::vector<std::int64_t> expected;
  if (frame_count == 1) {
    expected.push_back(0);
  } else if (frame_count > 1) {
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
  for (std::size_t i = 0; i < std::min(expected.size(), run.shown_at_ms.size()); ++i) {
    if (run.shown_at_ms[i] == expected[i]) continue;
    problems.push_back("presentation " + std::to_string(i + 1) + " at " + std::to_string(run.shown_at_ms[i]) +
                       " ms, want " + std::to_string(expected[i]) + " ms");
    break;  // later ones are shifted by the same amount
  }
  if (run.timer_running_at_end != (frame_count > 1)) {
    problems.push_back(std::string("timer ") + (run.timer_running_at_end ? "running" : "stopped") +
                       " after the cycle");
  }
}

}  // namespace

bool FileConformance::Differs(const ReferenceComparison& comparison) const {
  if (!load_error.empty() && comparison.reference_frames > 0) return true;
  return frames != comparison.reference_frames || comparison.differing_frames > 0 || comparison.not_compared > 0;
}

std::string HexColor(Color color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", RedOf(color), GreenOf(color), BlueOf(color));
  return text;
}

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

FileConformance CheckFile(const ConformanceFile& file) {
  FileConformance result;
  result.name = file.name;
  const GifLayout layout = ReadGifLayout(ReadBytes(file.path));
  result.layout_frames = static_cast<int>(layout.frames.size());
  result.layout_images = static_cast<int>(layout.images.size());
  for (std::size_t i = 0; i < layout.frames.size(); ++i) {
    if (layout.frames[i].image_count > 1) {
      result.first_shared_frame = static_cast<int>(i);
      break;
    }
  }

  // ImageMagick first; the second decoder where ImageMagick gives up.
  const std::unique_ptr<Reference> imagemagick = RenderWithImageMagick(file.path);
  const std::unique_ptr<Reference> wuffs = WuffsFramesIn(file.wuffs_folder);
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
    result.compared.reference = "none";
    result.compared.note = imagemagick->note() + "; " + wuffs->note();
  }

  const char* dump_folder = std::getenv("VELMORA_CONFORMANCE_DUMP");
  std::optional<RgbImage> first_shown;
  const PresentVisitor visit = [&](std::size_t presentation, std::int32_t frame_count, const Bitmap& display) {
    RgbImage shown = Snapshot(display);
    if (dump_folder) DumpFrame(dump_folder, file.name, presentation, shown);
    if (presentation == 0) first_shown = shown;
    // Only a one-frame load presents inside LoadFile, and that is frame 1.
    const auto cycle_length = static_cast<std::size_t>(std::max(1, frame_count));
    if (presentation == cycle_length && frame_count > 1) {
      // The wrap: the second cycle starts as the first did.
      const FrameDifference wrap = Compare(shown, *first_shown);
      result.wrap_identical = !IsDifference(wrap);
      result.wrap_pixels = wrap.pixels;
      return;
    }
    if (presentation >= cycle_length) return;
    const int reference_index = ReferenceIndexOf(layout, presentation);
    for (auto& [reference, comparison] : comparisons) {
      std::optional<RgbImage> want;
      if (reference_index >= 0) want = reference->Frame(reference_index);
      if (!want) {
        ++comparison->not_compared;
        continue;
      }
      ++comparison->compared;
      FrameDifference difference = Compare(shown, *want);
      if (!IsDifference(difference)) {
        ++comparison->identical;
        continue;
      }
      ++comparison->differing_frames;
      if (!comparison->first_difference) {
        difference.frame = static_cast<int>(presentation);
        difference.reference_frame = reference_index;
        comparison->first_difference = difference;
      }
    }
  };

  const CycleRun run = PlayOneCycle(file.path, visit);
  result.frames = run.frame_count;
  result.load_error = run.load_error;
  result.wrap_expected = run.frame_count > 1;
  CheckTimeline(run, layout, result);
  return result;
}

}  // namespace velmora::test
