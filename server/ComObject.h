// Helpers every server object uses: ComPtr (server/ComPtr.h), which owns
// one reference to an interface, and AnswerQuery, the one way QueryInterface maps an interface
// identifier to the object's interface pointer.
#pragma once

#include <initializer_list>

#include "server/ComInterfaces.h"
#include "server/ComPtr.h"

namespace velmora::server {

using com::ComPtr;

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
