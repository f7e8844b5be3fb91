// Writes a presented image as an 8-bit RGB PNG file through libpng.
#pragma once

#include <filesystem>

#include "FrameImage.h"

namespace kestrix {

// Throws Failure naming the file; a file that could not be written whole is
// removed again.
void WritePng(const std::filesystem::path& path, const FrameImage& image);

}  // namespace kestrix
