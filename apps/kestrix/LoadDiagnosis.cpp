// Looks at a file the control showed nothing of, to say why.
#include "LoadDiagnosis.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/os/Files.h"
#include "platform/base/Limits.h"

namespace kestrix {
namespace {

// strerror's text as part of a sentence: "Permission denied" becomes
// "permission denied".
std::string Cause(int number) {
  std::string text = std::strerror(number);
  // tolower is undefined for negative values, which a plain char can have, hence the cast to
  // unsigned char.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The first bytes of a file; fewer when it is shorter or cannot be read.
std::string Head(const std::string& path, std::size_t count) {
  std::string bytes(count, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(fd, bytes.data() + done, count - done);
    // A read interrupted by a signal is retried; another error or the end of the file ends the
    // loop with what has arrived so far.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // Cutting off the unread zeros lets callers judge by size() how much was really there.
  bytes.resize(done);
  return bytes;
}

}  // namespace

std::string WithThousands(std::int64_t number) {
  const std::string digits = std::to_string(number);
  const std::size_t first = digits.front() == '-' ? 1 : 0;
  std::string grouped = digits.substr(0, first);
  for (std::size_t at = first; at < digits.size(); ++at) {
    // A comma goes in wherever a multiple of three digits remains: 1234567 gets one before the 2
    // and one before the 5. The first test keeps "123456" from starting with a comma, and a minus
    // sign is already set apart.
    if (at > first && (digits.size() - at) % 3 == 0) grouped += ',';
    grouped += digits[at];
  }
  return grouped;
}

std::string WhyNoFrames(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return "no such file";
  if (std::filesystem::is_directory(status)) return "a folder, not a file";
  // Ruled out before the open below, because opening a named pipe for reading can block until a
  // writer appears.
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  if (std::filesystem::path(path).filename().string().starts_with('.')) {
    return "a hidden file (its name starts with a dot), which the control does not load";
  }
  const auto size = std::filesystem::file_size(path, error);
  // If the size cannot be read, the check is passed over and later ones may name the cause.
  if (!error && static_cast<std::int64_t>(size) > velmora::files::kMaxReadBytes) {
    return "larger than 1 GiB, the most the control reads";
  }
  // Opened here just to learn errno, since Head returns an empty string for a file it cannot open
  // and the reason would be lost.
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
    return Cause(errno);
  } else {
    ::close(fd);
  }
  const std::string head = Head(path, 6);
  if (head.size() < 3 || head.compare(0, 3, "GIF") != 0) return "not a GIF (it does not start with \"GIF\")";
  return "yields no frames (no image in it the control could read)";
}

std::string WhatExceedsALimit(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (!error && static_cast<std::int64_t>(size) > velmora::files::kMaxReadBytes) {
    return "the file is larger than 1 GiB, the most the control reads";
  }
  const std::string head = Head(path, 10);
  // Ten bytes cover the six-byte signature and version, then two bytes each for width and height.
  if (head.size() < 10 || head.compare(0, 3, "GIF") != 0) return {};
  const auto byte = [&](std::size_t at) { return static_cast<std::int64_t>(static_cast<unsigned char>(head[at])); };
  // The low byte comes first: bytes 64 and 1 give 64 + 256 = 320. The values are 64-bit because
  // 65535 x 65535 is 4,294,836,225, too large for a 32-bit int when multiplied below.
  const std::int64_t width = byte(6) | byte(7) << 8;
  const std::int64_t height = byte(8) | byte(9) << 8;
  if (width * height <= velmora::kMaxSurfacePixels) return {};
  return "the logical screen " + std::to_string(width) + " x " + std::to_string(height) + " exceeds the limit of " +
         WithThousands(velmora::kMaxSurfacePixels) + " pixels";
}

}  // namespace kestrix
