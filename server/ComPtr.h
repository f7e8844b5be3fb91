// ComPtr: owns one reference to an interface, for the library's own objects
// and for hosts alike (installed beside Automation.h).
#pragma once

#include <utility>

namespace velmora::com {

template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller owns.
  static ComPtr Adopt(Interface* pointer) noexcept {
    ComPtr owned;
    owned.pointer_ = pointer;
    return owned;
  }
  // Adds a reference of its own.
  static ComPtr Share(Interface* pointer) noexcept {
    if (pointer) pointer->AddRef();
    return Adopt(pointer);
  }
  ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) {
    if (pointer_) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() noexcept {
    if (Interface* old = std::exchange(pointer_, nullptr)) old->Release();
  }
  // Hands the reference to the caller.
  Interface* Detach() noexcept { return std::exchange(pointer_, nullptr); }
  Interface* get() const noexcept { return pointer_; }
  Interface* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }
  // For out parameters: releases what is held and gives the slot, as
  // Interface** or (for QueryInterface and the like) as void**.
  Interface** Receive() noexcept {
    Reset();
    return &pointer_;
  }
  void** Out() noexcept { return reinterpret_cast<void**>(Receive()); }

 private:
  Interface* pointer_ = nullptr;
};

}  // namespace velmora::com
