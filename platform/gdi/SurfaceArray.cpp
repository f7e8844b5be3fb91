// Control arrays of picture surfaces.
#include "platform/gdi/SurfaceArray.h"

#include "platform/Error.h"
#include "platform/base/Rounding.h"

namespace velmora {

// Surfaces sit in a vector indexed by element number, with null marking gaps. Construction fills
// slot 0 and Unload refuses to empty it, so Load can copy its current settings.
SurfaceArray::SurfaceArray(const SurfaceSettings& template_settings) {
  elements_.push_back(std::make_unique<PictureSurface>(template_settings));
  count_ = 1;
}

bool SurfaceArray::IsLoaded(std::int32_t index) const noexcept {
  return index >= 0 && static_cast<std::size_t>(index) < elements_.size() && elements_[index] != nullptr;
}

void SurfaceArray::RaiseNotLoaded(std::int32_t index) {
  // Called only for its range check: 40000 raises Overflow here, before ElementMissing.
  ToInt16(index);
  Raise(ErrorCode::ElementMissing);
}

void SurfaceArray::Load(std::int32_t index) {
  ToInt16(index);
  if (index < 0) Raise(ErrorCode::InvalidCall);
  if (IsLoaded(index)) Raise(ErrorCode::ElementAlreadyLoaded);
  SurfaceSettings settings = elements_[0]->settings();
  settings.visible = false;
  // Built before the vector grows, so a throwing constructor leaves elements and count unchanged.
  auto element = std::make_unique<PictureSurface>(settings);
  // With only element 0 present, Load(5) grows to six slots, 1 to 4 null.
  if (static_cast<std::size_t>(index) >= elements_.size()) elements_.resize(static_cast<std::size_t>(index) + 1);
  elements_[index] = std::move(element);
  ++count_;
}

void SurfaceArray::Unload(std::int32_t index) {
  ToInt16(index);
  if (index == 0) Raise(ErrorCode::ElementNotUnloadable);
  if (!IsLoaded(index)) Raise(ErrorCode::ElementMissing);
  // References to this surface obtained from operator() dangle from here.
  elements_[index].reset();
  --count_;
  while (elements_.size() > 1 && !elements_.back()) elements_.pop_back();
}

}  // namespace velmora
