// The picture loader: reads the blocks of a GIF file up to the end of the
// images of its first frame (the file may hold stale bytes behind its trailer,
// so it is read on demand, not whole) and decodes the images' data sub-blocks
// where they lie with our own LZW decoder. One image goes straight into the
// picture; several are composed into one (FrameComposer). Files are read the
// way giflib reads them, so that what giflib refuses is refused here too; an
// image cut off in its data keeps the rows that decoded. Identical palettes
// are shared between pictures; beyond the decoded-frame budget a picture of
// one image keeps its compressed data instead of its pixels.
#include "platform/gif/PictureLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Error.h"
#include "platform/base/Area.h"
#include "platform/base/Limits.h"
#include "platform/gif/FrameComposer.h"
#include "platform/gif/GifBlocks.h"
#include "platform/gif/GifLzw.h"
#include "platform/os/Files.h"
#include "platform/os/Pages.h"

namespace velmora {
namespace {

using gif::ColorTableBytes;
using gif::kExtensionIntroducer;
using gif::kGraphicControlLabel;
using gif::kImageDescriptorBytes;
using gif::kImageSeparator;
using gif::kMaxGifSide;
using gif::kScreenEnd;
using gif::ReadU16;

[[noreturn]] void RaiseInvalid(std::string_view path, const char* why) {
  Raise(ErrorCode::InvalidPicture, std::string(path) + " (" + why + ")");
}

// ---------------------------------------------------------------------------
// Shared palettes: frames of one file mostly use the same table, so a picture
// holds a shared_ptr to one interned copy instead of 1 KiB of its own.

std::size_t HashOf(const Palette& palette) noexcept {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a over the colour words
  for (Color color : palette.colors) {
    hash ^= color;
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash);
}

class PaletteCache {
 public:
  std::shared_ptr<const Palette> Intern(const Palette& palette) {
    const std::size_t hash = HashOf(palette);
    std::lock_guard lock(mutex_);
    auto [first, last] = entries_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (auto shared = it->second.lock(); shared && shared->colors == palette.colors) return shared;
    }
    auto shared = std::make_shared<const Palette>(palette);
    if (entries_.size() >= sweep_at_) Sweep();
    entries_.emplace(hash, shared);
    return shared;
  }

 private:
  // Drops entries whose palettes are gone; the next sweep waits until the
  // cache has doubled again, so sweeping costs O(1) a picture on average.
  void Sweep() {
    std::erase_if(entries_, [](const auto& entry) { return entry.second.expired(); });
    sweep_at_ = std::max<std::size_t>(64, entries_.size() * 2);
  }

  std::mutex mutex_;
  std::unordered_multimap<std::size_t, std::weak_ptr<const Palette>> entries_;
  std::size_t sweep_at_ = 64;
};

PaletteCache& Palettes() {
  static PaletteCache cache;
  return cache;
}

// A file without any colour table: indices show as a grey ramp, so different
// indices stay different colours.
Palette DefaultPalette() {
  Palette palette;
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<std::uint8_t>(i);
    palette.colors[i] = Rgb(level, level, level);
  }
  return palette;
}

// The palette of a colour table as the file stores it (3 bytes an entry), or
// the default one for no table. The table met last on this thread is
// remembered by its bytes: the frames of one file mostly repeat it, and then
// neither a palette is built nor the shared cache locked.
std::shared_ptr<const Palette> PaletteOf(std::span<const std::uint8_t> table, bool has_table) {
  struct Last {
    bool valid = false;
    bool has_table = false;
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<const Palette> palette;
  };
  thread_local Last last;
  if (last.valid && last.has_table == has_table &&
      std::equal(table.begin(), table.end(), last.bytes.begin(), last.bytes.end())) {
    return last.palette;
  }
  Palette palette;  // entries beyond the table stay black
  if (!has_table) {
    palette = DefaultPalette();
  } else {
    const std::size_t count = std::min<std::size_t>(table.size() / 3, 256);
    for (std::size_t i = 0; i < count; ++i) {
      palette.colors[i] = Rgb(table[3 * i], table[3 * i + 1], table[3 * i + 2]);
    }
  }
  auto shared = Palettes().Intern(palette);
  last.valid = true;
  last.has_table = has_table;
  last.bytes.assign(table.begin(), table.end());
  last.palette = shared;
  return shared;
}

// ---------------------------------------------------------------------------
// Reading: our own descriptor, so a FIFO never blocks the open and a missing
// file is told apart from a bad one; bytes are read as far as the parse asks,
// in growing chunks, into a buffer that the thread keeps for the next file.

class Descriptor {
 public:
  // A borrowed descriptor stays open.
  explicit Descriptor(int fd, bool owned = true) noexcept : fd_(fd), owned_(owned) {}
  ~Descriptor() {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
  bool owned_;
};

// The read buffer a thread keeps between loads, unless it grew large.
class SpareBuffer {
 public:
  static std::vector<std::uint8_t> Take() noexcept {
    std::vector<std::uint8_t> buffer;
    if (Holder* holder = Get()) buffer.swap(holder->buffer);
    return buffer;
  }
  static void Give(std::vector<std::uint8_t>& buffer) noexcept {
    if (buffer.capacity() > kKeptBytes) return;
    if (Holder* holder = Get()) holder->buffer.swap(buffer);
  }

 private:
  static constexpr std::size_t kKeptBytes = std::size_t{2} << 20;
  struct Holder {
    std::vector<std::uint8_t> buffer;
    ~Holder() { gone = true; }
    static thread_local bool gone;
  };
  static Holder* Get() noexcept {
    if (Holder::gone) return nullptr;
    thread_local Holder holder;
    return &holder;
  }
};
thread_local bool SpareBuffer::Holder::gone = false;

// Opens for reading without touching the access time where the file is ours
// (a frame file just written would otherwise have its inode written back
// after every read); other files are opened plainly.
int OpenForReading(const std::string& path) noexcept {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  const int fd = ::open(path.c_str(), kFlags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) return fd;
  return ::open(path.c_str(), kFlags);
}

class FileReader {
 public:
  explicit FileReader(const std::string& path) : fd_(OpenForReading(path)), name_(path), buffer_(SpareBuffer::Take()) {
    if (fd_.get() < 0) {
      const int error_number = errno;
      if (error_number == ENOENT || error_number == ENOTDIR) Raise(ErrorCode::FileNotFound, path);
      RaiseSystemError(error_number, path);
    }
    Measure();
  }
  // A file the caller holds open, read from its start by offset (its file
  // position is left alone).
  FileReader(int fd, std::string_view name) : fd_(fd, false), name_(name), buffer_(SpareBuffer::Take()) {
    Measure();
  }
  // A file the caller holds open whose first `length` bytes are all there is
  // to read: read whole at the first need, nothing behind it.
  FileReader(int fd, std::string_view name, std::size_t length)
      : fd_(fd, false), name_(name), buffer_(SpareBuffer::Take()), size_hint_(length), limit_(length) {}
  ~FileReader() { SpareBuffer::Give(buffer_); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // At least the first `end` bytes of the file are read; false when the file
  // is shorter.
  bool Have(std::size_t end) {
    if (filled_ >= end) return true;
    if (at_end_) return false;
    // Twice what is held, at least a first chunk, never past the size the
    // file had when opened unless asked to; all of a known length at once.
    std::size_t target = limit_ != kNoLimit ? limit_ : std::max({end, 2 * filled_, kFirstChunk});
    if (size_hint_ >= end) target = std::min(target, size_hint_);
    if (buffer_.size() < target) Grow(target);
    while (filled_ < target) {
      // A failing read is the platform's failure, not the end of the data.
      const std::size_t got = files::ReadAt(fd_.get(), std::span(buffer_).subspan(filled_, target - filled_),
                                            static_cast<std::int64_t>(filled_), name_);
      if (got == 0) {
        at_end_ = true;
        break;
      }
      filled_ += got;
    }
    if (filled_ >= limit_) at_end_ = true;
    return filled_ >= end;
  }

  std::uint8_t* data() noexcept { return buffer_.data(); }
  std::uint8_t at(std::size_t offset) const noexcept { return buffer_[offset]; }
  // Bytes read so far.
  std::size_t filled() const noexcept { return filled_; }

 private:
  static constexpr std::size_t kFirstChunk = 4 * 1024;
  static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

  void Measure() {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) RaiseSystemError(errno, name_);
    if (!S_ISREG(info.st_mode)) Raise(ErrorCode::FileAccess, std::string(name_) + " (not a regular file)");
    size_hint_ = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  }

  void Grow(std::size_t size) {
    try {
      // A quarter to spare: frames of one file differ a little in length,
      // and a buffer grown by doubling for a slightly longer one would
      // outgrow what the thread keeps, to be allocated anew for every frame.
      if (size > buffer_.capacity()) buffer_.reserve(std::max(size, buffer_.capacity() + buffer_.capacity() / 4));
      buffer_.resize(size);
    } catch (const std::bad_alloc&) {
      Raise(ErrorCode::OutOfMemory);
    }
  }

  Descriptor fd_;
  std::string_view name_;  // the caller's, which outlives the reader
  std::vector<std::uint8_t> buffer_;
  std::size_t filled_ = 0;
  std::size_t size_hint_ = 0;
  std::size_t limit_ = kNoLimit;  // bytes beyond it are not the file's
  bool at_end_ = false;
};

// ---------------------------------------------------------------------------
// The blocks before the image.

// Skips the sub-blocks that start at `at`; returns the offset after their
// terminator.
std::size_t SkipSubBlocks(FileReader& file, std::size_t at, std::string_view path) {
  if (const std::optional<std::size_t> end = gif::SkipSubBlocks(file, at)) return *end;
  RaiseInvalid(path, "extension cut off");
}

// The end of the image data sub-blocks from `at` (the first length byte),
// after their terminator, reading them into the buffer; a chain cut off by the
// end of the file runs to the end of what was read.
std::size_t SubBlocksEnd(FileReader& file, std::size_t at) {
  while (file.Have(at + 1)) {
    const std::size_t length = file.at(at);
    at += 1 + length;
    if (length == 0) break;
  }
  return std::min(at, file.filled());
}

struct ImageHeader {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  int min_code_size = 0;
  std::size_t data_at = 0;  // first sub-block length byte
  std::size_t data_end = 0;  // after the sub-blocks (once they are read)
  std::size_t table_at = 0;  // colour table in force, when there is one
  std::size_t table_bytes = 0;
  bool has_table = false;
  int transparent_index = -1;
};

// Takes an image descriptor at `at` into `image` (its rectangle, interlacing,
// and its local colour table, which then is the one in force) and moves `at`
// past the descriptor and that table.
void TakeDescriptor(ImageHeader& image, const gif::ImageDescriptor& descriptor, std::size_t& at) {
  image.left = descriptor.left;
  image.top = descriptor.top;
  image.width = descriptor.width;
  image.height = descriptor.height;
  image.interlaced = descriptor.interlaced;
  at += kImageDescriptorBytes;
  if (descriptor.table_bytes) {
    image.has_table = true;
    image.table_at = at;
    image.table_bytes = descriptor.table_bytes;
    at += image.table_bytes;
  }
}

// Reads the file up to the image data of its first image, as giflib would.
ImageHeader ReadUpToImageData(FileReader& file, std::string_view path) {
  if (!file.Have(6) || std::memcmp(file.data(), "GIF", 3) != 0) RaiseInvalid(path, "not a GIF file");
  if (!file.Have(kScreenEnd)) RaiseInvalid(path, "logical screen cut off");
  ImageHeader image;
  std::size_t at = kScreenEnd;
  const std::uint8_t screen_packed = file.at(10);
  if (screen_packed & 0x80) {
    image.has_table = true;
    image.table_at = at;
    image.table_bytes = ColorTableBytes(screen_packed);
    at += image.table_bytes;
    if (!file.Have(at)) RaiseInvalid(path, "global colour table cut off");
  }

  // The graphic-control block nearest before the image gives the transparent index.
  for (;;) {
    if (!file.Have(at + 1)) RaiseInvalid(path, "no image before the data ends");
    const std::uint8_t introducer = file.at(at);
    if (introducer == kImageSeparator) break;
    if (introducer != kExtensionIntroducer) RaiseInvalid(path, "no image before the trailer");
    if (!file.Have(at + 3)) RaiseInvalid(path, "extension cut off");
    const std::uint8_t label = file.at(at + 1);
    const std::size_t first_length = file.at(at + 2);
    if (first_length > 0 && !file.Have(at + 3 + first_length)) RaiseInvalid(path, "extension cut off");
    if (label == kGraphicControlLabel) image.transparent_index = gif::ReadGraphicControl(file, at).transparent_index;
    at = first_length == 0 ? at + 3 : SkipSubBlocks(file, at + 3 + first_length, path);
  }

  if (!file.Have(at + kImageDescriptorBytes)) RaiseInvalid(path, "image descriptor cut off");
  TakeDescriptor(image, gif::ReadImageDescriptor(file, at), at);
  if (!file.Have(at)) RaiseInvalid(path, "image descriptor cut off");
  if (!file.Have(at + 1)) RaiseInvalid(path, "image descriptor cut off");
  image.min_code_size = file.at(at);
  if (image.min_code_size > gif::kMaxMinCodeSize) RaiseInvalid(path, "LZW code size above 8");
  image.data_at = at + 1;
  return image;
}

// An image after the first one of the frame: its descriptor, and whether its
// data can be decoded at all.
struct LaterImage {
  ImageHeader header;
  bool decodable = false;
};

// The images after the first one that belong to its frame: up to the end of
// the data, a graphic-control extension (it starts the next frame), or a
// plain image covering the whole screen (a frame of its own). Reads through
// their data sub-blocks; never raises for what breaks off.
std::vector<LaterImage> ReadLaterImages(FileReader& file, std::size_t at) {
  std::vector<LaterImage> images;
  const bool global_table = (file.at(10) & 0x80) != 0;
  const int screen_width = static_cast<int>(ReadU16(file, 6));
  const int screen_height = static_cast<int>(ReadU16(file, 8));
  for (;;) {
    if (!file.Have(at + 1)) return images;
    const std::uint8_t introducer = file.at(at);
    if (introducer == kExtensionIntroducer) {
      if (!file.Have(at + 2) || file.at(at + 1) == kGraphicControlLabel) return images;
      const std::optional<std::size_t> after = gif::SkipSubBlocks(file, at + 2);
      if (!after) return images;
      at = *after;
      continue;
    }
    if (introducer != kImageSeparator) return images;  // the trailer, or a break in the structure
    if (!file.Have(at + kImageDescriptorBytes)) return images;
    LaterImage image;
    ImageHeader& header = image.header;
    const gif::ImageDescriptor descriptor = gif::ReadImageDescriptor(file, at);
    if (gif::CoversScreen(descriptor, screen_width, screen_height)) return images;
    if (global_table) {
      header.has_table = true;
      header.table_at = kScreenEnd;
      header.table_bytes = ColorTableBytes(file.at(10));
    }
    TakeDescriptor(header, descriptor, at);
    if (!file.Have(at + 1)) {  // it stands in the frame, but nothing of it decodes
      images.push_back(image);
      return images;
    }
    header.min_code_size = file.at(at);
    header.data_at = at + 1;
    header.data_end = SubBlocksEnd(file, header.data_at);
    image.decodable = header.min_code_size <= gif::kMaxMinCodeSize && header.width > 0 && header.height > 0;
    images.push_back(image);
    at = header.data_end;
    if (at <= header.data_at || file.at(at - 1) != 0) return images;  // the data broke off
  }
}

// An index that no pixel uses (undecoded pixels hold 0, so 0 never counts as
// unused), to stand for transparency in an image that has none of its own;
// -1 when every index is taken.
int UnusedIndex(std::span<const std::uint8_t> indices) {
  std::array<bool, 256> used{};
  used[0] = true;
  for (const std::uint8_t index : indices) used[index] = true;
  for (int index = 0; index < 256; ++index) {
    if (!used[index]) return index;
  }
  return -1;
}

// Marks the rows after the first `rows_decoded` in stored order as missing.
void MarkMissingRows(DecodedPicture& picture, int rows_decoded, bool interlaced) {
  const int height = picture.height();
  if (rows_decoded >= height) return;
  auto decoded = std::make_unique<bool[]>(static_cast<std::size_t>(height));  // all false
  for (int stored = 0; stored < rows_decoded; ++stored) {
    decoded[interlaced ? gif::InterlacedDisplayRow(stored, height) : stored] = true;
  }
  picture.MarkRowsMissing(std::span<const bool>(decoded.get(), static_cast<std::size_t>(height)));
}

}  // namespace

namespace {

// Indices worth storing for `image`: rows its data cannot reach get no
// storage (they are missing), since a few bytes may claim an image of 2^26
// pixels. Interlaced rows are spread over the image, so such an image keeps
// all of them.
std::size_t StoredIndices(const gif::LzwImage& image) {
  const auto width = static_cast<std::size_t>(image.width);
  const std::size_t pixels = width * static_cast<std::size_t>(image.height);
  if (image.interlaced) return pixels;
  const std::size_t reachable = gif::MostIndices(image.sub_blocks.size(), image.min_code_size);
  return reachable < pixels ? std::min(pixels, (reachable / width + 1) * width) : pixels;
}

// The data sub-blocks of an image already read through.
std::span<const std::uint8_t> DataOf(FileReader& file, const ImageHeader& header) {
  return {file.data() + header.data_at, header.data_end - header.data_at};
}

// Pictures this large have their memory made resident before they are
// decoded into: with several pages at stake the one call saves more than it
// costs (a fault costs a few hundred nanoseconds more than a page so had).
constexpr std::size_t kPopulatedBytes = std::size_t{32} << 10;

// A frame of one image: its picture is the image's own rectangle.
PictureRef LoadSingleImage(FileReader& file, const ImageHeader& header, std::string_view path) {
  if (header.width <= 0 || header.height <= 0) RaiseInvalid(path, "empty image");
  // An image beyond the largest picture is bad data, refused before anything
  // is allocated; OutOfMemory stays the platform's own failure.
  if (std::int64_t{header.width} * header.height > kMaxSurfacePixels) {
    RaiseInvalid(path, "image larger than the largest picture");
  }
  const auto pixels = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);

  std::shared_ptr<const Palette> palette =
      PaletteOf(std::span<const std::uint8_t>(file.data() + header.table_at, header.table_bytes), header.has_table);
  const gif::LzwImage image{.sub_blocks = DataOf(file, header),
                            .min_code_size = header.min_code_size,
                            .width = header.width,
                            .height = header.height,
                            .interlaced = header.interlaced};

  const auto width = static_cast<std::size_t>(header.width);
  const std::size_t stored = StoredIndices(image);

  // Beyond the budget the compressed data is kept, when it is the smaller.
  std::shared_ptr<DecodedPicture> picture;
  int rows_decoded = 0;
  // A row cut off part way is finished at load (its tail made transparent), so
  // such an image is always kept decoded.
  const auto cut_inside_row = [&] {
    return gif::MeasureLzw(image.sub_blocks, image.min_code_size, pixels).indices %
               static_cast<std::size_t>(header.width) != 0;
  };
  bool keep_compressed =
      DecodedFrameBytes() + stored > DecodedFrameBudget() && image.sub_blocks.size() < stored && !cut_inside_row();
  if (!keep_compressed) {
    try {
      picture = DecodedPicture::WithIndices(header.width, header.height, stored, palette, header.transparent_index);
    } catch (const std::bad_alloc&) {
      // Short of memory: the compressed data is kept instead, as beyond the
      // budget, unless the image must be finished at load.
      if (cut_inside_row()) Raise(ErrorCode::OutOfMemory, std::string(path));
      keep_compressed = true;
    }
  }
  if (keep_compressed) {
    rows_decoded = gif::CountDecodableRows(image);
    if (rows_decoded == 0) RaiseInvalid(path, "no row of the image decodes");
    CompressedPixels compressed;
    try {
      compressed.sub_blocks.assign(image.sub_blocks.begin(), image.sub_blocks.end());
    } catch (const std::bad_alloc&) {
      Raise(ErrorCode::OutOfMemory, std::string(path));
    }
    compressed.min_code_size = header.min_code_size;
    compressed.interlaced = header.interlaced;
    picture = std::make_shared<DecodedPicture>(header.width, header.height, std::move(compressed),
                                               std::move(palette), header.transparent_index);
  } else {
    const std::span<std::uint8_t> indices = picture->writable_indices();
    // A large picture's pages are had in one call rather than a fault each
    // as the decoder reaches them.
    if (indices.size() >= kPopulatedBytes) pages::Populate(indices);
    // Rows that do not decode read as zeros. An interlaced image's rows are
    // moved to their places after decoding, so its storage is cleared first;
    // any other's is cleared only behind what decoded.
    if (header.interlaced) std::fill(indices.begin(), indices.end(), std::uint8_t{0});
    const std::size_t decoded = gif::DecodeImageIndices(image, indices);
    if (decoded == 0) RaiseInvalid(path, "no pixel of the image decodes");
    if (!header.interlaced && decoded < indices.size()) {
      std::fill(indices.begin() + static_cast<std::ptrdiff_t>(decoded), indices.end(), std::uint8_t{0});
    }
    rows_decoded = static_cast<int>(decoded / width);
    int transparent_index = header.transparent_index;
    if (const std::size_t cut_at = decoded % width; cut_at != 0) {
      // The data broke off inside a row: its decoded pixels show, the rest
      // is transparent, as browsers show a cut-off image.
      if (transparent_index < 0) transparent_index = UnusedIndex(indices);
      if (transparent_index >= 0) {
        const int row = header.interlaced ? gif::InterlacedDisplayRow(rows_decoded, header.height) : rows_decoded;
        const auto begin = indices.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * width);
        std::fill(begin + static_cast<std::ptrdiff_t>(cut_at), begin + static_cast<std::ptrdiff_t>(width),
                  static_cast<std::uint8_t>(transparent_index));
        ++rows_decoded;
      } else {
        transparent_index = header.transparent_index;
      }
    }
    if (rows_decoded == 0) RaiseInvalid(path, "no row of the image decodes");
    picture->set_transparent_index(transparent_index);
  }
  MarkMissingRows(*picture, rows_decoded, header.interlaced);
  return picture;
}

// One image of a frame of several, decoded for composing into `layer`
// (whose storage is reused); false when nothing of it can be decoded.
bool DecodeLayer(FileReader& file, const ImageHeader& header, int transparent_index, std::string_view path,
                 FrameLayer& layer) {
  if (header.width <= 0 || header.height <= 0 || header.min_code_size > gif::kMaxMinCodeSize) return false;
  // An image beyond the largest picture is bad data: it adds nothing.
  if (std::int64_t{header.width} * header.height > kMaxSurfacePixels) return false;
  const gif::LzwImage image{.sub_blocks = DataOf(file, header),
                            .min_code_size = header.min_code_size,
                            .width = header.width,
                            .height = header.height,
                            .interlaced = header.interlaced};
  const std::size_t stored = StoredIndices(image);
  layer.left = header.left;
  layer.top = header.top;
  layer.width = header.width;
  layer.height = header.height;
  layer.interlaced = header.interlaced;
  layer.transparent_index = transparent_index;
  try {
    layer.indices.resize(stored);
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode::OutOfMemory, std::string(path));
  }
  layer.decoded = gif::DecodeImageIndices(image, layer.indices);
  if (layer.decoded == 0) return false;
  layer.palette =
      PaletteOf(std::span<const std::uint8_t>(file.data() + header.table_at, header.table_bytes), header.has_table);
  return true;
}

std::shared_ptr<const Palette> InternPalette(const Palette& palette) { return Palettes().Intern(palette); }

// The rectangle of an image, and the same clipped to the logical screen.
pixels::Area AreaOf(const ImageHeader& image) {
  if (image.width <= 0 || image.height <= 0) return {};
  return {image.left, image.top, image.left + image.width, image.top + image.height};
}

void AddToArea(pixels::Area& area, const pixels::Area& part) {
  if (part.empty()) return;
  if (area.empty()) {
    area = part;
    return;
  }
  area = {std::min(area.left, part.left), std::min(area.top, part.top), std::max(area.right, part.right),
          std::max(area.bottom, part.bottom)};
}

// A frame of several images, composed over the union of the first image's
// rectangle and the parts of the later ones that lie on the logical screen
// (what lies beyond it is never seen, and a far-off image must not make a
// huge picture). The first image keeps its transparency; the later ones are
// plain images, so opaque.
PictureRef LoadComposedFrame(FileReader& file, const ImageHeader& first, std::span<const LaterImage> later,
                             std::string_view path) {
  const pixels::Area screen{0, 0, static_cast<int>(ReadU16(file, 6)), static_cast<int>(ReadU16(file, 8))};
  pixels::Area area = AreaOf(first);
  for (const LaterImage& image : later) {
    pixels::Area part = AreaOf(image.header);
    part = {std::max(part.left, screen.left), std::max(part.top, screen.top), std::min(part.right, screen.right),
            std::min(part.bottom, screen.bottom)};
    AddToArea(area, part);
  }
  if (area.empty()) RaiseInvalid(path, "no image of the frame has pixels");
  if (area.width() > kMaxGifSide || area.height() > kMaxGifSide ||
      std::int64_t{area.width()} * area.height() > kMaxSurfacePixels) {
    RaiseInvalid(path, "frame larger than the largest picture");
  }

  const LayerDecoder decode = [&](std::size_t i, FrameLayer& layer) {
    if (i == 0) return DecodeLayer(file, first, first.transparent_index, path, layer);
    const LaterImage& image = later[i - 1];
    if (!image.decodable) return false;
    return DecodeLayer(file, image.header, -1, path, layer);
  };
  try {
    return ComposeFrame(later.size() + 1, decode, area, InternPalette);
  } catch (const Error& error) {
    if (error.Is(ErrorCode::InvalidPicture)) RaiseInvalid(path, "no pixel of the frame's images decodes");
    throw;
  }
}

PictureRef Decode(FileReader& file, std::string_view path) {
  ImageHeader header = ReadUpToImageData(file, path);
  header.data_end = SubBlocksEnd(file, header.data_at);
  const bool data_complete = header.data_end > header.data_at && file.at(header.data_end - 1) == 0 &&
                             header.data_end <= file.filled();
  const std::vector<LaterImage> later =
      data_complete ? ReadLaterImages(file, header.data_end) : std::vector<LaterImage>{};
  if (later.empty()) return LoadSingleImage(file, header, path);
  return LoadComposedFrame(file, header, later, path);
}

}  // namespace

PictureRef LoadPicture(std::string_view path_view) {
  if (path_view.empty()) return nullptr;
  const std::string path(path_view);
  FileReader file(path);
  return Decode(file, path);
}

PictureRef LoadPicture(int fd, std::string_view name) {
  FileReader file(fd, name);
  return Decode(file, name);
}

PictureRef LoadPicture(int fd, std::string_view name, std::size_t length) {
  FileReader file(fd, name, length);
  return Decode(file, name);
}

}  // namespace velmora
