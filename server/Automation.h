// The public face of libvelmora.so for hosts: every type, interface and
// identifier of the automation interface, and the C functions the library
// exports. A host may link against the library or dlopen it and look the
// functions up by these names (the Velmora...Function types below help).
#pragma once

#include "server/ComInterfaces.h"
#include "server/ComPtr.h"
#include "server/ComTypeInfo.h"
#include "server/ComTypes.h"
#include "server/KestrixInterfaces.h"

namespace velmora::com {

// The toolbox image: a 16 x 15 pixel, 16-colour bitmap.
inline constexpr UINT kToolboxBitmapResourceId = 30000;

struct VelmoraFileVersion {
  WORD major;
  WORD minor;
  WORD build;
  WORD revision;
  const char* text;  // "1.00"
};

extern "C" {

// --- In-process server entry points ---
// Writes the library's entries into $XDG_CONFIG_HOME/velmora/registry.reg
// (~/.config when XDG_CONFIG_HOME is unset or not absolute).
VELMORA_AUTOMATION_API HRESULT DllRegisterServer();
// Removes exactly the entries DllRegisterServer writes.
VELMORA_AUTOMATION_API HRESULT DllUnregisterServer();
VELMORA_AUTOMATION_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
// S_OK when no object of the library and no lock is alive, S_FALSE otherwise.
VELMORA_AUTOMATION_API HRESULT DllCanUnloadNow();

// --- BSTR ---
VELMORA_AUTOMATION_API BSTR SysAllocString(const OLECHAR* text);
VELMORA_AUTOMATION_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
VELMORA_AUTOMATION_API BSTR SysAllocStringByteLen(const char* bytes, UINT length_bytes);
VELMORA_AUTOMATION_API void SysFreeString(BSTR text);
VELMORA_AUTOMATION_API UINT SysStringLen(BSTR text);
VELMORA_AUTOMATION_API UINT SysStringByteLen(BSTR text);

// --- VARIANT ---
VELMORA_AUTOMATION_API void VariantInit(VARIANT* value);
VELMORA_AUTOMATION_API HRESULT VariantClear(VARIANT* value);
VELMORA_AUTOMATION_API HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
// Converts `source` (by reference or not) to `type` into `destination`
// (which may be `source`). Types: VT_EMPTY, VT_I2, VT_I4, VT_UI4, VT_R4,
// VT_R8, VT_BOOL, VT_BSTR. DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW or
// DISP_E_BADVARTYPE when it cannot.
VELMORA_AUTOMATION_API HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags,
                                                 VARTYPE type);

// --- Library services ---
// The type library: the Kestrix class, _Kestrix, __Kestrix, Kestrix___v0.
VELMORA_AUTOMATION_API HRESULT VelmoraGetTypeLibrary(ITypeLib** library);
// The failure of the last failing call on this thread, taken out: fills
// `info` (free its BSTRs with SysFreeString) and returns S_OK, or S_FALSE
// when there is none.
VELMORA_AUTOMATION_API HRESULT VelmoraGetErrorInfo(EXCEPINFO* info);
// A resource embedded in the library: kToolboxBitmapResourceId gives a BMP
// file image. The bytes stay valid while the library is loaded.
VELMORA_AUTOMATION_API HRESULT VelmoraGetResource(UINT resource_id, const std::uint8_t** bytes, UINT* size_bytes);
VELMORA_AUTOMATION_API HRESULT VelmoraGetFileVersion(VelmoraFileVersion* version);

}  // extern "C"

// Pointer types for hosts that look the functions up with dlsym.
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFunction = HRESULT (*)();
using SysAllocStringFunction = BSTR (*)(const OLECHAR*);
using SysAllocStringLenFunction = BSTR (*)(const OLECHAR*, UINT);
using SysAllocStringByteLenFunction = BSTR (*)(const char*, UINT);
using SysFreeStringFunction = void (*)(BSTR);
using SysStringLenFunction = UINT (*)(BSTR);
using SysStringByteLenFunction = UINT (*)(BSTR);
using VariantInitFunction = void (*)(VARIANT*);
using VariantClearFunction = HRESULT (*)(VARIANT*);
using VariantCopyFunction = HRESULT (*)(VARIANT*, const VARIANT*);
using VariantChangeTypeFunction = HRESULT (*)(VARIANT*, const VARIANT*, USHORT, VARTYPE);
using VelmoraGetTypeLibraryFunction = HRESULT (*)(ITypeLib**);
using VelmoraGetErrorInfoFunction = HRESULT (*)(EXCEPINFO*);
using VelmoraGetResourceFunction = HRESULT (*)(UINT, const std::uint8_t**, UINT*);
using VelmoraGetFileVersionFunction = HRESULT (*)(VelmoraFileVersion*);

}  // namespace velmora::com
