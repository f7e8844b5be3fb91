// Reading the second reference's frame lists and PNG frames (libpng's
// simplified reader: 8-bit RGBA out, no colour conversion for 8-bit input).
#include "tests/conformance/WuffsReference.h"

#include <png.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace velmora::test {
namespace {

// Turns a reference folder into a list of PNG names and decodes single frames from it on request.
// ReadWuffsFrames walks frames.tsv: lines starting with # may give the canvas size, the first
// other non-empty line is the column header, and later rows add frames in file order.
// ReadPngOverWhite works on one PNG alone and needs nothing from the list.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

// "... ; canvas 100x100 ; ..." in the comment line that opens frames.tsv.
void ReadCanvas(const std::string& comment, WuffsFrames& frames) {
  const auto at = comment.find("canvas ");
  if (at == std::string::npos) return;
  int width = 0;
  int height = 0;
  // Both numbers must parse, otherwise the canvas keeps its earlier size.
  if (std::sscanf(comment.c_str() + at, "canvas %dx%d", &width, &height) == 2) {
    frames.canvas_width = width;
    frames.canvas_height = height;
  }
}

struct PngImageFree {
  void operator()(png_image* image) const noexcept { png_image_free(image); }
};

}  // namespace

WuffsFrames ReadWuffsFrames(const std::filesystem::path& folder) {
  WuffsFrames frames;
  frames.folder = folder;
  std::ifstream in(folder / "frames.tsv");
  if (!in) return frames;
  frames.present = true;
  std::string line;
  bool header_seen = false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      ReadCanvas(line, frames);
      continue;
    }
    if (!header_seen) {  // index, png, crc32_rgba8_nonpremul, duration_cs, end_time_cs
      header_seen = true;
      continue;
    }
    const auto fields = SplitTabs(line);
    if (fields.size() < 2) continue;
    // A "-" becomes an empty name instead of being dropped, so that position in the list stays the
    // frame index.
    frames.pngs.push_back(fields[1] == "-" ? std::string() : fields[1]);
  }
  return frames;
}

std::optional<RgbImage> ReadPngOverWhite(const std::filesystem::path& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return std::nullopt;
  // Frees the reader's state on every way out (freeing twice is harmless).
  std::unique_ptr<png_image, PngImageFree> release(&image);
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so the format has to be set before this line.
  std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return std::nullopt;

  RgbImage out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  out.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned alpha = rgba[i + 3];
    const auto over_white = [alpha](unsigned channel) {
      // Adding 127 rounds to the nearest value. Black at alpha 128 gives (0 + 32385 + 127) / 255 =
      // 127, alpha 0 gives 255, and alpha 255 gives the channel unchanged.
      return (channel * alpha + 255u * (255u - alpha) + 127u) / 255u;
    };
    // Red goes into the low byte and blue into the third.
    out.pixels.push_back(over_white(rgba[i]) | (over_white(rgba[i + 1]) << 8) | (over_white(rgba[i + 2]) << 16));
  }
  return out;
}

}  // namespace velmora::test
