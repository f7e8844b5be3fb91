// Draws an image in a terminal with 24-bit colour: each character cell is an
// upper half block whose foreground is the upper pixel and whose background
// is the lower one, so a cell shows two pixels stacked.
#pragma once

#include <string>

#include "FrameImage.h"

namespace kestrix {

struct TerminalPicture {
  std::string text;  // the rows, each ending in a colour reset and "\n"
  int rows = 0;
  int columns = 0;
  int step = 1;      // image pixels per cell side (nearest neighbour)
};

// Fits the image into `max_columns` x `max_rows` cells by taking every
// step-th pixel (0 = no limit). An odd last pixel row leaves the lower half of
// its cells in the terminal's own background.
TerminalPicture DrawHalfBlocks(const FrameImage& image, int max_columns, int max_rows);

}  // namespace kestrix
