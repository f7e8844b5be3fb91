// One object of a kind per thread, shared by everyone on that thread who
// holds it and gone when the last holder lets go: how each widget library
// keeps a single watch on the thread's event loop for all its widgets.
#pragma once

#include <memory>

namespace velmora {

template <typename T>
std::shared_ptr<T> SharedPerThread() {
  thread_local std::weak_ptr<T> shared;
  if (std::shared_ptr<T> held = shared.lock()) return held;
  auto made = std::make_shared<T>();
  shared = made;
  return made;
}

}  // namespace velmora
