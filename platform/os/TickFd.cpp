// The tick descriptor on Linux's timerfd.
#include "platform/os/TickFd.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Error.h"

namespace velmora {
namespace {

[[noreturn]] void RaiseSystem(const char* what) {
  const int number = errno;
  Raise(ErrorCode::InvalidCall, std::string(what) + ": " + std::strerror(number));
}

}  // namespace

TickFd::TickFd() {
  fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ < 0) RaiseSystem("no tick descriptor (timerfd_create)");
}

TickFd::~TickFd() { ::close(fd_); }

void TickFd::ArmFor(std::optional<std::chrono::steady_clock::time_point> due) {
  if (due == armed_) return;
  itimerspec spec{};
  if (due) {
    // steady_clock is CLOCK_MONOTONIC; a time at or before the epoch would
    // read as "disarm", so it becomes the earliest time that arms.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due->time_since_epoch()).count();
    const std::int64_t at = ns > 0 ? ns : 1;
    spec.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000);
  }
  if (::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) RaiseSystem("tick descriptor (timerfd_settime)");
  armed_ = due;
}

void TickFd::Drain() noexcept {
  std::uint64_t expirations = 0;
  while (::read(fd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
  }
  armed_.reset();
}

}  // namespace velmora
