// The block structure of a GIF file, walked once from the end of the header
// block, giving the pieces the frame splitter cuts the file into: a piece
// starts at a graphic-control extension that stands at a block boundary (never
// at bytes that merely look like one inside image data or another extension),
// or at a plain image that covers the whole logical screen and follows another
// image of the piece (drawn into that frame it would hide all of it), and
// runs up to the next such start, or up to the end of the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora::frames {

// Length of the header block (signature, logical screen, global colour table),
// at most the length of the data.
std::size_t HeaderBlockLength(std::span<const std::uint8_t> data) noexcept;

struct GifPiece {
  std::size_t begin = 0;  // file offsets: the piece is [begin, end)
  std::size_t end = 0;
  // What lies between the header block and the first graphic-control
  // extension, when the file holds one (possibly nothing at all).
  bool lead = false;
  // No piece follows: the data ends after this one (trailer, end of file, or a
  // break in the structure).
  bool last = false;

  // The piece starts with a graphic-control extension; its fields, when they
  // lie inside its data sub-block.
  bool has_gce = false;
  bool has_disposal = false;
  int disposal = 0;  // 0..7
  bool has_delay = false;
  int delay_cs = 0;  // hundredths of a second

  // The first image descriptor of the piece (wherever it stands in it).
  bool has_image = false;
  int left = 0;
  int top = 0;
  // Every image of the piece: how many, and the area their picture covers:
  // the union of the first image's rectangle and the parts of the later ones
  // on the logical screen (empty images count, but add no area).
  int image_count = 0;
  int area_left = 0;
  int area_top = 0;
  int area_right = 0;
  int area_bottom = 0;

  // The file ends inside the data sub-blocks of an image of this piece.
  // data_cut_at is the offset of the incomplete sub-block's length byte, or
  // the end of the file when it ends between sub-blocks.
  bool data_cut = false;
  std::size_t data_cut_at = 0;
};

// Walks the pieces in file order, each in time proportional to its length.
class GifWalker {
 public:
  explicit GifWalker(std::span<const std::uint8_t> data) noexcept;
  // The same walk going on from `resume_at`, the start of a piece (not the
  // lead piece) that a walk of a shorter part of the same data gave.
  GifWalker(std::span<const std::uint8_t> data, std::size_t resume_at) noexcept;

  std::size_t header_length() const noexcept { return header_length_; }

  // The next piece; false when none is left.
  bool Next(GifPiece& piece) noexcept;

 private:
  enum class Stop { AtCut, AtEnd };

  bool IsGceAt(std::size_t at) const noexcept;
  void AddImage(GifPiece& piece, int left, int top, int width, int height) const noexcept;
  Stop WalkPiece(GifPiece& piece) const noexcept;
  void ReadGceFields(GifPiece& piece) const noexcept;
  // Offset after the terminator of the sub-blocks that start at `at`, or 0
  // when the file ends first (no chain ends at offset 0).
  std::size_t SkipSubBlocks(std::size_t at) const noexcept;

  std::span<const std::uint8_t> data_;
  std::size_t header_length_;
  int screen_width_ = 0;
  int screen_height_ = 0;
  std::size_t next_ = 0;
  bool first_ = true;
  bool done_ = false;
};

}  // namespace velmora::frames
