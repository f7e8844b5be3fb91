// PNG output. libpng reports errors by longjmp, so every libpng call sits in
// one function whose locals are all trivial; the buffers and handles it uses
// are owned by its caller and released there, whichever way it returned.
#include "PngWriter.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Cli.h"

namespace kestrix {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng's own messages stay unprinted: the failure is told once, by the
// program, naming the file and the cause.
void PngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarned(png_structp, png_const_charp) {}

class PngWriteHandle {
 public:
  PngWriteHandle() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngWriteHandle() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
  PngWriteHandle(const PngWriteHandle&) = delete;
  PngWriteHandle& operator=(const PngWriteHandle&) = delete;

  png_structp png() const noexcept { return png_; }
  png_infop info() const noexcept { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Every libpng call of a write; false when libpng gave up.
bool WriteWithLibpng(png_structp png, png_infop info, std::FILE* file, int width, int height,
                     png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

void WritePng(const std::filesystem::path& path, const FrameImage& image) {
  const std::string name = path.string();
  if (image.empty()) throw Failure(name + ": nothing to write (an empty image)");

  const auto width = static_cast<std::size_t>(image.width);
  std::vector<png_byte> bytes(width * 3 * static_cast<std::size_t>(image.height));
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    png_bytep row = bytes.data() + y * width * 3;
    rows[y] = row;
    for (std::size_t x = 0; x < width; ++x) {
      const velmora::Color color = image.pixels[y * width + x];
      row[3 * x] = velmora::RedOf(color);
      row[3 * x + 1] = velmora::GreenOf(color);
      row[3 * x + 2] = velmora::BlueOf(color);
    }
  }

  File file(std::fopen(name.c_str(), "wb"));
  if (!file) throw Failure(name + ": cannot create (" + std::strerror(errno) + ")");
  PngWriteHandle handle;
  errno = 0;
  bool written = handle.png() && handle.info() &&
                 WriteWithLibpng(handle.png(), handle.info(), file.get(), image.width, image.height, rows.data());
  // The first failure's cause (a full disk, a file-size limit) is the one told.
  int error_number = written ? 0 : errno;
  if (std::fflush(file.get()) != 0) {
    written = false;
    if (error_number == 0) error_number = errno;
  }
  if (std::fclose(file.release()) != 0) {
    written = false;
    if (error_number == 0) error_number = errno;
  }
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw Failure(name + ": could not be written" +
                  (error_number != 0 ? " (" + std::string(std::strerror(error_number)) + ")" : ""));
  }
}

}  // namespace kestrix
