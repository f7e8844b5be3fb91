// File operations the control needs: look-up of normal files, reading a file
// whole, one open file rewritten from its start, deletion, the component's
// folder, the current folder and unique temporary names. Folder separator "/".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::files {

// Largest file the control reads into memory.
inline constexpr std::int64_t kMaxReadBytes = std::int64_t{1} << 30;

// A regular file that exists and is not hidden (its name does not start with
// a dot). Folders, devices and sockets are not normal files.
bool IsNormalFile(std::string_view path);

// The whole file in one read. FileNotFound / FileAccess / OutOfMemory errors.
std::vector<std::uint8_t> ReadAll(std::string_view path);

bool DeleteFile(std::string_view path) noexcept;

// Anything stands at that name (a file, a folder, a dangling link...); links
// are not followed.
bool PathExists(std::string_view path) noexcept;

// The folder of the component file as loaded (libvelmora.so, or the
// executable when linked statically), without a trailing "/".
std::string ComponentFolder();
// The process's current folder, without a trailing "/".
std::string CurrentFolder();
// TMPDIR, else /tmp, without a trailing "/".
std::string UserTempFolder();
// A folder that only this user can enter, for files that must not sit where
// others can plant names: XDG_RUNTIME_DIR when it is a folder of this user's
// closed to everyone else, else a mode-0700 folder made under
// UserTempFolder() for this process. That one is removed when the process
// ends; one left by a killed process is removed by the next process that
// makes its own. Without a trailing "/". Throws the platform error when no
// such folder can be had.
std::string PrivateTempFolder();

// Reads up to bytes.size() bytes at `offset` of an open file, without moving
// its file position; 0 at its end. Throws the platform error naming `name`.
std::size_t ReadAt(int fd, std::span<std::uint8_t> bytes, std::int64_t offset, std::string_view name);

// Creates a new, empty, uniquely named file "<folder>/<prefix, at most 3
// chars><hex number>.TMP" exclusively and returns its full path. FileAccess or
// PathNotFound when none can be made.
std::string CreateUniqueTempFile(std::string_view folder, std::string_view prefix);

// One file opened read-write, created exclusively (it must not exist yet, no
// links followed, mode 0600). Closed by the destructor.
class ExclusiveFile {
 public:
  // FileAccess when the name exists; the platform error (Disk full, Too many
  // open files, Permission denied ...) when it cannot be created.
  static ExclusiveFile Create(const std::string& path);
  // The same, with the name removed again at once: the file then lives only
  // through this descriptor, so no way out of the process, a kill included,
  // leaves it behind, and no one can open it by name. path() still tells
  // where it was made.
  static ExclusiveFile CreateUnlinked(const std::string& path);
  // A file in `folder` that never has a name there (O_TMPFILE), so that no
  // moment, not even that of its creation, leaves a name behind; path() is
  // the folder. Nothing when the folder's file system cannot make such files
  // (the caller then names one and unlinks it); PathNotFound, Permission
  // denied ... when the folder takes no file.
  static std::optional<ExclusiveFile> CreateUnnamedIn(const std::string& folder);
  ExclusiveFile(ExclusiveFile&& other) noexcept;
  ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;
  ~ExclusiveFile();

  // Writes bytes from offset 0; the file is never shortened. FileAccess on error.
  void WriteAtStart(std::span<const std::uint8_t> bytes);
  // The same with the bytes given in parts, written one after another in one
  // gathered write (no copy into one buffer first).
  void WriteAtStart(std::span<const std::span<const std::uint8_t>> parts);
  void Close() noexcept;
  bool is_open() const noexcept { return fd_ >= 0; }
  int descriptor() const noexcept { return fd_; }
  const std::string& path() const noexcept { return path_; }

 private:
  ExclusiveFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// For tests: failures made to happen where no real one can be had. While a
// hook is set, it sees every file creation, write and read of these
// operations (and of the picture loader) and returns the errno to fail it
// with, or 0 to let it run. Not synchronised: set it only while no other
// thread loads.
enum class FileOperation { Create, Write, Read };
using FaultHook = std::function<int(FileOperation operation, std::string_view path)>;
// Returns the hook that was set before.
FaultHook SetFaultHook(FaultHook hook);
// The errno the hook gives the operation; 0 without a hook.
int InjectedFault(FileOperation operation, std::string_view path);

}  // namespace velmora::files
