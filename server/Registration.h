// The registry entries of the library: the type library and its interfaces,
// then the class and its programmatic identifier, for a library file at a
// given path.
#pragma once

#include <string>
#include <vector>

#include "server/RegistryFile.h"

namespace velmora::server {

struct RegistrationEntries {
  std::vector<RegistryEntry> type_library;  // registered first, removed last
  std::vector<RegistryEntry> class_entries;
};

RegistrationEntries VelmoraRegistryEntries(const std::string& library_path);

// Writes or removes the entries in the registry file at `registry_path`.
// Return the HRESULT of DllRegisterServer / DllUnregisterServer (S_FALSE
// from unregistering when nothing was registered); a failure is also kept as
// the thread's last error.
std::int32_t RegisterVelmora(const std::string& registry_path, const std::string& library_path);
std::int32_t UnregisterVelmora(const std::string& registry_path, const std::string& library_path);

}  // namespace velmora::server
