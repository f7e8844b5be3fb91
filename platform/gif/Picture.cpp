// Decoded pictures, the count of decoded bytes they hold against the budget,
// and the per-thread cache that decompresses pictures kept compressed.
#include "platform/gif/Picture.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <utility>

#include "platform/Error.h"
#include "platform/gif/GifBlocks.h"
#include "platform/gif/GifLzw.h"
#include "platform/base/Limits.h"
#include "platform/base/Blocks.h"

namespace velmora {
namespace {

std::atomic<std::size_t> g_budget_bytes{kDecodedFrameBudgetBytes};
std::atomic<std::size_t> g_decoded_bytes{0};

std::uint32_t NextPictureHandle() {
  static std::atomic<std::uint32_t> next{1};
  std::uint32_t handle = next.fetch_add(1, std::memory_order_relaxed);
  if (handle == 0) handle = next.fetch_add(1, std::memory_order_relaxed);
  return handle;
}

using gif::kMaxGifSide;

std::size_t RowMarkBytes(const std::vector<bool>& marks) noexcept { return (marks.capacity() + 7) / 8; }

// The pixels of the compressed pictures read last on this thread, most
// recent first. A picture's pixels are replaced only when another compressed
// picture is read while the cache is full, so the rows handed out for one
// picture stay valid while it is being drawn.
class DecompressionCache {
 public:
  const std::uint8_t* PixelsOf(const DecodedPicture& picture, const CompressedPixels& compressed,
                               bool has_missing_rows) noexcept {
    std::size_t held = entries_.size();
    for (std::size_t i = 0; i < entries_.size() && held == entries_.size(); ++i) {
      if (entries_[i].Holds(picture)) held = i;
    }
    if (held < entries_.size()) {
      std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(held),
                  entries_.begin() + static_cast<std::ptrdiff_t>(held) + 1);
      // A decompression that failed (memory ran short) is tried again, so a
      // passing shortage does not leave the frame blank for good.
      if (entries_[0].decoded) return entries_[0].pixels.data();
    } else {
      // The least recently read entry makes room, its storage reused.
      std::rotate(entries_.begin(), entries_.end() - 1, entries_.end());
    }
    Entry& entry = entries_[0];
    entry.picture = &picture;
    entry.handle = picture.handle();
    entry.decoded = false;
    try {
      const std::size_t count =
          static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height());
      // Much more storage than this picture needs is given back rather than
      // kept for the next one.
      if (entry.pixels.capacity() > 2 * count + kKeptSlackBytes) std::vector<std::uint8_t>().swap(entry.pixels);
      entry.pixels.resize(count);
      // Rows that never decoded read as zeros, as in a picture decoded at once.
      if (has_missing_rows) std::fill(entry.pixels.begin(), entry.pixels.end(), std::uint8_t{0});
      gif::DecodeImage({.sub_blocks = compressed.sub_blocks,
                        .min_code_size = compressed.min_code_size,
                        .width = picture.width(),
                        .height = picture.height(),
                        .interlaced = compressed.interlaced},
                       entry.pixels);
      entry.decoded = true;
    } catch (...) {
      std::vector<std::uint8_t>().swap(entry.pixels);
    }
    return entry.pixels_or_null();
  }

  void Forget(const DecodedPicture& picture) noexcept {
    for (Entry& entry : entries_) {
      if (!entry.Holds(picture)) continue;
      entry = Entry{};
    }
  }

  std::size_t bytes() const noexcept {
    std::size_t total = 0;
    for (const Entry& entry : entries_) total += entry.pixels.capacity();
    return total;
  }

 private:
  static constexpr std::size_t kKeptSlackBytes = std::size_t{1} << 20;

  struct Entry {
    // The picture by address and handle: a new picture at the address of a
    // released one has another handle.
    const DecodedPicture* picture = nullptr;
    std::uint32_t handle = 0;
    bool decoded = false;
    std::vector<std::uint8_t> pixels;

    bool Holds(const DecodedPicture& candidate) const noexcept {
      return picture == &candidate && handle == candidate.handle();
    }
    const std::uint8_t* pixels_or_null() const noexcept { return decoded ? pixels.data() : nullptr; }
  };
  std::array<Entry, kDecompressedPicturesKept> entries_;
};

// The cache lives as long as its thread; pictures that outlive it (released
// by another thread-local's destructor) find none and read no pixels.
thread_local bool t_cache_made = false;
thread_local bool t_cache_gone = false;

struct CacheHolder {
  DecompressionCache cache;
  CacheHolder() noexcept { t_cache_made = true; }
  ~CacheHolder() { t_cache_gone = true; }
};

DecompressionCache* ThreadCache() noexcept {
  if (t_cache_gone) return nullptr;
  thread_local CacheHolder holder;
  return &holder.cache;
}

DecompressionCache* ExistingThreadCache() noexcept { return t_cache_made ? ThreadCache() : nullptr; }

}  // namespace

std::size_t DecodedFrameBudget() noexcept { return g_budget_bytes.load(std::memory_order_relaxed); }

std::size_t SetDecodedFrameBudget(std::size_t bytes) noexcept {
  return g_budget_bytes.exchange(bytes, std::memory_order_relaxed);
}

std::size_t DecodedFrameBytes() noexcept { return g_decoded_bytes.load(std::memory_order_relaxed); }

std::size_t DecompressionCacheBytes() noexcept {
  const DecompressionCache* cache = ExistingThreadCache();
  return cache ? cache->bytes() : 0;
}

DecodedPicture::DecodedPicture(int width, int height, std::vector<std::uint8_t> indices,
                               std::shared_ptr<const Palette> palette, int transparent_index)
    : width_(width),
      height_(height),
      stored_rows_(0),
      transparent_index_(transparent_index),
      palette_(std::move(palette)),
      handle_(NextPictureHandle()) {
  std::vector<std::uint8_t>& kept = MadeRare().indices;
  kept = std::move(indices);
  pixels_ = kept.data();
  TakeStoredRows(kept.size(), kept.capacity());
}

DecodedPicture::DecodedPicture(Key, int width, int height, std::size_t stored, std::uint8_t* storage,
                               std::shared_ptr<const Palette> palette, int transparent_index)
    : width_(width),
      height_(height),
      pixels_(storage),
      stored_rows_(0),
      transparent_index_(transparent_index),
      palette_(std::move(palette)),
      handle_(NextPictureHandle()) {
  TakeStoredRows(stored, stored);
}

void DecodedPicture::TakeStoredRows(std::size_t stored, std::size_t counted_bytes) {
  const std::int64_t pixels = CheckedPixelCount(width_, height_);
  const auto size = static_cast<std::int64_t>(stored);
  const bool some_rows = size > 0 && size < pixels && size % width_ == 0;
  if ((size != pixels && !some_rows) || !palette_) Raise(ErrorCode::InvalidPicture);
  stored_rows_ = size == pixels ? height_ : static_cast<int>(size / width_);
  if (stored_rows_ < height_) {
    std::vector<bool>& missing = MadeRare().missing_rows;
    missing.assign(static_cast<std::size_t>(height_), false);
    std::fill(missing.begin() + stored_rows_, missing.end(), true);
  }
  counted_bytes_ = counted_bytes;
  g_decoded_bytes.fetch_add(counted_bytes_, std::memory_order_relaxed);
}

namespace {

// Bytes wanted behind an allocation, and where they begin once it is made.
struct Tail {
  std::size_t bytes = 0;
  std::uint8_t* at = nullptr;
};

// Hands out the control block and object of std::allocate_shared with the
// tail's bytes behind them, and tells where those begin. It holds one
// pointer, so the control block grows by no more.
template <typename T>
struct TailAllocator {
  using value_type = T;

  explicit TailAllocator(Tail* wanted) noexcept : tail(wanted) {}
  template <typename U>
  TailAllocator(const TailAllocator<U>& other) noexcept : tail(other.tail) {}

  T* allocate(std::size_t n) {
    constexpr std::size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    static_assert(alignof(T) <= kAlign);
    const std::size_t head = (n * sizeof(T) + kAlign - 1) / kAlign * kAlign;
    if (tail->bytes > std::numeric_limits<std::size_t>::max() - head) throw std::bad_alloc();
    auto* block = static_cast<std::uint8_t*>(::operator new(head + tail->bytes));
    tail->at = block + head;
    return reinterpret_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) noexcept { ::operator delete(block); }

  template <typename U>
  bool operator==(const TailAllocator<U>& other) const noexcept {
    return tail == other.tail;
  }

  Tail* tail;  // the maker's, used only while allocating
};

// The picture made in a block that the allocator has just handed out reads
// where the block's tail begins: allocate_shared allocates before it
// constructs, so the address is known by then.
struct TailAddress {
  const Tail* tail;
  operator std::uint8_t*() const noexcept { return tail->at; }
};

}  // namespace

std::shared_ptr<DecodedPicture> DecodedPicture::WithIndices(int width, int height, std::size_t stored,
                                                            const std::shared_ptr<const Palette>& palette,
                                                            int transparent_index) {
  Tail tail{.bytes = stored};
  return std::allocate_shared<DecodedPicture>(TailAllocator<DecodedPicture>(&tail), Key(), width, height, stored,
                                              TailAddress{&tail}, palette, transparent_index);
}

DecodedPicture::DecodedPicture(int width, int height, std::vector<Color> pixels)
    : width_(width),
      height_(height),
      stored_rows_(0),
      transparent_index_(-1),
      handle_(NextPictureHandle()) {
  const std::int64_t count = CheckedPixelCount(width, height);
  if (count <= 0 || width > kMaxGifSide || static_cast<std::int64_t>(pixels.size()) != count) {
    Raise(ErrorCode::InvalidPicture);
  }
  std::vector<Color>& colors = MadeRare().colors;
  colors = std::move(pixels);
  static const auto no_colors = std::make_shared<const Palette>();
  palette_ = no_colors;
  counted_bytes_ = colors.capacity() * sizeof(Color);
  g_decoded_bytes.fetch_add(counted_bytes_, std::memory_order_relaxed);
}

DecodedPicture::DecodedPicture(int width, int height, CompressedPixels pixels,
                               std::shared_ptr<const Palette> palette, int transparent_index)
    : width_(width),
      height_(height),
      stored_rows_(height),
      transparent_index_(transparent_index),
      palette_(std::move(palette)),
      handle_(NextPictureHandle()) {
  CheckedPixelCount(width, height);
  if (width <= 0 || height <= 0 || width > kMaxGifSide || !palette_ || pixels.min_code_size < 0 ||
      pixels.min_code_size > gif::kMaxMinCodeSize) {
    Raise(ErrorCode::InvalidPicture);
  }
  compressed_ = std::make_unique<const CompressedPixels>(std::move(pixels));
}

DecodedPicture::~DecodedPicture() {
  g_decoded_bytes.fetch_sub(counted_bytes_, std::memory_order_relaxed);
  if (compressed_) {
    if (DecompressionCache* cache = ExistingThreadCache()) cache->Forget(*this);
  }
}

const std::uint8_t* DecodedPicture::DecompressedPixels() const noexcept {
  DecompressionCache* cache = ThreadCache();
  if (cache == nullptr) return nullptr;
  return cache->PixelsOf(*this, *compressed_, rare_ && !rare_->missing_rows.empty());
}

DecodedPicture::Rare& DecodedPicture::MadeRare() {
  if (!rare_) rare_ = std::make_unique<Rare>();
  return *rare_;
}

const std::uint8_t* DecodedPicture::BlankRow() noexcept {
  static const std::array<std::uint8_t, kMaxGifSide> zeros{};
  return zeros.data();
}

void DecodedPicture::MarkRowsMissing(std::span<const bool> decoded_rows) {
  index_facts_.store(0, std::memory_order_relaxed);  // worked out from rows that change now
  std::vector<bool>& missing = MadeRare().missing_rows;
  missing.assign(static_cast<std::size_t>(height_), false);
  bool any_missing = false;
  for (int y = 0; y < height_; ++y) {
    const bool decoded = static_cast<std::size_t>(y) < decoded_rows.size() && decoded_rows[y] && y < stored_rows_;
    missing[y] = !decoded;
    any_missing = any_missing || !decoded;
  }
  if (!any_missing) {
    missing.clear();
    missing.shrink_to_fit();
    if (rare_->colors.empty() && rare_->indices.empty()) rare_.reset();
  }
}

DecodedPicture::IndexFacts DecodedPicture::WorkOutIndexFacts() const noexcept {
  bool complete = true;
  // The largest index, column by column of 32-byte blocks (vector maxima),
  // until it reaches 255.
  std::uint8_t largest = 0;
  std::uint8_t columns[pixels::kBlock] = {};
  const auto fold = [&] {
    for (std::uint8_t column : columns) largest = std::max(largest, column);
  };
  const auto width = static_cast<std::size_t>(width_);
  if (pixels_ != nullptr && stored_rows_ == height_ && (!rare_ || rare_->missing_rows.empty())) {
    // Every row is held, one after another: one pass over the storage a
    // stretch at a time, so narrow rows cost no scalar tail each.
    constexpr std::size_t kStretch = 4096;
    const std::size_t count = width * static_cast<std::size_t>(height_);
    for (std::size_t at = 0; at < count && largest < 255; at += kStretch) {
      pixels::ColumnMaxima(columns, pixels_ + at, std::min(kStretch, count - at));
      fold();
    }
  } else {
    constexpr int kRowsBetweenLooks = 16;
    for (int y = 0; y < height_; ++y) {
      if (!row_present(y)) {
        complete = false;
        continue;
      }
      if (largest == 255) continue;
      pixels::ColumnMaxima(columns, row(y).data(), width);
      if (y % kRowsBetweenLooks == 0) fold();
    }
    fold();
  }
  if (!compressed_) {
    index_facts_.store(kFactsKnown | (complete ? kFactsComplete : 0) | largest, std::memory_order_relaxed);
  }
  return {complete, largest};
}

std::size_t DecodedPicture::pixel_bytes() const noexcept {
  const std::size_t compressed_bytes = compressed_ ? compressed_->sub_blocks.capacity() : 0;
  const std::size_t rare_bytes =
      rare_ ? rare_->colors.capacity() * sizeof(Color) + RowMarkBytes(rare_->missing_rows) : 0;
  const std::size_t index_bytes =
      rare_ && !rare_->indices.empty() ? rare_->indices.capacity()
                                       : (pixels_ ? static_cast<std::size_t>(stored_rows_) * width_ : 0);
  return index_bytes + compressed_bytes + rare_bytes;
}

std::array<Color, 256> DecodedPicture::ColorsOver(Color back) const noexcept {
  std::array<Color, 256> colors = palette_->colors;
  if (transparent_index_ >= 0 && transparent_index_ < 256) colors[transparent_index_] = back;
  return colors;
}

}  // namespace velmora
