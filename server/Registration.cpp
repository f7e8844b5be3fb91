// DllRegisterServer and DllUnregisterServer: every entry of the library's
// identity, written into (or taken out of) the registry file in one locked,
// atomic step.
//
// The result code names the first part that is not in the state the call
// promises: registering does the type library first, then the class, so a
// registry that cannot be written fails with SELFREG_E_TYPELIB; unregistering
// removes the class first, so it fails with SELFREG_E_CLASS. Either way the
// old file stays as it was. Unregistering where nothing of ours is
// registered succeeds with S_FALSE.
#include "server/Registration.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/Error.h"
#include "server/Automation.h"
#include "server/Boundary.h"
#include "server/GuidText.h"
#include "server/LibraryPath.h"
#include "server/RegistryStore.h"

namespace velmora::server {
namespace {

using namespace velmora::com;

constexpr const char* kRoot = "HKEY_CLASSES_ROOT\\";
constexpr const char* kClassName = "Kestrix";
constexpr const char* kVersionText = "1.1";
// Set client site first, activate when visible, inside-out, cannot link
// inside, recompose on resize: 0x20191.
constexpr unsigned kMiscStatusBits = 0x20191;
// The platform subkey under a type library's locale, as win32 / win64 are
// on the component object model's home platform.
constexpr const char* kTypeLibraryPlatform = "linux64";

std::string Key(std::string_view tail) { return kRoot + std::string(tail); }

void AddInterfaceEntries(std::vector<RegistryEntry>& out, const GUID& iid, const char* name,
                         const std::string& library_id) {
  const std::string key = Key("Interface\\" + GuidText(iid));
  out.push_back({key, {{"", name}}});
  out.push_back({key + "\\TypeLib", {{"", library_id}, {"Version", kVersionText}}});
}

// Keys deepest first, so that a key is emptied of its subkeys before it is
// looked at for removal.
std::vector<RegistryEntry> DeepestFirst(std::vector<RegistryEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const RegistryEntry& a, const RegistryEntry& b) {
    return std::count(a.key.begin(), a.key.end(), '\\') > std::count(b.key.begin(), b.key.end(), '\\');
  });
  return entries;
}

HRESULT Edit(const std::string& registry_path, const std::string& library_path, bool registering) {
  return Guarded([&]() -> HRESULT {
    const HRESULT failure = registering ? SELFREG_E_TYPELIB : SELFREG_E_CLASS;
    try {
      if (library_path.empty()) Raise(ErrorCode::FileNotFound, "the library's own file cannot be found");
      if (library_path.find_first_of("\r\n") != std::string::npos) {
        Raise(ErrorCode::InvalidCall, "the library's path holds a line break");
      }
      const RegistrationEntries entries = VelmoraRegistryEntries(library_path);
      if (registering) {
        EditRegistry(
            registry_path,
            [&](RegistryFile& file) {
              for (const RegistryEntry& entry : entries.type_library) file.Write(entry);
              for (const RegistryEntry& entry : entries.class_entries) file.Write(entry);
            },
            true);
      } else {
        const bool removed = EditRegistry(
            registry_path,
            [&](RegistryFile& file) {
              for (const RegistryEntry& entry : DeepestFirst(entries.class_entries)) file.Erase(entry);
              for (const RegistryEntry& entry : DeepestFirst(entries.type_library)) file.Erase(entry);
            },
            false);
        // Still a success, but one that says nothing was there to remove.
        if (!removed) return S_FALSE;
      }
      return S_OK;
    } catch (const velmora::Error& error) {
      // Every reason names the registry file, whatever step failed.
      const bool named = error.text().find(registry_path) != std::string::npos;
      RecordError(error.number(), named ? error.text()
                                        : std::string(registering ? "cannot register in " : "cannot unregister from ") +
                                              registry_path + ": " + error.text());
      return failure;
    }
  });
}

}  // namespace

RegistrationEntries VelmoraRegistryEntries(const std::string& library_path) {
  const std::string library_folder = std::filesystem::path(library_path).parent_path().string();
  const std::string class_id = GuidText(kKestrixClassId);
  const std::string library_id = GuidText(kVelmoraTypeLibraryId);
  RegistrationEntries entries;

  const std::string library_key = Key("TypeLib\\" + library_id + "\\" + kVersionText);
  entries.type_library = {
      {library_key, {{"", "Velmora"}}},
      {library_key + "\\0\\" + kTypeLibraryPlatform, {{"", library_path}}},
      {library_key + "\\FLAGS", {{"", std::to_string(LIBFLAG_FCONTROL)}}},
      {library_key + "\\HELPDIR", {{"", library_folder}}},
  };
  AddInterfaceEntries(entries.type_library, kKestrixInterfaceId, "_Kestrix", library_id);
  AddInterfaceEntries(entries.type_library, kKestrixInterfaceEarlierId, "_Kestrix", library_id);
  AddInterfaceEntries(entries.type_library, kKestrixEventsId, "__Kestrix", library_id);
  AddInterfaceEntries(entries.type_library, kKestrixEventsEarlierId, "__Kestrix", library_id);

  const std::string class_key = Key("CLSID\\" + class_id);
  entries.class_entries = {
      {class_key, {{"", kClassName}}},
      {class_key + "\\InprocServer32", {{"", library_path}, {"ThreadingModel", "Apartment"}}},
      {class_key + "\\ProgID", {{"", kKestrixProgId}}},
      {class_key + "\\Control", {}},
      {class_key + "\\MiscStatus", {{"", std::to_string(kMiscStatusBits)}}},
      {class_key + "\\ToolboxBitmap32",
       {{"", library_path + ", " + std::to_string(kToolboxBitmapResourceId)}}},
      {class_key + "\\TypeLib", {{"", library_id}}},
      {class_key + "\\Version", {{"", kVersionText}}},
      {Key(kKestrixProgId), {{"", kClassName}}},
      {Key(std::string(kKestrixProgId) + "\\CLSID"), {{"", class_id}}},
  };
  return entries;
}

std::int32_t RegisterVelmora(const std::string& registry_path, const std::string& library_path) {
  return Edit(registry_path, library_path, true);
}

std::int32_t UnregisterVelmora(const std::string& registry_path, const std::string& library_path) {
  return Edit(registry_path, library_path, false);
}

}  // namespace velmora::server

namespace velmora::com {
namespace {

// The registry path, or the failure code after recording why there is none.
HRESULT WithRegistryPath(HRESULT failure, const std::function<HRESULT(const std::string&)>& action) {
  return server::Guarded([&]() -> HRESULT {
    std::string registry_path;
    try {
      registry_path = server::RegistryFilePath().string();
    } catch (const velmora::Error& error) {
      server::RecordError(error.number(), error.text());
      return failure;
    }
    return action(registry_path);
  });
}

}  // namespace

extern "C" HRESULT DllRegisterServer() {
  return WithRegistryPath(SELFREG_E_TYPELIB, [](const std::string& registry_path) {
    return server::RegisterVelmora(registry_path, server::LibraryFilePath());
  });
}

extern "C" HRESULT DllUnregisterServer() {
  return WithRegistryPath(SELFREG_E_CLASS, [](const std::string& registry_path) {
    return server::UnregisterVelmora(registry_path, server::LibraryFilePath());
  });
}

}  // namespace velmora::com
