// File operations on POSIX: normal-file look-up, whole-file reads, the one
// frame file written from its start, deletion, the folders the control needs
// and exclusively created unique temporary names.
#include "platform/os/Files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <utility>

#include "platform/Error.h"

namespace velmora::files {
namespace {

// Opening a FIFO or a device for reading can block; O_NONBLOCK keeps the open
// from waiting, and the regular-file check after it refuses such files.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
constexpr int kExclusiveFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// The frame file is ours: reading it back need not write its access time.
constexpr int kFrameFileFlags = kExclusiveFlags | O_NOATIME;
constexpr mode_t kPrivateMode = 0600;

FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

std::string Describe(std::string_view path, int error_number) {
  return std::string(path) + " (" + std::strerror(error_number) + ")";
}

[[noreturn]] void RaiseOpenFailure(std::string_view path, int error_number) {
  if (error_number == ENOENT || error_number == ENOTDIR) Raise(ErrorCode::FileNotFound, Describe(path, error_number));
  RaiseSystemError(error_number, path);
}

// open(2) with the fault hook in front of it.
int OpenFile(const std::string& path, int flags, mode_t mode = 0) {
  const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  if (const int fault = creates ? InjectedFault(FileOperation::Create, path) : 0; fault != 0) {
    errno = fault;
    return -1;
  }
  return ::open(path.c_str(), flags, mode);
}

std::string_view BaseName(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string WithoutTrailingSlashes(std::string folder);

// The folder part of a path, made absolute and without "." or ".." steps or
// a trailing "/" (root stays "/").
std::string FolderOf(std::string_view path) {
  std::filesystem::path full{std::string(path)};
  if (full.is_relative()) full = std::filesystem::path(CurrentFolder()) / full;
  const std::string folder = full.lexically_normal().parent_path().string();
  return folder.empty() ? std::string("/") : WithoutTrailingSlashes(folder);
}

std::string WithoutTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Where a run of unique numbers starts: different in every process and for
// every call, so concurrent callers rarely probe the same names.
std::uint32_t NextUniqueStart() {
  static std::atomic<std::uint32_t> counter{static_cast<std::uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ (static_cast<std::uint64_t>(::getpid()) << 16))};
  return counter.fetch_add(0x9E37u, std::memory_order_relaxed);
}

}  // namespace

bool IsNormalFile(std::string_view path) {
  if (path.empty()) return false;
  const std::string_view base = BaseName(path);
  if (base.empty() || base.front() == '.') return false;
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode);
}

std::vector<std::uint8_t> ReadAll(std::string_view path) {
  const std::string name(path);
  FileDescriptor fd(::open(name.c_str(), kReadFlags));
  if (fd.get() < 0) RaiseOpenFailure(path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) RaiseSystemError(errno, path);
  if (!S_ISREG(info.st_mode)) Raise(ErrorCode::FileAccess, name + " (not a regular file)");
  if (info.st_size < 0 || info.st_size > kMaxReadBytes) Raise(ErrorCode::OutOfMemory, name + " (too large)");

  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode::OutOfMemory, name);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t got =
        ReadAt(fd.get(), std::span(bytes).subspan(done), static_cast<std::int64_t>(done), path);
    if (got == 0) break;  // the file shrank since fstat
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

std::size_t ReadAt(int fd, std::span<std::uint8_t> bytes, std::int64_t offset, std::string_view name) {
  if (const int fault = InjectedFault(FileOperation::Read, name); fault != 0) RaiseSystemError(fault, name);
  for (;;) {
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) RaiseSystemError(errno, name);
  }
}

bool DeleteFile(std::string_view path) noexcept {
  try {
    return ::unlink(std::string(path).c_str()) == 0;
  } catch (...) {
    return false;
  }
}

bool PathExists(std::string_view path) noexcept {
  try {
    struct stat info {};
    return ::lstat(std::string(path).c_str(), &info) == 0;
  } catch (...) {
    return false;
  }
}

std::string ComponentFolder() {
  // The link map of the object that holds this very function: the shared
  // library when the control is loaded as one, the program otherwise.
  Dl_info info{};
  struct link_map* map = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(&ComponentFolder), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) != 0 &&
      map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
    return FolderOf(map->l_name);
  }
  // The main program has an empty name in the link map.
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) Raise(ErrorCode::PathNotFound, Describe("/proc/self/exe", errno));
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return FolderOf(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string CurrentFolder() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return WithoutTrailingSlashes(std::move(buffer));
    }
    if (errno != ERANGE) Raise(ErrorCode::PathNotFound, Describe(".", errno));
    buffer.resize(buffer.size() * 2);
  }
}

std::string UserTempFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] != '\0') return WithoutTrailingSlashes(tmpdir);
  return "/tmp";
}

namespace {

bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

constexpr std::string_view kProcessFolderPrefix = "velmora-";

// Removes the empty folders "velmora-<pid>-..." of this user under `parent`
// whose process is gone (killed before it could remove its own).
void SweepFoldersOfEndedProcesses(const std::string& parent) {
  DIR* folder = ::opendir(parent.c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, kProcessFolderPrefix.size()) != kProcessFolderPrefix) continue;
    const std::string_view rest = name.substr(kProcessFolderPrefix.size());
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos) continue;
    long pid = 0;
    for (const char digit : rest.substr(0, dash)) {
      if (digit < '0' || digit > '9' || pid > 1L << 30) pid = -1;
      if (pid < 0) break;
      pid = pid * 10 + (digit - '0');
    }
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = parent + "/" + std::string(name);
    if (IsPrivateFolder(path)) ::rmdir(path.c_str());  // only when empty
  }
  ::closedir(folder);
}

// The folder made for this process; removed when the process ends (it is
// empty then: frame files are unlinked when made). A child of fork() makes its
// own and leaves its parent's alone.
class ProcessFolder {
 public:
  ~ProcessFolder() {
    if (!path_.empty() && maker_ == ::getpid()) ::rmdir(path_.c_str());
  }

  std::string Get() {
    std::lock_guard lock(mutex_);
    if (!path_.empty() && maker_ == ::getpid() && IsPrivateFolder(path_)) return path_;
    const std::string parent = UserTempFolder();
    SweepFoldersOfEndedProcesses(parent);
    std::string pattern = parent + "/" + std::string(kProcessFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) RaiseSystemError(errno, parent);
    ::chmod(pattern.c_str(), 0700);  // whatever the umask
    path_ = std::move(pattern);
    maker_ = ::getpid();
    return path_;
  }

 private:
  std::mutex mutex_;
  std::string path_;
  pid_t maker_ = 0;
};

}  // namespace

std::string PrivateTempFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    std::string folder = WithoutTrailingSlashes(runtime);
    if (IsPrivateFolder(folder)) return folder;
  }
  static ProcessFolder process_folder;
  return process_folder.Get();
}

FaultHook SetFaultHook(FaultHook hook) { return std::exchange(Hook(), std::move(hook)); }

int InjectedFault(FileOperation operation, std::string_view path) {
  const FaultHook& hook = Hook();
  return hook ? hook(operation, path) : 0;
}

std::string CreateUniqueTempFile(std::string_view folder, std::string_view prefix) {
  if (folder.empty()) Raise(ErrorCode::PathNotFound, "(empty folder)");
  // The prefix ends at a NUL, like a C string, and gives at most 3 characters.
  prefix = prefix.substr(0, std::min(prefix.find('\0'), std::size_t{3}));
  if (prefix.find('/') != std::string_view::npos) Raise(ErrorCode::FileAccess, "prefix holds a folder separator");

  std::string base(folder);
  if (base.back() != '/') base += '/';
  base += prefix;

  // Every 16-bit number but 0, from a varying start, until one name is free.
  const std::uint32_t start = NextUniqueStart();
  char hex[8];
  for (std::uint32_t step = 0; step < 0xFFFF; ++step) {
    const std::uint32_t unique = (start + step) % 0xFFFF + 1;
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(unique));
    std::string path = base + hex + ".TMP";
    const int fd = OpenFile(path, kExclusiveFlags, kPrivateMode);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno == EEXIST || errno == EINTR) continue;
    if (errno == ENOENT || errno == ENOTDIR) Raise(ErrorCode::PathNotFound, Describe(folder, errno));
    RaiseSystemError(errno, path);
  }
  Raise(ErrorCode::FileAccess, std::string(folder) + " (no unique name left)");
}

ExclusiveFile ExclusiveFile::Create(const std::string& path) {
  int fd = -1;
  do {
    fd = OpenFile(path, kFrameFileFlags, kPrivateMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) RaiseSystemError(errno, path);
  return ExclusiveFile(fd, path);
}

std::optional<ExclusiveFile> ExclusiveFile::CreateUnnamedIn(const std::string& folder) {
  constexpr int kUnnamedFlags = O_RDWR | O_TMPFILE | O_CLOEXEC | O_NOATIME;
  int fd = -1;
  do {
    fd = OpenFile(folder, kUnnamedFlags, kPrivateMode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return ExclusiveFile(fd, folder);
  // What a file system without unnamed files answers.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
  if (errno == ENOENT || errno == ENOTDIR) Raise(ErrorCode::PathNotFound, Describe(folder, errno));
  RaiseSystemError(errno, folder);
}

ExclusiveFile ExclusiveFile::CreateUnlinked(const std::string& path) {
  ExclusiveFile file = Create(path);
  // The name was made by us a moment ago, in a folder we may write to.
  if (::unlink(path.c_str()) != 0) RaiseSystemError(errno, path);
  return file;
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

ExclusiveFile::~ExclusiveFile() { Close(); }

void ExclusiveFile::Close() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void ExclusiveFile::WriteAtStart(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> parts[] = {bytes};
  WriteAtStart(parts);
}

void ExclusiveFile::WriteAtStart(std::span<const std::span<const std::uint8_t>> parts) {
  if (fd_ < 0) Raise(ErrorCode::FileAccess, path_ + " (not open)");
  // One call writes all parts; a short write (rare) goes on from where it
  // stopped, part by part.
  constexpr std::size_t kMaxParts = 16;
  iovec vectors[kMaxParts];
  std::size_t part = 0;
  std::size_t skip = 0;  // bytes of parts[part] already written
  off_t offset = 0;
  while (part < parts.size()) {
    int count = 0;
    for (std::size_t i = part; i < parts.size() && count < static_cast<int>(kMaxParts); ++i) {
      const std::size_t from = i == part ? skip : 0;
      if (parts[i].size() == from) continue;
      vectors[count].iov_base = const_cast<std::uint8_t*>(parts[i].data() + from);
      vectors[count].iov_len = parts[i].size() - from;
      ++count;
    }
    if (count == 0) break;
    if (const int fault = InjectedFault(FileOperation::Write, path_); fault != 0) RaiseSystemError(fault, path_);
    // One part goes by a plain write, which costs the kernel less than a
    // gathered one.
    const ssize_t written = count == 1 ? ::pwrite(fd_, vectors[0].iov_base, vectors[0].iov_len, offset)
                                       : ::pwritev(fd_, vectors, count, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(errno, path_);
    }
    if (written == 0) Raise(ErrorCode::FileAccess, path_ + " (nothing written)");
    offset += written;
    std::size_t left = static_cast<std::size_t>(written);
    while (part < parts.size() && left >= parts[part].size() - skip) {
      left -= parts[part].size() - skip;
      skip = 0;
      ++part;
    }
    skip += left;
  }
}

}  // namespace velmora::files
