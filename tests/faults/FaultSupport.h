// Helpers of the fault tests: animations big enough to matter, a fault hook
// installed for one scope, the frame files a folder holds, and a function run
// in a child process (where limits of descriptors, memory and file size can
// be set without touching the test process) that reports back a line.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/os/Files.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {

// `frames` frames of `size` x `size` pixels of noise (so each frame file is
// about size^2 bytes), each behind its own graphic-control extension.
inline Bytes NoisyAnimation(int frames, int size, std::uint32_t seed = 1) {
  std::mt19937 random(seed);
  GifBuilder gif(size, size);
  gif.GlobalPalette(DistinctPalette(256)).Netscape(0);
  for (int n = 0; n < frames; ++n) {
    Bytes indices(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    for (auto& index : indices) index = static_cast<std::uint8_t>(random());
    gif.Gce({.delay_cs = 2}).Image({.width = size, .height = size, .indices = indices});
  }
  return gif.Trailer().Bytes();
}

// `frames` frames of `size` x `size` pixels of one colour each: tiny when
// compressed, size^2 bytes each when decoded.
inline Bytes PlainAnimation(int frames, int size) {
  GifBuilder gif(size, size);
  gif.GlobalPalette(DistinctPalette(256)).Netscape(0);
  for (int n = 0; n < frames; ++n) {
    gif.Gce({.delay_cs = 2})
        .Image({.width = size, .height = size,
                .indices = Fill(static_cast<std::size_t>(size) * static_cast<std::size_t>(size),
                                static_cast<std::uint8_t>(n + 1))});
  }
  return gif.Trailer().Bytes();
}

// A fault hook for the life of the object.
class ScopedFaultHook {
 public:
  explicit ScopedFaultHook(files::FaultHook hook) : saved_(files::SetFaultHook(std::move(hook))) {}
  ~ScopedFaultHook() { files::SetFaultHook(std::move(saved_)); }
  ScopedFaultHook(const ScopedFaultHook&) = delete;
  ScopedFaultHook& operator=(const ScopedFaultHook&) = delete;

 private:
  files::FaultHook saved_;
};

inline bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// Every entry of a folder and the folders in it (the names a load could
// leave), relative to it.
inline std::vector<std::string> EverythingIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    names.push_back(std::filesystem::relative(it->path(), folder).string());
  }
  return names;
}

// Runs `body` in a forked child and returns what it returned (or a text
// saying how the child ended). The body must not use gtest assertions.
inline std::string RunInChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    try {
      report = body();
    } catch (const std::exception& error) {
      report = std::string("child threw: ") + error.what();
    }
    std::size_t done = 0;
    while (done < report.size()) {
      const ssize_t wrote = ::write(fds[1], report.data() + done, report.size() - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    report.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) report += " [child killed by signal " + std::to_string(WTERMSIG(status)) + "]";
  return report;
}

}  // namespace velmora::test
