// Reference renderings of a GIF made by ImageMagick: every frame of
// `convert FILE -coalesce`, flattened over white, as RGB pixels.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "tests/support/GifBuilder.h"

namespace velmora::test {

inline constexpr const char* kImageMagick = "/usr/bin/convert";

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00BBGGRR, as the control's colours
};

inline bool ImageMagickAvailable() { return std::filesystem::exists(kImageMagick); }

// Reads a binary PPM (P6, maxval 255); header comments are skipped.
inline std::optional<RgbImage> ReadPpm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const auto next_token = [&in]() {
    std::string token;
    while (in && token.empty()) {
      const int c = in.get();
      if (c == '#') {
        std::string ignored;
        std::getline(in, ignored);
      } else if (c != EOF && !std::isspace(c)) {
        token.push_back(static_cast<char>(c));
        while (in && !std::isspace(in.peek()) && in.peek() != EOF) token.push_back(static_cast<char>(in.get()));
      } else if (c == EOF) {
        break;
      }
    }
    return token;
  };
  const std::string magic = next_token();
  const int width = std::atoi(next_token().c_str());
  const int height = std::atoi(next_token().c_str());
  const int maxval = std::atoi(next_token().c_str());
  if (!in || magic != "P6" || maxval != 255 || width <= 0 || height <= 0) return std::nullopt;
  in.get();  // the one whitespace byte before the pixels
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return std::nullopt;
  RgbImage image{width, height, {}};
  image.pixels.reserve(bytes.size() / 3);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    image.pixels.push_back(std::uint32_t{bytes[i]} | (std::uint32_t{bytes[i + 1]} << 8) |
                           (std::uint32_t{bytes[i + 2]} << 16));
  }
  return image;
}

// The name of reference frame `index` (0-based) in a folder filled by
// RenderImageMagickFrames.
inline std::string ImageMagickFrameName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04d.ppm", index);
  return name;
}

struct ImageMagickRendering {
  int exit_status = -1;  // of convert; non-zero when it gave up or reported a corrupt image
  int frames = 0;        // frame files written, frame-0000.ppm on
};

// Writes the coalesced frames over white into `folder` as PPM files, one per
// frame, and says how it went. Files are not read here, so callers with many
// large frames can read them one at a time.
inline ImageMagickRendering RenderImageMagickFrames(const std::filesystem::path& gif,
                                                    const std::filesystem::path& folder) {
  const std::string command = std::string(kImageMagick) + " '" + gif.string() +
                              "' -coalesce -background white -alpha remove -alpha off '" +
                              (folder / "frame-%04d.ppm").string() + "' 2>/dev/null";
  ImageMagickRendering rendering;
  const int status = std::system(command.c_str());
  rendering.exit_status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (std::filesystem::exists(folder / ImageMagickFrameName(rendering.frames))) ++rendering.frames;
  return rendering;
}

// The coalesced frames over white; empty when ImageMagick gives up on the file.
inline std::vector<RgbImage> ImageMagickFrames(const std::filesystem::path& gif) {
  TempFolder folder("velmora-reference");
  const ImageMagickRendering rendering = RenderImageMagickFrames(gif, folder.path());
  if (rendering.exit_status != 0) return {};
  std::vector<RgbImage> frames;
  for (int i = 0; i < rendering.frames; ++i) {
    auto image = ReadPpm(folder.path() / ImageMagickFrameName(i));
    if (!image) return {};
    frames.push_back(std::move(*image));
  }
  return frames;
}

}  // namespace velmora::test
