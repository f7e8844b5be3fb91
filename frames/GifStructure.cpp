// The structural walk over a GIF file's blocks.
#include "frames/GifStructure.h"

#include <algorithm>

#include "platform/gif/GifBlocks.h"

namespace velmora::frames {
namespace {

using gif::kExtensionIntroducer;
using gif::kGraphicControlLabel;
using gif::kImageDescriptorBytes;
using gif::kImageSeparator;
using gif::kTrailer;

// How far ahead of the sub-block walk its bytes are prefetched.
constexpr std::size_t kWalkAhead = 2048;

}  // namespace

std::size_t HeaderBlockLength(std::span<const std::uint8_t> data) noexcept {
  std::size_t length = gif::kScreenEnd;
  if (data.size() > 10 && (data[10] & 0x80) != 0) length += gif::ColorTableBytes(data[10]);
  return length < data.size() ? length : data.size();
}

GifWalker::GifWalker(std::span<const std::uint8_t> data) noexcept
    : data_(data), header_length_(HeaderBlockLength(data)), next_(header_length_) {
  if (data.size() >= 10) {
    screen_width_ = data[6] | (data[7] << 8);
    screen_height_ = data[8] | (data[9] << 8);
  }
}

GifWalker::GifWalker(std::span<const std::uint8_t> data, std::size_t resume_at) noexcept : GifWalker(data) {
  next_ = std::min(resume_at, data.size());
  first_ = false;
}

void GifWalker::AddImage(GifPiece& piece, int left, int top, int width, int height) const noexcept {
  int right = left + width;
  int bottom = top + height;
  if (piece.image_count++ == 0) {
    piece.has_image = true;
    piece.left = left;
    piece.top = top;
  } else {
    // Of a later image only what lies on the logical screen counts: the rest
    // is never seen, and a far-off image must not make the frame huge.
    right = std::min(right, screen_width_);
    bottom = std::min(bottom, screen_height_);
  }
  if (left >= right || top >= bottom) return;
  if (piece.area_right <= piece.area_left || piece.area_bottom <= piece.area_top) {
    piece.area_left = left;
    piece.area_top = top;
    piece.area_right = right;
    piece.area_bottom = bottom;
    return;
  }
  piece.area_left = std::min(piece.area_left, left);
  piece.area_top = std::min(piece.area_top, top);
  piece.area_right = std::max(piece.area_right, right);
  piece.area_bottom = std::max(piece.area_bottom, bottom);
}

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
  } else if (IsGceAt(next_)) {
    piece.has_gce = true;
    ReadGceFields(piece);
  }  // else a plain full-screen image starts the piece
  if (WalkPiece(piece) == Stop::AtEnd) {
    piece.last = true;
    // A file with nothing to cut at is one piece, and that is no lead piece.
    if (piece.lead) piece.lead = false;
    done_ = true;
  }
  next_ = piece.end;
  return true;
}

void GifWalker::ReadGceFields(GifPiece& piece) const noexcept {
  gif::SpanBytes bytes{data_};
  const gif::GraphicControl gce = gif::ReadGraphicControl(bytes, piece.begin);
  piece.has_disposal = gce.has_disposal;
  piece.disposal = gce.disposal;
  piece.has_delay = gce.has_delay;
  piece.delay_cs = gce.delay_cs;
}

std::size_t GifWalker::SkipSubBlocks(std::size_t at) const noexcept {
  gif::SpanBytes bytes{data_};
  return gif::SkipSubBlocks(bytes, at).value_or(0);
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
        return Stop::AtCut;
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
      if (at + kImageDescriptorBytes > size) {  // broken off inside the descriptor
        piece.end = size;
        return Stop::AtEnd;
      }
      gif::SpanBytes bytes{data_};
      const gif::ImageDescriptor image = gif::ReadImageDescriptor(bytes, at);
      if (piece.has_image && gif::CoversScreen(image, screen_width_, screen_height_)) {
        piece.end = at;  // a plain image over the whole screen is a frame of its own
        return Stop::AtCut;
      }
      AddImage(piece, image.left, image.top, image.width, image.height);
      std::size_t next = at + kImageDescriptorBytes + image.table_bytes;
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
        // Each step waits for the length byte it lands on: the bytes a few
        // sub-blocks ahead, just read in and mostly not in the cache, are
        // asked for now.
        if (size - next > kWalkAhead) __builtin_prefetch(data_.data() + next + kWalkAhead);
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
