// What the library tells a host about itself besides its classes: the
// embedded toolbox image and the file version.
#include "server/Automation.h"
#include "server/ToolboxBitmap.h"

namespace velmora::com {

extern "C" HRESULT VelmoraGetResource(UINT resource_id, const std::uint8_t** bytes, UINT* size_bytes) {
  if (!bytes || !size_bytes) return E_POINTER;
  *bytes = nullptr;
  *size_bytes = 0;
  if (resource_id != kToolboxBitmapResourceId) return E_INVALIDARG;
  const std::span<const std::uint8_t> file = server::ToolboxBitmapFile();
  *bytes = file.data();
  *size_bytes = static_cast<UINT>(file.size());
  return S_OK;
}

extern "C" HRESULT VelmoraGetFileVersion(VelmoraFileVersion* version) {
  if (!version) return E_POINTER;
  *version = VelmoraFileVersion{1, 0, 0, 0, "1.00"};
  return S_OK;
}

}  // namespace velmora::com
