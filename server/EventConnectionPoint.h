// The connection point of the __Kestrix events. It lives inside its control
// and shares the control's reference count; each advised sink is held with a
// reference until it is unadvised or the control goes.
#pragma once

#include <cstdint>
#include <vector>

#include "server/ApartmentCheck.h"
#include "server/ComObject.h"

namespace velmora::server {

class EventConnectionPoint final : public com::IConnectionPoint {
 public:
  // `container` owns this point and outlives it.
  explicit EventConnectionPoint(com::IConnectionPointContainer& container) noexcept : container_(container) {}
  ~EventConnectionPoint() = default;
  EventConnectionPoint(const EventConnectionPoint&) = delete;
  EventConnectionPoint& operator=(const EventConnectionPoint&) = delete;

  com::HRESULT QueryInterface(com::REFIID riid, void** object) override;
  com::ULONG AddRef() override { return container_.AddRef(); }
  com::ULONG Release() override { return container_.Release(); }

  com::HRESULT GetConnectionInterface(com::IID* iid) override;
  com::HRESULT GetConnectionPointContainer(com::IConnectionPointContainer** container) override;
  com::HRESULT Advise(com::IUnknown* sink, com::DWORD* cookie) override;
  com::HRESULT Unadvise(com::DWORD cookie) override;
  com::HRESULT EnumConnections(com::IEnumConnections** connections) override;

  // Whether an identifier names the events (__Kestrix or its earlier one).
  static bool IsEventsId(com::REFIID riid) noexcept;

  // Raises MouseUp on every sink, in the order they were advised. Each sink
  // gets its own copies by reference; what it writes there goes nowhere, and
  // what it returns is not looked at.
  void RaiseMouseUp(std::int16_t button, std::int16_t shift, float x, float y);

  // Lets every sink go.
  void DisconnectAll() noexcept;

  std::size_t sink_count() const noexcept { return connections_.size(); }

 private:
  struct Connection {
    com::DWORD cookie;
    ComPtr<com::IDispatch> sink;
  };

  com::IConnectionPointContainer& container_;
  ApartmentCheck apartment_;
  std::vector<Connection> connections_;
  com::DWORD next_cookie_ = 1;
};

}  // namespace velmora::server
