// Locked, atomic edits of the registry file.
#include "server/RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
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
  void Reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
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

// The temporary files of an edit are the registry's name, a dot and six
// letters or digits.
constexpr std::string_view kTemporaryLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporarySuffix = 6;

bool IsTemporaryName(std::string_view name, std::string_view target) {
  if (name.size() != target.size() + 1 + kTemporarySuffix || name.substr(0, target.size()) != target ||
      name[target.size()] != '.') {
    return false;
  }
  return name.substr(target.size() + 1).find_first_not_of(kTemporaryLetters) == std::string_view::npos;
}

// Removes what an edit that died part way left behind. Run under the lock,
// when no other edit can be writing one.
void SweepTemporaryFiles(const fs::path& target) {
  const std::string target_name = target.filename().string();
  std::error_code error;
  for (fs::directory_iterator it(target.parent_path(), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!IsTemporaryName(name, target_name)) continue;
    struct stat status {};
    // Only plain files of ours: a folder or a link of that name is not.
    if (::lstat(it->path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(it->path().c_str());
  }
}

// A temporary file next to the target, removed unless it was renamed. With
// no mode given it is made as any new file is (0666 less the umask).
class TemporaryFile {
 public:
  TemporaryFile(const fs::path& target, std::optional<mode_t> mode) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = target.string() + ".";
      for (std::size_t i = 0; i < kTemporarySuffix; ++i) {
        name.push_back(kTemporaryLetters[random() % kTemporaryLetters.size()]);
      }
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd >= 0) {
        name_ = std::move(name);
        fd_.Reset(fd);
        break;
      }
      if (errno != EEXIST) RaiseAccess("cannot create a file beside", target, errno);
    }
    if (fd_.get() < 0) RaiseAccess("cannot create a file beside", target, EEXIST);
    // An existing registry keeps its mode exactly, whatever the umask.
    if (mode && ::fchmod(fd_.get(), *mode) != 0) RaiseAccess("cannot set the mode of", name_, errno);
  }
  ~TemporaryFile() {
    if (!name_.empty() && !renamed_) ::unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void WriteAll(std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = ::write(fd_.get(), text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) RaiseAccess("cannot write", name_, n < 0 ? errno : ENOSPC);
      written += static_cast<std::size_t>(n);
    }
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

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The file's text and mode, or empty optional when it does not exist.
std::optional<std::string> ReadText(const fs::path& path, mode_t& mode) {
  // Not blocking: opening a FIFO for reading would wait for a writer.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    RaiseAccess("cannot open", path, errno);
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) RaiseAccess("cannot read", path, errno);
  if (!S_ISREG(status.st_mode)) {
    Raise(ErrorCode::FileAccess, "cannot use " + path.string() + " as the registry: it is " + KindOf(status.st_mode) +
                                     ", not a regular file");
  }
  // A registry file this large is not one this library wrote.
  constexpr off_t kMaxRegistryBytes = off_t{64} << 20;
  const auto too_large = [&] {
    Raise(ErrorCode::FileAccess, "cannot use " + path.string() + " as the registry: it is larger than 64 MiB");
  };
  if (status.st_size > kMaxRegistryBytes) too_large();
  mode = status.st_mode & 07777;
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseAccess("cannot read", path, errno);
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<off_t>(text.size()) > kMaxRegistryBytes) too_large();
  }
  // Text in UTF-16 (a byte-order mark either way) is not a form this library
  // writes: appending to it would corrupt it.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    Raise(ErrorCode::FileAccess, "cannot use " + path.string() +
                                     " as the registry: it is UTF-16 text, and only UTF-8 or ASCII is written");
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
    Raise(ErrorCode::PathNotFound,
          "cannot find the registry file ($XDG_CONFIG_HOME/velmora/registry.reg): neither XDG_CONFIG_HOME nor HOME "
          "is set");
  }
  return config / "velmora" / "registry.reg";
}

bool EditRegistry(const fs::path& path, const std::function<void(RegistryFile&)>& edit, bool create) {
  const fs::path folder = path.parent_path();
  if (create) {
    CreateFolders(folder);
  } else {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return false;
  }
  const FolderLock lock(folder);
  SweepTemporaryFiles(path);
  mode_t mode = 0;
  const std::optional<std::string> old_text = ReadText(path, mode);
  if (!old_text && !create) return false;
  RegistryFile file = RegistryFile::Parse(old_text.value_or(std::string()));
  edit(file);
  if (file.IsBare()) {
    if (!old_text) return false;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) RaiseAccess("cannot remove", path, errno);
    return true;
  }
  const std::string new_text = file.Serialize();
  if (old_text && *old_text == new_text) return false;
  TemporaryFile temporary(path, old_text ? std::optional<mode_t>(mode) : std::nullopt);
  temporary.WriteAll(new_text);
  temporary.RenameTo(path);
  return true;
}

}  // namespace velmora::server
