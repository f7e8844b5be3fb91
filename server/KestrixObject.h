// The Kestrix control as an automation object: the dual interface _Kestrix,
// the events' connection point container, and IKestrixSite, all on one
// velmora::Kestrix. Made by the class factory; goes with its last reference.
#pragma once

#include <memory>

#include "platform/EventLoop.h"

#include "control/Kestrix.h"
#include "server/ApartmentCheck.h"
#include "server/EventConnectionPoint.h"
#include "server/HostAdapter.h"
#include "server/KestrixInterfaces.h"
#include "server/ServerState.h"

namespace velmora::server {

class KestrixObject final : public com::_Kestrix,
                            public com::IConnectionPointContainer,
                            public com::IKestrixSite,
                            public ServerObject {
 public:
  // A new control with one reference for the caller, as its IUnknown.
  // Throws what creating the control throws.
  static com::IUnknown* Create();

  KestrixObject();
  ~KestrixObject() override;

  // IUnknown (the identity is the _Kestrix pointer)
  com::HRESULT QueryInterface(com::REFIID riid, void** object) override;
  com::ULONG AddRef() override { return AddReference(); }
  com::ULONG Release() override { return ReleaseReference(); }

  // IDispatch
  com::HRESULT GetTypeInfoCount(com::UINT* count) override;
  com::HRESULT GetTypeInfo(com::UINT index, com::LCID locale, com::ITypeInfo** type_info) override;
  com::HRESULT GetIDsOfNames(com::REFIID riid, com::LPOLESTR* names, com::UINT name_count, com::LCID locale,
                             com::DISPID* dispids) override;
  com::HRESULT Invoke(com::DISPID member, com::REFIID riid, com::LCID locale, com::WORD flags,
                      com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* exception,
                      com::UINT* bad_argument) override;

  // _Kestrix
  com::HRESULT CopyTransImage() override;
  com::HRESULT LoadFile(com::BSTR FileName, com::VARIANT_BOOL DoNotStart) override;
  com::HRESULT StopAnimate(com::VARIANT_BOOL StopAtFirstFrame, com::VARIANT_BOOL StopAtOnce) override;
  com::HRESULT RestartAnimate() override;
  com::HRESULT NextFrame() override;
  com::HRESULT put_BackColor(com::OLE_COLOR NewColor) override;
  com::HRESULT get_TimerStatus(com::VARIANT_BOOL* Status) override;
  com::HRESULT FinishCycleFast() override;

  // IConnectionPointContainer
  com::HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** points) override;
  com::HRESULT FindConnectionPoint(com::REFIID riid, com::IConnectionPoint** point) override;

  // IKestrixSite
  com::HRESULT SetHost(const com::KestrixHostCallbacks* host) override;
  com::HRESULT SetExtent(double width_twips, double height_twips) override;
  com::HRESULT GetExtent(double* width_twips, double* height_twips) override;
  com::HRESULT NotifyMouseUp(std::int16_t button, std::int16_t shift, float x_pixels, float y_pixels) override;
  com::HRESULT PresentDisplay() override;
  com::HRESULT UseManualClock(com::VARIANT_BOOL manual) override;
  com::HRESULT AdvanceClock(std::int64_t milliseconds) override;
  com::HRESULT RunDueTicks(std::int32_t* fired) override;
  com::HRESULT GetTimeUntilNextTick(std::int64_t* milliseconds) override;

 private:
  // Released by its host, perhaps inside one of its own calls: no more
  // callbacks, events or frame steps.
  void LastReferenceGone() noexcept override;
  // The last reference may go on any thread. Off the owner thread the
  // control is handed to the owner's event loop, which destroys it at its
  // next pump (or when its thread ends); when that thread has already ended
  // nothing of its loop is left, and the control goes here and now.
  void Retire() noexcept override;

  com::IUnknown* Identity() noexcept { return static_cast<com::_Kestrix*>(this); }
  // Runs a host's call on the control: refused from another thread,
  // exceptions turned into HRESULTs.
  template <class Body>
  com::HRESULT Call(Body&& body) noexcept;
  // Links the control to the adapter, so that events reach the sinks.
  void EnsureSited();

  ApartmentCheck apartment_;
  std::shared_ptr<LoopMailbox> owner_loop_;
  EventConnectionPoint events_{*this};
  HostAdapter host_{events_};  // outlives control_, which points at it
  std::unique_ptr<velmora::Kestrix> control_;
  bool sited_ = false;
};

}  // namespace velmora::server
