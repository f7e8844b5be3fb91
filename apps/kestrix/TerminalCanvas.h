// Draws an image in a terminal: each character cell is an upper half block
// whose foreground is the upper pixel and whose background is the lower one,
// so a cell shows two pixels stacked. Colours go out as 24-bit values where
// the terminal says it takes them, else as the nearest of the 256 colours of
// the xterm palette.
#pragma once

#include <string>

#include "FrameImage.h"

namespace kestrix {

enum class TerminalColors { Direct, Palette256 };

// 24-bit colour when COLORTERM is "truecolor" or "24bit", or TERM names a
// direct-colour terminal ("...-direct", "...truecolor", "...24bit"); the
// 256-colour palette otherwise. Null stands for an unset variable.
TerminalColors ColorsFor(const char* colorterm, const char* term);

// The index of the colour of the xterm palette (16 .. 255: the 6 x 6 x 6 cube
// and the grey ramp) nearest to `color`, and that colour.
int Nearest256(velmora::Color color);
velmora::Color ColorOf256(int index);

struct TerminalPicture {
  std::string text;  // the rows, each ending in a colour reset and "\n"
  int rows = 0;
  int columns = 0;
  int step = 1;      // image pixels per cell side (nearest neighbour)
};

// Fits the image into `max_columns` x `max_rows` cells by taking every
// step-th pixel (0 = no limit). An odd last pixel row leaves the lower half of
// its cells in the terminal's own background.
TerminalPicture DrawHalfBlocks(const FrameImage& image, int max_columns, int max_rows,
                               TerminalColors colors = TerminalColors::Direct);

}  // namespace kestrix
