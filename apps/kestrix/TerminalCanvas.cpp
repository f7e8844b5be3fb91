// Half-block drawing of a frame image.
#include "TerminalCanvas.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace kestrix {
namespace {

// One character shows two pixels: its upper half takes the foreground colour and its lower half
// the background colour.
constexpr std::string_view kUpperHalfBlock = "\xE2\x96\x80";  // U+2580

// "ESC [ 38;2;R;G;B m" or, from the palette, "ESC [ 38;5;N m" (48 for the
// background).
void AppendColor(std::string& out, bool foreground, velmora::Color color, TerminalColors colors) {
  out += foreground ? "\x1b[38;" : "\x1b[48;";
  if (colors == TerminalColors::Palette256) {
    out += "5;";
    out += std::to_string(Nearest256(color));
  } else {
    out += "2;";
    out += std::to_string(velmora::RedOf(color));
    out += ';';
    out += std::to_string(velmora::GreenOf(color));
    out += ';';
    out += std::to_string(velmora::BlueOf(color));
  }
  out += 'm';
}

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The cube level nearest to a channel value.
int CubeStep(int value) {
  int best = 0;
  for (int step = 1; step < 6; ++step) {
    if (std::abs(kCubeLevels[step] - value) < std::abs(kCubeLevels[best] - value)) best = step;
  }
  return best;
}

int DistanceSquared(velmora::Color a, velmora::Color b) {
  const int red = int(velmora::RedOf(a)) - int(velmora::RedOf(b));
  const int green = int(velmora::GreenOf(a)) - int(velmora::GreenOf(b));
  const int blue = int(velmora::BlueOf(a)) - int(velmora::BlueOf(b));
  return red * red + green * green + blue * blue;
}

bool Contains(const char* text, std::string_view part) {
  return text != nullptr && std::string_view(text).find(part) != std::string_view::npos;
}

// Rounds up, for a of 0 or more and b above 0: 7 by 3 gives 9 / 3 = 3.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

// Either argument may be null, as for an unset variable. Unless one of them announces direct
// colour, the palette is used.
TerminalColors ColorsFor(const char* colorterm, const char* term) {
  if (colorterm != nullptr && (std::string_view(colorterm) == "truecolor" || std::string_view(colorterm) == "24bit")) {
    return TerminalColors::Direct;
  }
  if (term != nullptr && (std::string_view(term).ends_with("-direct") || Contains(term, "truecolor") ||
                          Contains(term, "24bit"))) {
    return TerminalColors::Direct;
  }
  return TerminalColors::Palette256;
}

// Expects 16 to 255. For 208 the cube number is 192, which splits into steps 5, 2 and 0 and gives
// 255, 135, 0.
velmora::Color ColorOf256(int index) {
  if (index >= 232) {
    const int grey = 8 + 10 * (index - 232);
    return velmora::Rgb(grey, grey, grey);
  }
  const int cube = index - 16;
  return velmora::Rgb(kCubeLevels[cube / 36], kCubeLevels[cube / 6 % 6], kCubeLevels[cube % 6]);
}

// Finds the best cube colour and the best grey, then takes the closer one, the cube on a tie. For
// 100, 100, 100 the cube offers 59 (95 each, distance 75) and the ramp 241 (98 each, distance 12),
// so 241 wins.
int Nearest256(velmora::Color color) {
  const int cube = 16 + 36 * CubeStep(velmora::RedOf(color)) + 6 * CubeStep(velmora::GreenOf(color)) +
                   CubeStep(velmora::BlueOf(color));
  // The grey ramp's step nearest to the mean of the channels.
  const int mean = (int(velmora::RedOf(color)) + int(velmora::GreenOf(color)) + int(velmora::BlueOf(color))) / 3;
  const int grey = 232 + std::clamp((mean - 8 + 5) / 10, 0, 23);
  return DistanceSquared(ColorOf256(grey), color) < DistanceSquared(ColorOf256(cube), color) ? grey : cube;
}

// One step serves both directions, which keeps the proportions, and a limit of 0 or less means
// none. A 200 x 100 image in 80 columns and 24 rows needs step 3 both ways, giving 67 columns and
// 17 rows. Pixels are picked, not averaged.
TerminalPicture DrawHalfBlocks(const FrameImage& image, int max_columns, int max_rows, TerminalColors colors) {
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
    // With an odd number of pixel rows the last text row has no lower pixel, and its lower half
    // shows the terminal's default background.
    const bool has_lower = lower_y < image.height;
    // Colours are only repeated when what is sent changes along the row.
    const auto sent = [colors](velmora::Color color) -> long {
      return colors == TerminalColors::Palette256 ? Nearest256(color) : long(color);
    };
    // Starts afresh for each row because the reset at the row's end clears the colours. -1 means
    // nothing sent yet, and -2 that the default background is already set.
    long last_fore = -1;
    long last_back = -1;
    for (int column = 0; column < picture.columns; ++column) {
      const int x = column * step;
      const velmora::Color upper = image.At(x, upper_y);
      if (sent(upper) != last_fore) {
        AppendColor(picture.text, true, upper, colors);
        last_fore = sent(upper);
      }
      if (has_lower) {
        const velmora::Color lower = image.At(x, lower_y);
        if (sent(lower) != last_back) {
          AppendColor(picture.text, false, lower, colors);
          last_back = sent(lower);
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
