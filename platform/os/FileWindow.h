// A file read front to back through a window: the bytes its reader still
// needs, and only as far as it has asked. The reader drops what it is done
// with, the rest moves to the front and the window reads on, so a file is
// never held whole while its frames are decoded: the window is as large as
// the longest stretch the reader needed at once (one frame of a GIF), not as
// the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmora::files {

class FileWindow {
 public:
  // Opens the file and reads its first `first_bytes`. FileNotFound,
  // FileAccess (not a regular file), OutOfMemory (a file beyond
  // kMaxReadBytes, or no memory), or the system's error.
  FileWindow(std::string_view path, std::size_t first_bytes);
  ~FileWindow();
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;

  // The bytes held: the ones kept of the file so far, in file order.
  std::span<const std::uint8_t> bytes() const noexcept { return {buffer_.get(), held_}; }
  // The end of the file has been read into the window (a file that shrank
  // while it was read ends where its data ended).
  bool complete() const noexcept { return at_end_; }
  // Reads on until the window holds at least `end` bytes, or to the end of
  // the file; the window grows when it must.
  void ReadTo(std::size_t end);
  // Drops the held bytes [from, to): those after them move down to `from`.
  // Bytes before `from` stay where they are.
  void Drop(std::size_t from, std::size_t to) noexcept;

 private:
  void Reserve(std::size_t size);

  int fd_ = -1;  // closed once the end of the file is read
  std::string name_;
  std::size_t size_ = 0;      // when opened
  std::size_t offset_ = 0;    // where the next read starts in the file
  struct FreeBytes {
    void operator()(std::uint8_t* bytes) const noexcept;
  };
  std::unique_ptr<std::uint8_t, FreeBytes> buffer_;
  std::size_t capacity_ = 0;
  std::size_t held_ = 0;
  bool at_end_ = false;
};

}  // namespace velmora::files
