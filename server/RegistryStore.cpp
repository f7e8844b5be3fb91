// Locked, atomic edits of the registry file.
#include "server/RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/Error.h"

namespace velmora::server {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void RaiseAccess(const std::string& what, const fs::path& path, int error_number) {
  Raise(ErrorCode::FileAccess, what + " " + path.string() + ": " + std::strerror(error_number));
}

// A file descriptor closed when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }
  // Closes now and reports whether the close succeeded (it may report a
  // delayed write error).
  bool Close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The exclusive lock on the registry's folder, released when it goes. The
// folder is locked rather than the file, which the rename replaces.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_.get() < 0) RaiseAccess("cannot open", folder, errno);
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) RaiseAccess("cannot lock", folder, errno);
    }
  }

 private:
  FileDescriptor fd_;
};

// A temporary file next to the target, removed unless it was renamed.
class TemporaryFile {
 public:
  explicit TemporaryFile(const fs::path& target)
      : name_(target.string() + ".XXXXXX"), fd_(::mkostemp(name_.data(), O_CLOEXEC)) {
    if (fd_.get() < 0) RaiseAccess("cannot create a file beside", target, errno);
  }
  ~TemporaryFile() {
    if (!renamed_) ::unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void WriteAll(std::string_view text, mode_t mode) {
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = ::write(fd_.get(), text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) RaiseAccess("cannot write", name_, n < 0 ? errno : ENOSPC);
      written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd_.get(), mode) != 0) RaiseAccess("cannot set the mode of", name_, errno);
    if (::fsync(fd_.get()) != 0) RaiseAccess("cannot flush", name_, errno);
    if (!fd_.Close()) RaiseAccess("cannot close", name_, errno);
  }

  void RenameTo(const fs::path& target) {
    if (::rename(name_.c_str(), target.c_str()) != 0) RaiseAccess("cannot replace", target, errno);
    renamed_ = true;
  }

 private:
  std::string name_;
  FileDescriptor fd_;
  bool renamed_ = false;
};

// The file's text, or empty optional when it does not exist.
std::optional<std::string> ReadText(const fs::path& path, mode_t& mode) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    RaiseAccess("cannot open", path, errno);
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) RaiseAccess("cannot read", path, errno);
  if (!S_ISREG(status.st_mode)) Raise(ErrorCode::FileAccess, path.string() + " is not a regular file");
  // A registry file this large is not one this library wrote.
  constexpr off_t kMaxRegistryBytes = off_t{64} << 20;
  if (status.st_size > kMaxRegistryBytes) Raise(ErrorCode::FileAccess, path.string() + " is too large");
  mode = status.st_mode & 07777;
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseAccess("cannot read", path, errno);
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<off_t>(text.size()) > kMaxRegistryBytes) {
      Raise(ErrorCode::FileAccess, path.string() + " is too large");
    }
  }
  return text;
}

void CreateFolders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) Raise(ErrorCode::PathNotFound, "cannot create " + folder.string() + ": " + error.message());
}

}  // namespace

fs::path RegistryFilePath() {
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    config = fs::path(home) / ".config";
  } else {
    Raise(ErrorCode::PathNotFound, "neither XDG_CONFIG_HOME nor HOME is set");
  }
  return config / "velmora" / "registry.reg";
}

void EditRegistry(const fs::path& path, const std::function<void(RegistryFile&)>& edit, bool create) {
  const fs::path folder = path.parent_path();
  if (create) {
    CreateFolders(folder);
  } else {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return;
  }
  const FolderLock lock(folder);
  mode_t mode = 0644;
  const std::optional<std::string> old_text = ReadText(path, mode);
  if (!old_text && !create) return;
  RegistryFile file = RegistryFile::Parse(old_text.value_or(std::string()));
  edit(file);
  if (file.IsBare()) {
    if (old_text && ::unlink(path.c_str()) != 0 && errno != ENOENT) RaiseAccess("cannot remove", path, errno);
    return;
  }
  const std::string new_text = file.Serialize();
  if (old_text && *old_text == new_text) return;
  TemporaryFile temporary(path);
  temporary.WriteAll(new_text, mode);
  temporary.RenameTo(path);
}

}  // namespace velmora::server
