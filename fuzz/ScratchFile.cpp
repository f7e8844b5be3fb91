// The scratch file of a fuzz target; see ScratchFile.h.
#include "fuzz/ScratchFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/os/Files.h"
#include "tests/support/TempFolder.h"

namespace velmora::fuzzing {
namespace {

// Failing to make it ends the process (an exception no one catches): no
// input could be tested.
class ScratchFolder {
 public:
  ScratchFolder() : temp_("velmora-fuzz", files::UserTempFolder()), folder_(temp_.str()), file_(folder_ + "/input.gif") {}

  const std::string& folder() const noexcept { return folder_; }
  const std::string& file() const noexcept { return file_; }

 private:
  test::TempFolder temp_;
  std::string folder_;
  std::string file_;
};

ScratchFolder& Scratch() {
  static ScratchFolder scratch;
  return scratch;
}

}  // namespace

void UsePrivateTempFolder() { ::setenv("TMPDIR", Scratch().folder().c_str(), 1); }

const std::string& WriteScratchFile(std::span<const std::uint8_t> bytes) {
  ScratchFolder& scratch = Scratch();
  const int fd = ::open(scratch.file().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(scratch.file().c_str());
    std::abort();
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) {
      std::perror(scratch.file().c_str());
      std::abort();
    }
    done += static_cast<std::size_t>(written);
  }
  ::close(fd);
  return scratch.file();
}

}  // namespace velmora::fuzzing
