// Half-block drawing of a frame image.
#include "TerminalCanvas.h"

#include <algorithm>

namespace kestrix {
namespace {

constexpr std::string_view kUpperHalfBlock = "\xE2\x96\x80";  // U+2580

void AppendColor(std::string& out, std::string_view sgr_prefix, velmora::Color color) {
  out += "\x1b[";
  out += sgr_prefix;
  out += std::to_string(velmora::RedOf(color));
  out += ';';
  out += std::to_string(velmora::GreenOf(color));
  out += ';';
  out += std::to_string(velmora::BlueOf(color));
  out += 'm';
}

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

TerminalPicture DrawHalfBlocks(const FrameImage& image, int max_columns, int max_rows) {
  TerminalPicture picture;
  if (image.empty()) return picture;
  int step = 1;
  if (max_columns > 0) step = std::max(step, CeilDiv(image.width, max_columns));
  if (max_rows > 0) step = std::max(step, CeilDiv(image.height, 2 * max_rows));
  picture.step = step;
  picture.columns = CeilDiv(image.width, step);
  const int pixel_rows = CeilDiv(image.height, step);
  picture.rows = CeilDiv(pixel_rows, 2);

  for (int row = 0; row < picture.rows; ++row) {
    const int upper_y = 2 * row * step;
    const int lower_y = (2 * row + 1) * step;
    const bool has_lower = lower_y < image.height;
    // Colours are only repeated when they change along the row.
    long last_fore = -1;
    long last_back = -1;
    for (int column = 0; column < picture.columns; ++column) {
      const int x = column * step;
      const velmora::Color upper = image.At(x, upper_y);
      if (upper != last_fore) {
        AppendColor(picture.text, "38;2;", upper);
        last_fore = upper;
      }
      if (has_lower) {
        const velmora::Color lower = image.At(x, lower_y);
        if (lower != last_back) {
          AppendColor(picture.text, "48;2;", lower);
          last_back = lower;
        }
      } else if (last_back != -2) {
        picture.text += "\x1b[49m";
        last_back = -2;
      }
      picture.text += kUpperHalfBlock;
    }
    picture.text += "\x1b[0m\n";
  }
  return picture;
}

}  // namespace kestrix
