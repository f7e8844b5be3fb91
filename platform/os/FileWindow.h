// A file read into one buffer of its full size, front to back, and only as
// far as its reader has asked: the part not read yet takes no memory, and the
// part already done with can be given back (platform/os/Pages.h). A large GIF
// is so never held whole while its frames are decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmora::files {

class WholeFile {
 public:
  // Opens the file and takes its size, and reads its first `first_bytes`.
  // The errors of ReadAll (Files.h): FileNotFound, FileAccess (not a regular
  // file), OutOfMemory (beyond kMaxReadBytes or no memory), or the system's.
  WholeFile(std::string_view path, std::size_t first_bytes);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // The bytes read so far, from the start of the file.
  std::span<std::uint8_t> read() noexcept { return {buffer_.get(), filled_}; }
  // Every byte of the file is read (a file that shrank while it was read
  // ends where its data ended).
  bool complete() const noexcept { return at_end_; }
  // Reads on to at least `end` bytes, or to the end of the file.
  void ReadTo(std::size_t end);

 private:
  int fd_ = -1;  // closed once the file is read whole
  std::string name_;
  std::size_t size_ = 0;  // when opened: the buffer's size
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t filled_ = 0;
  bool at_end_ = false;
};

}  // namespace velmora::files
