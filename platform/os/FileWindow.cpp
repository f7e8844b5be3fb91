// Reading a file through a window that slides over it: the buffer is made
// without being written and reused as the window slides, and every read goes
// through files::ReadAt, whose failures are the platform's. The buffer grows
// by realloc: a large one's pages are moved to the larger place rather than
// copied into fresh ones, so the bytes held are neither copied nor faulted in
// again each time it grows.
#include "platform/os/FileWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Error.h"
#include "platform/os/Files.h"

namespace velmora::files {

FileWindow::FileWindow(std::string_view path, std::size_t first_bytes) : name_(path) {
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
    ReadTo(first_bytes);
  } catch (...) {
    if (fd_ >= 0) ::close(fd_);
    throw;
  }
}

void FileWindow::FreeBytes::operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }

FileWindow::~FileWindow() {
  if (fd_ >= 0) ::close(fd_);
}

void FileWindow::Reserve(std::size_t size) {
  if (size <= capacity_) return;
  // Half as much again, so that a window that keeps growing is copied a
  // bounded number of times for every byte it holds.
  const std::size_t capacity = std::max(size, capacity_ + capacity_ / 2);
  // On failure realloc leaves the buffer as it was, still owned here.
  void* bigger = std::realloc(buffer_.get(), capacity);
  if (bigger == nullptr) Raise(ErrorCode::OutOfMemory, name_);
  static_cast<void>(buffer_.release());
  buffer_.reset(static_cast<std::uint8_t*>(bigger));
  capacity_ = capacity;
}

void FileWindow::ReadTo(std::size_t end) {
  if (at_end_ || held_ >= end) return;
  // Never more than the file held when opened (a file that grows meanwhile
  // is read as it was).
  const std::size_t target = std::min(end, held_ + (size_ - offset_));
  Reserve(std::max<std::size_t>(target, 1));
  while (held_ < target) {
    const std::size_t got =
        ReadAt(fd_, std::span(buffer_.get() + held_, target - held_), static_cast<std::int64_t>(offset_), name_);
    if (got == 0) {
      at_end_ = true;  // the file shrank since it was opened
      break;
    }
    held_ += got;
    offset_ += got;
  }
  if (offset_ == size_) at_end_ = true;
  if (at_end_ && fd_ >= 0) {
    // Read to its end: the descriptor is not kept (a file that fits in the
    // first read costs the load no descriptor beyond the frame file's).
    ::close(fd_);
    fd_ = -1;
  }
}

void FileWindow::Drop(std::size_t from, std::size_t to) noexcept {
  to = std::min(to, held_);
  if (from >= to) return;
  std::memmove(buffer_.get() + from, buffer_.get() + to, held_ - to);
  held_ -= to - from;
}

}  // namespace velmora::files
