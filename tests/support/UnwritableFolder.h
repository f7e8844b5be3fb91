// Test helper: a folder in which this process cannot create a file, for the
// cases of a component or temporary folder that refuses new files. Without
// root, a folder of mode 0555 does; root writes there, so for root a folder of
// a kernel file system is taken instead (/proc, else /sys/kernel), each one
// tried with a real create first.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::test {

struct UnwritableFolder {
  std::filesystem::path path;
  std::string what;  // for the test's trace: "read-only folder", ...
};

// Makes `scratch`/read-only (mode 0555; the caller's TempFolder removes it)
// and returns it, or a kernel folder, whichever refuses a new file; nullopt
// when none does, with `why_not` saying so.
inline std::optional<UnwritableFolder> ArrangeUnwritableFolder(const std::filesystem::path& scratch,
                                                               std::string& why_not) {
  namespace fs = std::filesystem;
  const auto refuses_files = [](const fs::path& folder) {
    const std::string probe = (folder / "velmora-probe.TMP").string();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  };
  const fs::path read_only = scratch / "read-only";
  std::error_code ignored;
  fs::create_directory(read_only, ignored);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec, ignored);
  if (refuses_files(read_only)) return UnwritableFolder{read_only, "read-only folder"};
  for (const char* kernel : {"/proc", "/sys/kernel"}) {
    if (fs::is_directory(kernel, ignored) && refuses_files(kernel)) {
      return UnwritableFolder{kernel, std::string("a kernel folder (") + kernel + "), as root"};
    }
  }
  why_not = "running as root with neither /proc nor sysfs: no folder refuses new files here";
  return std::nullopt;
}

}  // namespace velmora::test
