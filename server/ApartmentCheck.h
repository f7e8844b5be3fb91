// Apartment rule: an object is called on the thread that created it. Calls
// from any other thread are refused with RPC_E_WRONG_THREAD rather than left
// to race with the control's timer.
#pragma once

#include <thread>

namespace velmora::server {

class ApartmentCheck {
 public:
  bool OnOwnerThread() const noexcept { return std::this_thread::get_id() == owner_; }

 private:
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace velmora::server
