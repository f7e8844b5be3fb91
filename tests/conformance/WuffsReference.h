// The second reference: frames rendered by another general GIF decoder and
// kept beside the shared corpus (a folder per GIF with frames.tsv and one PNG
// per frame). Its canvas starts transparent, so frames are flattened over
// white here, as the control's display starts white.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ReferenceFrames.h"

namespace velmora::test {

struct WuffsFrames {
  bool present = false;          // the folder and its frames.tsv were found
  int canvas_width = 0;          // the decoder's canvas, which may be larger
  int canvas_height = 0;         // than the logical screen
  std::vector<std::string> pngs;  // per frame: PNG file name, empty when only a checksum was kept
  std::filesystem::path folder;
};

// Reads frames.tsv of one GIF's reference folder.
WuffsFrames ReadWuffsFrames(const std::filesystem::path& folder);

// A PNG file as RGB over white (alpha blended onto white); nullopt when it
// cannot be read.
std::optional<RgbImage> ReadPngOverWhite(const std::filesystem::path& png);

}  // namespace velmora::test
