// The structural walk over a GIF file's blocks.
#include "frames/GifStructure.h"

namespace velmora::frames {
namespace {

constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::size_t kScreenLength = 13;
constexpr std::size_t kImageDescriptorLength = 10;

// 3 x 2^(n+1) bytes for the size code n in the low bits of a packed byte.
constexpr std::size_t ColorTableBytes(std::uint8_t packed) { return std::size_t{3} << ((packed & 0x07) + 1); }

}  // namespace

std::size_t HeaderBlockLength(std::span<const std::uint8_t> data) noexcept {
  std::size_t length = kScreenLength;
  if (data.size() > 10 && (data[10] & 0x80) != 0) length += ColorTableBytes(data[10]);
  return length < data.size() ? length : data.size();
}

GifWalker::GifWalker(std::span<const std::uint8_t> data) noexcept
    : data_(data), header_length_(HeaderBlockLength(data)), next_(header_length_) {}

bool GifWalker::IsGceAt(std::size_t at) const noexcept {
  return at + 1 < data_.size() && data_[at] == kExtensionIntroducer && data_[at + 1] == kGraphicControlLabel;
}

bool GifWalker::Next(GifPiece& piece) noexcept {
  if (done_) return false;
  piece = GifPiece{};
  piece.begin = next_;
  if (first_) {
    first_ = false;
    piece.lead = true;
    if (IsGceAt(next_)) {
      // The first graphic-control extension follows the header block at once:
      // the lead piece is empty.
      piece.end = next_;
      return true;
    }
  } else {
    piece.has_gce = true;
    ReadGceFields(piece);
  }
  if (WalkPiece(piece) == Stop::AtEnd) {
    piece.last = true;
    // Without any graphic-control extension the one piece is not a lead piece.
    if (piece.lead) piece.lead = false;
    done_ = true;
  }
  next_ = piece.end;
  return true;
}

void GifWalker::ReadGceFields(GifPiece& piece) const noexcept {
  const std::size_t at = piece.begin;
  if (at + 2 >= data_.size()) return;
  const std::size_t block_size = data_[at + 2];
  if (block_size >= 1 && at + 3 < data_.size()) {
    piece.has_disposal = true;
    piece.disposal = (data_[at + 3] & 0x1C) >> 2;
  }
  if (block_size >= 3 && at + 5 < data_.size()) {
    piece.has_delay = true;
    piece.delay_cs = data_[at + 4] | (data_[at + 5] << 8);
  }
}

std::size_t GifWalker::SkipSubBlocks(std::size_t at) const noexcept {
  const std::size_t size = data_.size();
  for (;;) {
    if (at >= size) return 0;
    const std::size_t length = data_[at];
    ++at;
    if (length == 0) return at;
    at += length;
  }
}

GifWalker::Stop GifWalker::WalkPiece(GifPiece& piece) const noexcept {
  const std::size_t size = data_.size();
  std::size_t at = piece.begin;
  for (;;) {
    if (at >= size) {  // no trailer: every byte is kept
      piece.end = size;
      return Stop::AtEnd;
    }
    const std::uint8_t introducer = data_[at];
    if (introducer == kTrailer) {
      piece.end = at;  // bytes after the trailer are not part of the data
      return Stop::AtEnd;
    }
    if (introducer == kExtensionIntroducer) {
      if (at + 1 >= size) {
        piece.end = size;
        return Stop::AtEnd;
      }
      if (data_[at + 1] == kGraphicControlLabel && at != piece.begin) {
        piece.end = at;  // the next piece starts here
        return Stop::AtGce;
      }
      const std::size_t after = SkipSubBlocks(at + 2);
      if (after == 0) {  // broken off inside the extension
        piece.end = size;
        return Stop::AtEnd;
      }
      at = after;
      continue;
    }
    if (introducer == kImageSeparator) {
      if (at + kImageDescriptorLength > size) {  // broken off inside the descriptor
        piece.end = size;
        return Stop::AtEnd;
      }
      if (!piece.has_image) {
        piece.has_image = true;
        piece.left = data_[at + 1] | (data_[at + 2] << 8);
        piece.top = data_[at + 3] | (data_[at + 4] << 8);
      }
      const std::uint8_t packed = data_[at + 9];
      std::size_t next = at + kImageDescriptorLength;
      if ((packed & 0x80) != 0) next += ColorTableBytes(packed);
      next += 1;  // LZW minimum code size
      if (next > size) {  // broken off inside the local table or before the data
        piece.end = size;
        return Stop::AtEnd;
      }
      // The data sub-blocks; where the file ends inside them is remembered,
      // so that the frame written from this piece can be closed off.
      for (;;) {
        if (next >= size) {
          piece.data_cut = true;
          piece.data_cut_at = size;
          piece.end = size;
          return Stop::AtEnd;
        }
        const std::size_t length = data_[next];
        if (length == 0) {
          ++next;
          break;
        }
        if (next + 1 + length > size) {
          piece.data_cut = true;
          piece.data_cut_at = next;
          piece.end = size;
          return Stop::AtEnd;
        }
        next += 1 + length;
      }
      at = next;
      continue;
    }
    // Anything else between blocks ends the data, as a trailer would; browsers
    // treat such a file the same way.
    piece.end = at;
    return Stop::AtEnd;
  }
}

}  // namespace velmora::frames
