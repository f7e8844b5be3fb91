// A descriptor a host's own event loop can watch: it becomes readable when
// the loop's earliest armed tick is due. It is a monotonic timerfd set to that
// absolute time, so a host sleeps in its toolkit's poll until exactly then, and
// not at all while no timer is armed.
#pragma once

#include <chrono>
#include <optional>

namespace velmora {

class TickFd {
 public:
  // Throws Error (InvalidCall, with the system's reason) when the system
  // gives no timer descriptor.
  TickFd();
  ~TickFd();
  TickFd(const TickFd&) = delete;
  TickFd& operator=(const TickFd&) = delete;

  int fd() const noexcept { return fd_; }
  // Readable from `due` on (a steady_clock time); never readable when empty.
  // Setting the time it already holds costs nothing.
  void ArmFor(std::optional<std::chrono::steady_clock::time_point> due);
  // Takes back readability, so that a host's level-triggered watch does not
  // wake again for a tick already run; the next ArmFor sets the time anew.
  void Drain() noexcept;

 private:
  int fd_ = -1;
  std::optional<std::chrono::steady_clock::time_point> armed_;
};

}  // namespace velmora
