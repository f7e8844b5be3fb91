// Helpers every server object uses: ComPtr, which owns one reference to an
// interface, and AnswerQuery, the one way QueryInterface maps an interface
// identifier to the object's interface pointer.
#pragma once

#include <initializer_list>
#include <utility>

#include "server/ComInterfaces.h"

namespace velmora::server {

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
  // For out parameters: releases what is held and gives the slot.
  Interface** Receive() noexcept {
    Reset();
    return &pointer_;
  }

 private:
  Interface* pointer_ = nullptr;
};

// One row of an object's QueryInterface answer.
struct InterfaceEntry {
  const com::IID* iid;
  com::IUnknown* pointer;
};

// QueryInterface for every server object: the entry whose identifier matches
// is handed out with a new reference.
inline com::HRESULT AnswerQuery(com::REFIID riid, void** object,
                                std::initializer_list<InterfaceEntry> entries) noexcept {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  for (const InterfaceEntry& entry : entries) {
    if (*entry.iid == riid) {
      entry.pointer->AddRef();
      *object = entry.pointer;
      return com::S_OK;
    }
  }
  return com::E_NOINTERFACE;
}

}  // namespace velmora::server
