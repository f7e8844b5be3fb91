// A decoded picture: the indexed pixels of one GIF image's own rectangle and
// its palette. Kept compact (one byte a pixel); colours are looked up when the
// picture is drawn over a surface's background.
//
// Decoded pixels of all pictures together are held up to a budget; a picture
// made beyond it keeps its compressed image data instead and decodes it when
// its rows are read, into a small per-thread cache, so that an animation of
// any length plays in bounded memory.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Color.h"

namespace velmora {

// Decoded pixel bytes all pictures together may hold before the loader keeps
// new pictures compressed.
inline constexpr std::size_t kDecodedFrameBudgetBytes = std::size_t{256} << 20;

// The budget in force (kDecodedFrameBudgetBytes unless set), and a new one;
// returns the one it replaces. For hosts short of memory, and for tests.
std::size_t DecodedFrameBudget() noexcept;
std::size_t SetDecodedFrameBudget(std::size_t bytes) noexcept;

// Decoded pixel bytes held now by all pictures (compressed ones not counted).
std::size_t DecodedFrameBytes() noexcept;

// Bytes the calling thread's cache of decompressed pictures holds.
std::size_t DecompressionCacheBytes() noexcept;

// Compressed pictures whose rows stay readable at the same time on one
// thread: a row span of a compressed picture stays valid until this many
// other compressed pictures have been read on the thread.
inline constexpr int kDecompressedPicturesKept = 2;

// A pixel of a picture that holds colours (see DecodedPicture), where it is
// transparent: outside every colour's bits.
inline constexpr Color kTransparentPixel = 0xFF000000;

// 256 colours; indices beyond the file's own table read as black.
struct Palette {
  std::array<Color, 256> colors{};
};

// The pixels of an image as its file holds them: the LZW data sub-blocks.
struct CompressedPixels {
  std::vector<std::uint8_t> sub_blocks;
  int min_code_size = 0;
  bool interlaced = false;
};

class DecodedPicture {
 public:
  // Throws OutOfMemory beyond kMaxSurfacePixels. transparent_index -1 = none.
  // `indices` holds whole rows from the top, at least one and at most
  // `height`: rows beyond them are missing (an image whose data is known to
  // run out early needs no storage for what it never reaches).
  DecodedPicture(int width, int height, std::vector<std::uint8_t> indices,
                 std::shared_ptr<const Palette> palette, int transparent_index);
  // The same for `stored` indices (whole rows, as above) that share one
  // allocation with the picture and are left unwritten: the maker decodes
  // straight into writable_indices() before the picture is shown. A frame
  // so costs one allocation and no fill of memory it overwrites at once.
  static std::shared_ptr<DecodedPicture> WithIndices(int width, int height, std::size_t stored,
                                                     const std::shared_ptr<const Palette>& palette,
                                                     int transparent_index);
  // For WithIndices only (the key cannot be made elsewhere).
  class Key {
    friend class DecodedPicture;
    Key() = default;
  };
  DecodedPicture(Key, int width, int height, std::size_t stored, std::uint8_t* storage,
                 std::shared_ptr<const Palette> palette, int transparent_index);
  // A picture kept compressed; its rows decode when first read.
  DecodedPicture(int width, int height, CompressedPixels pixels, std::shared_ptr<const Palette> palette,
                 int transparent_index);
  // A picture that holds a colour a pixel, kTransparentPixel where it is
  // transparent: a frame composed of images with more colours together than
  // one palette holds. It has no indices: its rows read as index 0 and
  // bitmaps show it from its colours.
  DecodedPicture(int width, int height, std::vector<Color> pixels);
  ~DecodedPicture();
  DecodedPicture(const DecodedPicture&) = delete;
  DecodedPicture& operator=(const DecodedPicture&) = delete;

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  int transparent_index() const noexcept { return transparent_index_; }
  const Palette& palette() const noexcept { return *palette_; }
  const std::shared_ptr<const Palette>& shared_palette() const noexcept { return palette_; }

  // Row y (0 <= y < height). For a compressed picture the span stays valid
  // until kDecompressedPicturesKept other compressed pictures are read on
  // this thread.
  std::span<const std::uint8_t> row(int y) const noexcept {
    const std::uint8_t* pixels = compressed_ ? DecompressedPixels() : pixels_;
    if (pixels == nullptr || y >= stored_rows_) return {BlankRow(), static_cast<std::size_t>(width_)};
    return {pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_), static_cast<std::size_t>(width_)};
  }

  // The indices, for the maker to fill while the picture is being made (empty
  // for a picture kept compressed or holding colours).
  std::span<std::uint8_t> writable_indices() noexcept {
    return {pixels_, pixels_ ? static_cast<std::size_t>(stored_rows_) * static_cast<std::size_t>(width_) : 0};
  }
  // For the maker: the index that shows transparent, once decoding has told.
  void set_transparent_index(int index) noexcept { transparent_index_ = index; }

  // Rows that never decoded (a truncated image) show as transparent; so does
  // every row of a compressed picture that cannot be decompressed now.
  void MarkRowsMissing(std::span<const bool> decoded_rows);
  // False for a picture kept compressed that cannot be decompressed now (the
  // memory for its pixels cannot be had); it would show as nothing.
  bool pixels_available() const noexcept { return !compressed_ || DecompressedPixels() != nullptr; }
  bool row_present(int y) const noexcept {
    if (compressed_ && DecompressedPixels() == nullptr) return false;
    return !rare_ || rare_->missing_rows.empty() || !rare_->missing_rows[y];
  }

  bool IsTransparent(int x, int y) const noexcept {
    if (holds_colors()) return color_row(y)[x] == kTransparentPixel;
    return !row_present(y) || row(y)[x] == transparent_index_;
  }

  // A colour a pixel (the pixels of row y by color_row), instead of indices.
  bool holds_colors() const noexcept { return rare_ && !rare_->colors.empty(); }
  std::span<const Color> color_row(int y) const noexcept {
    return {rare_->colors.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_),
            static_cast<std::size_t>(width_)};
  }

  // The colours of the 256 indices when the picture is shown over `back`:
  // the transparent index shows `back`.
  std::array<Color, 256> ColorsOver(Color back) const noexcept;

  // A non-zero identity, as a picture handle.
  std::uint32_t handle() const noexcept { return handle_; }

  // Held compressed, decoded when read.
  bool is_compressed() const noexcept { return compressed_ != nullptr; }
  const CompressedPixels* compressed() const noexcept { return compressed_.get(); }

  // Bytes held by this picture (pixels or compressed data, and row marks;
  // palette and decompression cache not counted).
  std::size_t pixel_bytes() const noexcept;

  // Whether every row is present, and the largest index of the rows that
  // are (0 when none is). A picture held as indices works them out from its
  // pixels once and keeps them; a compressed one works them out at every
  // call (its rows read as missing while they cannot be decompressed), so
  // a caller that asks often keeps the answer itself.
  struct IndexFacts {
    bool complete;
    std::uint8_t largest;
  };
  IndexFacts index_facts() const noexcept {
    if (const std::uint32_t kept = index_facts_.load(std::memory_order_relaxed); kept & kFactsKnown) {
      return {(kept & kFactsComplete) != 0, static_cast<std::uint8_t>(kept & 0xFF)};
    }
    return WorkOutIndexFacts();
  }

 private:
  static constexpr std::uint32_t kFactsKnown = 1u << 31;
  static constexpr std::uint32_t kFactsComplete = 1u << 30;
  IndexFacts WorkOutIndexFacts() const noexcept;

  // The decompressed pixels from this thread's cache; nullptr when they
  // cannot be had (no memory for them).
  const std::uint8_t* DecompressedPixels() const noexcept;
  // A row of zeros as wide as any picture, for reads that find no pixels.
  static const std::uint8_t* BlankRow() noexcept;

  // What few pictures have, apart, so that the many frames of a long
  // animation do not each carry room for it.
  struct Rare {
    std::vector<Color> colors;          // empty unless holding colours
    std::vector<bool> missing_rows;     // empty when every row decoded
    std::vector<std::uint8_t> indices;  // the pixels of a picture made from a vector
  };
  Rare& MadeRare();
  // Checks `stored` indices against the size, marks the rows beyond them
  // missing and counts `counted_bytes` against the budget.
  void TakeStoredRows(std::size_t stored, std::size_t counted_bytes);

  int width_;
  int height_;
  // The indices: those behind the picture (WithIndices) or a vector's kept
  // in rare_; null when compressed or holding colours.
  std::uint8_t* pixels_ = nullptr;
  int stored_rows_;                    // rows at pixels_ (all of them when compressed)
  int transparent_index_;
  std::unique_ptr<const CompressedPixels> compressed_;
  std::shared_ptr<const Palette> palette_;
  std::unique_ptr<Rare> rare_;      // null: no colours, every row decoded
  std::size_t counted_bytes_ = 0;   // what this picture adds to DecodedFrameBytes()
  std::uint32_t handle_;
  // The kept IndexFacts (0: not yet). Any thread may fill them in: all of
  // them find the same.
  mutable std::atomic<std::uint32_t> index_facts_{0};
};

// nullptr is the empty picture (Handle 0).
using PictureRef = std::shared_ptr<const DecodedPicture>;

inline std::uint32_t Handle(const PictureRef& picture) noexcept {
  return picture ? picture->handle() : 0;
}

}  // namespace velmora
