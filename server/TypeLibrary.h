// Velmora's type library as an ITypeLib with one ITypeInfo per type. Each
// call of MakeTypeLibrary builds a fresh library; its type infos share its
// reference count.
#pragma once

#include "server/ComObject.h"
#include "server/ComTypeInfo.h"

namespace velmora::server {

// Throws std::bad_alloc.
ComPtr<com::ITypeLib> MakeTypeLibrary();

}  // namespace velmora::server
