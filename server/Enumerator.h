// IEnumConnections and IEnumConnectionPoints over a snapshot taken when the
// enumerator was made; clones share the snapshot and copy the position.
#pragma once

#include <memory>
#include <vector>

#include "server/Boundary.h"
#include "server/ComObject.h"
#include "server/ServerState.h"

namespace velmora::server {

// `Item` is what the snapshot holds; `HandOut` fills one `Element` of the
// caller's array from it, with a reference of the caller's own.
template <class EnumInterface, const com::IID* kInterfaceId, class Element, class Item,
          void (*HandOut)(const Item&, Element&)>
class SnapshotEnumerator final : public EnumInterface, public ServerObject {
 public:
  using Items = std::shared_ptr<const std::vector<Item>>;

  // A new enumerator with one reference for the caller.
  static EnumInterface* Create(Items items, std::size_t position = 0) {
    auto made = std::make_unique<SnapshotEnumerator>(std::move(items), position);
    return made.release();
  }

  SnapshotEnumerator(Items items, std::size_t position) : items_(std::move(items)), position_(position) {}

  com::HRESULT QueryInterface(com::REFIID riid, void** object) override {
    return AnswerQuery(riid, object, {{&com::IID_IUnknown, this}, {kInterfaceId, this}});
  }
  com::ULONG AddRef() override { return AddReference(); }
  com::ULONG Release() override { return ReleaseReference(); }

  com::HRESULT Next(com::ULONG count, Element* elements, com::ULONG* fetched) override {
    if (!elements || (count != 1 && !fetched)) return com::E_POINTER;
    com::ULONG given = 0;
    while (given < count && position_ < items_->size()) HandOut((*items_)[position_++], elements[given++]);
    if (fetched) *fetched = given;
    return given == count ? com::S_OK : com::S_FALSE;
  }
  com::HRESULT Skip(com::ULONG count) override {
    const std::size_t left = items_->size() - position_;
    const bool all = count <= left;
    position_ += all ? count : left;
    return all ? com::S_OK : com::S_FALSE;
  }
  com::HRESULT Reset() override {
    position_ = 0;
    return com::S_OK;
  }
  com::HRESULT Clone(EnumInterface** copy) override {
    return Guarded([&] {
      RequirePointer(copy);
      *copy = nullptr;
      *copy = Create(items_, position_);
    });
  }

 private:
  Items items_;
  std::size_t position_;
};

}  // namespace velmora::server
