// A control array of picture surfaces addressed by 16-bit index. Element 0 is
// the template: Load(n) makes a hidden copy of its settings without picture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/PictureSurface.h"

namespace velmora {

class SurfaceArray {
 public:
  explicit SurfaceArray(const SurfaceSettings& template_settings);

  // Number of loaded elements, element 0 included.
  std::int32_t Count() const noexcept { return count_; }
  // Overflow error outside the 16-bit range, ElementMissing when not loaded.
  PictureSurface& operator()(std::int32_t index);
  const PictureSurface& operator()(std::int32_t index) const;
  bool IsLoaded(std::int32_t index) const noexcept;

  // ElementAlreadyLoaded when present; Overflow outside 16 bits.
  void Load(std::int32_t index);
  // ElementNotUnloadable for 0; ElementMissing when not loaded.
  void Unload(std::int32_t index);

 private:
  std::vector<std::unique_ptr<PictureSurface>> elements_;
  std::int32_t count_ = 0;
};

}  // namespace velmora
