// The picture loader: the first image of a GIF file, decoded with giflib's
// record interface (not DGifSlurp), so that an image cut off in its data keeps
// the rows that decoded. Identical palettes are shared between pictures.
#include "platform/PictureLoader.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Error.h"
#include "platform/Limits.h"

namespace velmora {
namespace {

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

Palette PaletteOf(const ColorMapObject* map) {
  if (map == nullptr || map->Colors == nullptr) return DefaultPalette();
  Palette palette;  // entries beyond the table stay black
  const int count = std::clamp(map->ColorCount, 0, 256);
  for (int i = 0; i < count; ++i) {
    const GifColorType& c = map->Colors[i];
    palette.colors[i] = Rgb(c.Red, c.Green, c.Blue);
  }
  return palette;
}

// ---------------------------------------------------------------------------
// Reading: our own descriptor and buffer, so a FIFO never blocks the open, a
// missing file is told apart from a bad one, and reads come in large chunks
// while stopping near the image (the frame file may hold stale bytes behind
// its trailer).

class FileReader {
 public:
  explicit FileReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (fd_.get() < 0) {
      const int error_number = errno;
      if (error_number == ENOENT || error_number == ENOTDIR) Raise(ErrorCode::FileNotFound, path);
      Raise(ErrorCode::FileAccess, path + " (" + std::strerror(error_number) + ")");
    }
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      Raise(ErrorCode::FileAccess, path + " (not a regular file)");
    }
    const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 1));
    buffer_.resize(std::min<std::size_t>(size, kChunkBytes));
  }

  static int Read(GifFileType* gif, GifByteType* out, int wanted) {
    return static_cast<FileReader*>(gif->UserData)->Take(out, wanted);
  }

 private:
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  int Take(GifByteType* out, int wanted) {
    int given = 0;
    while (given < wanted) {
      if (at_ == filled_ && !Refill()) break;
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted - given), filled_ - at_);
      std::memcpy(out + given, buffer_.data() + at_, n);
      at_ += n;
      given += static_cast<int>(n);
    }
    return given;
  }

  bool Refill() {
    if (eof_) return false;
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        eof_ = true;
        return false;
      }
      at_ = 0;
      filled_ = static_cast<std::size_t>(got);
      return true;
    }
  }

  class Descriptor {
   public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
      if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }

   private:
    int fd_;
  };

  Descriptor fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool eof_ = false;
};

struct GifCloser {
  void operator()(GifFileType* gif) const noexcept {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Display rows in the order the file stores them.
template <typename Visit>
void ForEachStoredRow(int height, bool interlaced, Visit&& visit) {
  if (!interlaced) {
    for (int y = 0; y < height; ++y) {
      if (!visit(y)) return;
    }
    return;
  }
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) {
      if (!visit(y)) return;
    }
  }
}

// The transparent index of a graphic-control block, -1 when its flag is clear.
int TransparentIndexOf(const GifByteType* block) {
  // block[0] is the length; the packed byte is block[1], the index block[4].
  if (block == nullptr || block[0] < 4) return -1;
  return (block[1] & 0x01) ? block[4] : -1;
}

[[noreturn]] void RaiseInvalid(const std::string& path, const char* why) {
  Raise(ErrorCode::InvalidPicture, path + " (" + why + ")");
}

PictureRef DecodeImage(GifFileType* gif, const std::string& path, int transparent_index) {
  if (DGifGetImageDesc(gif) != GIF_OK) RaiseInvalid(path, "image descriptor cut off");
  const GifImageDesc& desc = gif->Image;
  const int width = desc.Width;
  const int height = desc.Height;
  if (width <= 0 || height <= 0) RaiseInvalid(path, "empty image");
  const std::int64_t pixels = CheckedPixelCount(width, height);  // OutOfMemory before allocating

  std::vector<std::uint8_t> indices;
  try {
    indices.resize(static_cast<std::size_t>(pixels));
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode::OutOfMemory, path);
  }

  int rows_decoded = 0;
  int failed_row = -1;
  ForEachStoredRow(height, desc.Interlace, [&](int y) {
    if (DGifGetLine(gif, indices.data() + static_cast<std::size_t>(y) * width, width) != GIF_OK) {
      failed_row = y;
      return false;
    }
    ++rows_decoded;
    return true;
  });
  if (rows_decoded == 0) RaiseInvalid(path, "no row of the image decodes");

  auto palette = Palettes().Intern(PaletteOf(desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap));
  auto picture = std::make_shared<DecodedPicture>(width, height, std::move(indices), std::move(palette),
                                                  transparent_index);
  if (failed_row >= 0) {
    // Rows before the failure, in stored order, are the decoded ones.
    auto decoded = std::make_unique<bool[]>(static_cast<std::size_t>(height));
    int counted = 0;
    ForEachStoredRow(height, desc.Interlace, [&](int y) {
      if (counted == rows_decoded) return false;
      decoded[y] = true;
      ++counted;
      return true;
    });
    picture->MarkRowsMissing(std::span<const bool>(decoded.get(), static_cast<std::size_t>(height)));
  }
  return picture;
}

}  // namespace

PictureRef LoadPicture(std::string_view path_view) {
  if (path_view.empty()) return nullptr;
  const std::string path(path_view);
  FileReader reader(path);

  int error = 0;
  GifHandle gif(DGifOpen(&reader, &FileReader::Read, &error));
  if (!gif) {
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) Raise(ErrorCode::OutOfMemory, path);
    RaiseInvalid(path, error == D_GIF_ERR_NOT_GIF_FILE ? "not a GIF file" : "logical screen cut off");
  }

  int transparent_index = -1;  // from the graphic-control block nearest before the image
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) RaiseInvalid(path, "no image before the data ends");
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE:
        return DecodeImage(gif.get(), path, transparent_index);
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) RaiseInvalid(path, "extension cut off");
        if (code == GRAPHICS_EXT_FUNC_CODE) transparent_index = TransparentIndexOf(block);
        while (block != nullptr) {
          if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) RaiseInvalid(path, "extension cut off");
        }
        break;
      }
      case TERMINATE_RECORD_TYPE:
      default:
        RaiseInvalid(path, "no image before the trailer");
    }
  }
}

}  // namespace velmora
