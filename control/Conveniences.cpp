// What hosts used to QMovie or GdkPixbufAnimation expect: loading from
// memory, the outcome of the last load, browser timing, the file's loop count
// and a speed factor. Everything here is off by default.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "control/Children.h"
#include "control/Kestrix.h"
#include "control/LoopCount.h"
#include "frames/Module1.h"
#include "platform/Error.h"
#include "platform/os/Files.h"

namespace velmora {
namespace {

using Kind = Kestrix::LoadOutcome::Kind;

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Why a file yields no frames, looked at the way the loader does: missing,
// unreadable (with the system's reason), or not starting with "GIF".
Kestrix::LoadOutcome ProbeFile(const std::string& path) {
  Kestrix::LoadOutcome outcome;
  // Looked at before it is opened: opening a pipe or a device could block.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int number = errno;
    outcome.kind = number == ENOENT || number == ENOTDIR ? Kind::NotFound : Kind::NotReadable;
    outcome.reason = std::strerror(number);
    return outcome;
  }
  if (!S_ISREG(info.st_mode) || !files::IsNormalFile(path)) {
    // The loader takes normal files only: no folders, devices, pipes or
    // hidden files.
    outcome.kind = S_ISDIR(info.st_mode) ? Kind::NotReadable : Kind::NotFound;
    outcome.reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a normal file";
    return outcome;
  }
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    outcome.kind = Kind::NotReadable;
    outcome.reason = std::strerror(errno);
    return outcome;
  }
  std::array<char, 3> signature{};
  const ssize_t got = ::read(file.get(), signature.data(), signature.size());
  if (got < 0) {
    outcome.kind = Kind::NotReadable;
    outcome.reason = std::strerror(errno);
  } else if (got < 3 || std::memcmp(signature.data(), "GIF", 3) != 0) {
    outcome.kind = Kind::NotAGif;
  } else {
    outcome.kind = Kind::NoImage;
  }
  return outcome;
}

// A temporary file holding data handed over in memory, removed when it goes.
class DataFile {
 public:
  explicit DataFile(std::span<const std::uint8_t> data) {
    std::string folder = files::UserTempFolder();
    Module1::AddBackslash(folder);
    path_ = Module1::MakeTempFileName(folder, "m", "GIF");
    files::ExclusiveFile file = files::ExclusiveFile::Create(path_);
    made_ = true;
    file.WriteAtStart(data);
  }
  ~DataFile() {
    if (made_) files::DeleteFile(path_);
  }
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
  bool made_ = false;
};

}  // namespace

std::int32_t PlaybackOptions::IntervalFor(std::int32_t delay_ms) const noexcept {
  double interval = delay_ms;
  if (browser_timing && delay_ms <= 10) interval = 100;
  if (speed != 1.0) interval = std::round(interval / speed);
  return static_cast<std::int32_t>(std::clamp(interval, 1.0, 65535.0));
}

void Kestrix::NoteLoad(std::int32_t frames) {
  Children& c = *children_;
  PlaybackOptions& o = c.options;
  o.cycles_done = 0;
  o.loop_count.reset();
  if (c.GifFileName.empty()) {
    o.last_load = {};
    return;
  }
  if (frames > 0) {
    o.last_load = {Kind::Frames, frames, {}};
  } else {
    o.last_load = ProbeFile(c.GifFileName);
  }
  if (o.honour_loop_count && frames > 0) {
    try {
      o.loop_count = FindLoopCount(files::ReadAll(c.GifFileName));
    } catch (...) {
      // Unreadable since the load: it plays once.
    }
  }
}

void Kestrix::LoadData(std::span<const std::uint8_t> data, bool DoNotStart) {
  std::optional<DataFile> file;
  std::string why_not;
  try {
    file.emplace(data);
  } catch (const Error& error) {
    why_not = error.text();
  }
  if (!file) {
    // No frame could pass through the frame folder: the control is cleared
    // as for a file that yields nothing.
    LoadFile("", DoNotStart);
    children_->options.last_load = {Kind::NotReadable, 0, "no temporary file for the data: " + why_not};
    return;
  }
  const bool honour = children_->options.honour_loop_count;
  children_->options.honour_loop_count = false;  // read from the data below, not the file
  try {
    LoadFile(file->path(), DoNotStart);
  } catch (...) {
    children_->options.honour_loop_count = honour;
    throw;
  }
  PlaybackOptions& o = children_->options;
  o.honour_loop_count = honour;
  o.loop_count = FindLoopCount(data);
}

const Kestrix::LoadOutcome& Kestrix::LastLoad() const noexcept { return children_->options.last_load; }

void Kestrix::BrowserTiming(bool on) noexcept { children_->options.browser_timing = on; }
bool Kestrix::BrowserTiming() const noexcept { return children_->options.browser_timing; }
void Kestrix::HonourLoopCount(bool on) noexcept { children_->options.honour_loop_count = on; }
bool Kestrix::HonourLoopCount() const noexcept { return children_->options.honour_loop_count; }
std::optional<std::int32_t> Kestrix::LoopCount() const noexcept { return children_->options.loop_count; }
void Kestrix::OnFinished(std::function<void()> finished) { children_->options.finished = std::move(finished); }

void Kestrix::Speed(double factor) {
  if (!(factor >= 0.01 && factor <= 100.0)) Raise(ErrorCode::InvalidPropertyValue);
  children_->options.speed = factor;
}
double Kestrix::Speed() const noexcept { return children_->options.speed; }

bool Kestrix::LastLoopEnded() {
  Children& c = *children_;
  PlaybackOptions& o = c.options;
  if (!o.honour_loop_count || c.module.TotalFrames < 2 || c.CurrentFrame != c.module.TotalFrames) return false;
  if (c.StopPending) return false;  // a pending stop ends the cycle on frame 1, as asked
  ++o.cycles_done;
  if (o.loop_count == 0) return false;  // forever
  const std::int64_t cycles = o.loop_count ? std::int64_t{*o.loop_count} + 1 : 1;
  if (o.cycles_done < cycles) return false;
  c.Timer1.Enabled(false);
  if (o.finished) o.finished();
  return true;
}

}  // namespace velmora
