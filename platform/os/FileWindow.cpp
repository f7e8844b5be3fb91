// Reading a file on demand into a buffer of its size: the buffer is made
// without being written (so its pages cost nothing until read into), and
// every read goes through files::ReadAt, whose failures are the platform's.
#include "platform/os/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/Error.h"
#include "platform/os/Files.h"

namespace velmora::files {

WholeFile::WholeFile(std::string_view path, std::size_t first_bytes) : name_(path) {
  fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    const int error_number = errno;
    if (error_number == ENOENT || error_number == ENOTDIR) Raise(ErrorCode::FileNotFound, name_);
    RaiseSystemError(error_number, name_);
  }
  try {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) RaiseSystemError(errno, name_);
    if (!S_ISREG(info.st_mode)) Raise(ErrorCode::FileAccess, name_ + " (not a regular file)");
    if (info.st_size < 0 || info.st_size > kMaxReadBytes) Raise(ErrorCode::OutOfMemory, name_ + " (too large)");
    size_ = static_cast<std::size_t>(info.st_size);
    try {
      buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(size_, 1));
    } catch (const std::bad_alloc&) {
      Raise(ErrorCode::OutOfMemory, name_);
    }
    ReadTo(first_bytes);
  } catch (...) {
    if (fd_ >= 0) ::close(fd_);
    throw;
  }
}

WholeFile::~WholeFile() {
  if (fd_ >= 0) ::close(fd_);
}

void WholeFile::ReadTo(std::size_t end) {
  const std::size_t target = std::min(end, size_);
  while (!at_end_ && filled_ < target) {
    const std::size_t got = ReadAt(fd_, std::span(buffer_.get() + filled_, target - filled_),
                                   static_cast<std::int64_t>(filled_), name_);
    if (got == 0) {
      at_end_ = true;  // the file shrank since it was opened
      break;
    }
    filled_ += got;
  }
  if (filled_ == size_) at_end_ = true;
  if (at_end_ && fd_ >= 0) {
    // Read whole: the descriptor is not kept (a file that fits in the first
    // read costs the load no descriptor beyond the frame file's).
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace velmora::files
