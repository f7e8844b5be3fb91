// Files whose shown frames differ from the reference on purpose: each names
// the file as the conformance table does, the conventions that explain the
// whole difference (Conventions.h) and what the file shows. A file is accepted
// only when the analysis of its difference needs exactly these conventions
// and leaves nothing unexplained; a difference on any other file fails the
// suite, and so does an entry whose file no longer differs, so the list never
// hides a change.
#pragma once

#include <string_view>

#include "tests/conformance/Conventions.h"

namespace velmora::test {

// Pairs a test file with the explanation its difference is allowed to have, and looks that pair up
// by file name. The entries sit in a compile-time table of literals, so nothing is allocated, and
// the lookup hands out pointers straight into that table. A caller gets either the entry, whose
// conventions it can hold against its own analysis, or null for a file that has no accepted
// difference. The members are filled by position, and the first and last have the same type, so
// swapping the two texts in an entry would still compile.
struct KnownDifference {
  // The directory is part of the key: overflow-codes.gif is listed under both
  // debian-gdk-pixbuf-tests/fail and gif-test-suite-pygif, and the bare name would not tell the
  // two apart.
  std::string_view file;
  unsigned conventions;
  // Text for people only; the lookup does not read it.
  std::string_view note;
};

// The array's size follows from its entries, and their order carries no meaning because the search
// needs no sorting. The notes hold numbers that can be checked. Four 1-pixel images at (0,0) cover
// one of the 4 pixels of a 2x2 screen, which leaves 3. Grey #555555 is 85/255 = 0.333; taken as
// linear light, its sRGB encoding is about 0.612, or 156 = 0x9c, hence #9c9c9c. Interlace pass 2
// holds rows 4, 12, 20 and so on, so a file cut off at row 20 has no data for passes 3 and 4.
inline constexpr KnownDifference kKnownDifferences[] = {
    {"wuffs-test-data/artificial-gif/frame-out-of-bounds.gif",
     kImageMagickBackground,
     "4 images without extensions composed into one frame on a 2x2 screen; they leave 1 pixel uncovered"},
    {"wuffs-test-data/artificial-gif/multiple-loop-counts.gif",
     kImageMagickBackground,
     "4 images of 1 pixel at (0,0) without extensions composed into one frame on a 2x2 screen: 3 pixels "
     "uncovered"},
    {"debian-gdk-pixbuf-tests/fail/overflow-codes-max.gif",
     kBlankFrameGivenUp,
     "LZW minimum code size 255: nothing decodes"},
    {"debian-gdk-pixbuf-tests/fail/overflow-codes.gif",
     kBlankFrameGivenUp,
     "LZW minimum code size 12: nothing decodes"},
    {"gif-test-suite-pygif/overflow-codes-max.gif",
     kBlankFrameGivenUp,
     "LZW minimum code size 255: nothing decodes"},
    {"gif-test-suite-pygif/overflow-codes.gif",
     kBlankFrameGivenUp,
     "LZW minimum code size 12: nothing decodes"},
    {"gif-test-suite-pygif/image-zero-height.gif",
     kBlankFrameGivenUp,
     "the file ends inside an image of height 0"},
    {"gif-test-suite-pygif/image-zero-size.gif",
     kBlankFrameGivenUp,
     "the file ends inside an image of size 0x0"},
    {"gif-test-suite-pygif/image-zero-width.gif",
     kBlankFrameGivenUp,
     "an image of width 0 with LZW minimum code size 59"},
    {"gif-test-suite-pygif/invalid-code.gif",
     kBlankFrameGivenUp,
     "the first code after the clear code is not a colour: nothing decodes"},
    {"image-gif-tests/crashtest/issue-96-small-codesize.gif",
     kBlankFrameGivenUp,
     "a 0x0 image on a 185x0 screen"},
    {"libnsgif-test-data/lzwof.gif",
     kBlankFrameGivenUp,
     "the first code after the clear code is not a colour: nothing decodes"},
    {"libnsgif-test-data/lzwoob.gif",
     kBlankFrameGivenUp,
     "LZW minimum code size 12: nothing decodes"},
    {"wuffs-test-data/artificial-gif/pixel-data-none.gif",
     kBlankFrameGivenUp,
     "the data is a clear code and the end code: no pixel"},
    {"wuffs-test-data/artificial-gif/zero-width-frame.gif",
     kBlankFrameGivenUp,
     "a 0x0 image"},
    {"gif-test-suite-pygif/max-codes.gif",
     kCodeSizeRefused,
     "LZW minimum code size 11"},
    {"pillow-tests-images/issue_2811.gif",
     kCodeSizeRefused,
     "LZW minimum code size 11"},
    {"pillow-tests-images/test_extents_transparency.gif",
     kDataEndsAtUnknownBlock,
     "a second GIF stream follows the first image without a trailer; ImageMagick shows its image as frame 2"},
    {"image-gif-tests/crashtest/issue-117-out-of-range.gif",
     kCanvasEnlarged,
     "ImageMagick gives up on the file; the second reference's canvas is 256x23850 to hold an image far "
     "beyond the screen; the logical screen area is what the control shows"},
    {"peterdn-gif-test-suite/gifs/animated_transparent_loop_frames_out_of_bounds.gif",
     kCanvasEnlarged,
     "ImageMagick gives up on the file; the second reference's canvas is 300x100 for a 100x100 screen; the "
     "100x100 area is identical in every frame"},
    {"gif-test-suite-pygif/dispose-restore-background.gif",
     kImageMagickBackground,
     "1-pixel frames with disposal 2 on a 2x2 screen, background index black"},
    {"gif-test-suite-pygif/missing-pixels.gif",
     kImageMagickBackground,
     "one 1x1 image on a 2x2 screen, background index black"},
    {"wuffs-test-data/artificial-gif/background-color.gif",
     kImageMagickBackground,
     "frame 1 covers 2 of 4 pixels, disposal 2 on both frames"},
    {"wuffs-test-data/artificial-gif/metadata-empty.gif",
     kImageMagickBackground,
     "a 1x1 image on a 2x2 screen"},
    {"wuffs-test-data/artificial-gif/metadata-full.gif",
     kImageMagickBackground,
     "a 1x1 image on a 2x2 screen"},
    {"wuffs-test-data/artificial-gif/small-frame-interlaced.gif",
     kImageMagickBackground,
     "a 1x1 interlaced image on a 5x5 screen"},
    {"examples/disposal.gif",
     kImageMagickBackground,
     "the opaque first frame covers only the bottom 8 rows and the background index is magenta"},
    {"wuffs-test-data/bricks-gray.gif",
     kImageMagickLinearGray,
     "a 256-entry grey ramp palette; ImageMagick shows #9c9c9c for #555555"},
    {"wuffs-test-data/hippopotamus.interlaced.truncated.gif",
     kInterlaceRowsReplicated,
     "cut off in pass 2 (row 20): rows of passes 3 and 4 are white here, copies of rows above in the reference"},
};

// Walks the table from the top and returns the first match, so a second entry for the same file
// would never be reached. The result points to static storage: it stays valid for the whole run
// and must not be freed.
inline const KnownDifference* FindKnownDifference(std::string_view file) {
  // Bound by reference because the address of the element is returned; a copy would be gone once
  // the function returns.
  for (const KnownDifference& known : kKnownDifferences) {
    // Compares length and bytes exactly, so a different case or path separator does not match.
    if (known.file == file) return &known;
  }
  // Also the answer for an empty name, since no entry has one; callers must test for null before
  // reading the conventions.
  return nullptr;
}

}  // namespace velmora::test
