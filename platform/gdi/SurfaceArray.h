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
  // A frame step asks for slots several times: a loaded one is found inline
  // (every loaded index lies in the 16-bit range).
  PictureSurface& operator()(std::int32_t index) {
    if (static_cast<std::uint32_t>(index) < elements_.size()) [[likely]] {
      if (PictureSurface* element = elements_[static_cast<std::size_t>(index)].get()) return *element;
    }
    RaiseNotLoaded(index);
  }
  const PictureSurface& operator()(std::int32_t index) const {
    return const_cast<SurfaceArray&>(*this)(index);
  }
  bool IsLoaded(std::int32_t index) const noexcept;

  // ElementAlreadyLoaded when present; Overflow outside 16 bits.
  void Load(std::int32_t index);
  // ElementNotUnloadable for 0; ElementMissing when not loaded.
  void Unload(std::int32_t index);

 private:
  // Overflow outside the 16-bit range, ElementMissing otherwise.
  [[noreturn]] static void RaiseNotLoaded(std::int32_t index);

  std::vector<std::unique_ptr<PictureSurface>> elements_;
  std::int32_t count_ = 0;
};

}  // namespace velmora
