// The Kestrix automation object.
#include "server/KestrixObject.h"

#include <chrono>
#include <cmath>

#include "control/HostDisplay.h"
#include "platform/EventLoop.h"
#include "server/Boundary.h"
#include "server/ComObject.h"
#include "server/DispatchInvoke.h"
#include "server/Enumerator.h"
#include "server/Text.h"
#include "server/TypeLibrary.h"

namespace velmora::server {
namespace {

using namespace velmora::com;

// Puts one control behind its automation, connection point and siting interfaces, and governs
// which thread may touch it. Calls that reach the control pass through Call, which refuses other
// threads and turns exceptions into HRESULTs. The control is linked to the host adapter on the
// first SetHost or the first request for the event connection point, whichever comes first. When
// the last reference goes, callbacks and events are cut before the frame timer stops, and
// destruction is left to the owner thread while its loop still accepts work.
void HandOutPoint(const ComPtr<IConnectionPoint>& item, IConnectionPoint*& out) {
  item->AddRef();
  out = item.get();
}

using PointEnumerator = SnapshotEnumerator<IEnumConnectionPoints, &IID_IEnumConnectionPoints, IConnectionPoint*,
                                           ComPtr<IConnectionPoint>, HandOutPoint>;

}  // namespace

IUnknown* KestrixObject::Create() {
  auto made = std::make_unique<KestrixObject>();
  // The unique_ptr gives up ownership here; from now on the reference count alone decides how long
  // the object lives.
  return made.release()->Identity();
}

// Unsited at first: the control runs on its own stand-in link until the host
// sites it or advises a sink.
KestrixObject::KestrixObject()
    : owner_loop_(EventLoop::ForThisThread().mailbox()), control_(std::make_unique<velmora::Kestrix>(nullptr)) {}

KestrixObject::~KestrixObject() = default;

void KestrixObject::LastReferenceGone() noexcept {
  // The host and the sinks are cut off first, so stopping the animation below cannot call out to
  // either of them.
  host_.Detach();
  events_.DisconnectAll();
  try {
    control_->StopAnimate(false, false);  // stops the frame timer at once
  } catch (...) {
    // The control goes in a moment either way.
  }
}

void KestrixObject::Retire() noexcept {
  if (apartment_.OnOwnerThread()) {
    ServerObject::Retire();
    return;
  }
  // Runs on a foreign thread, so only the atomic flag is set here. Detach changes plain fields and
  // has to wait for the owner thread.
  host_.Abandon();  // the host let it go: nothing more reaches it
  try {
    // Once Post returns true the owner thread may already have destroyed this object, so nothing
    // here may touch a member afterwards. False means that the loop took no task, and the control
    // is retired on this thread instead.
    if (owner_loop_->Post([this](bool) { ServerObject::Retire(); })) return;
  } catch (...) {
    // No room to post: leaking the control is safe, destroying it here is not.
    return;
  }
  ServerObject::Retire();
}

template <class Body>
HRESULT KestrixObject::Call(Body&& body) noexcept {
  // Tested before the body runs, so a call from a wrong thread neither reads nor changes the
  // control.
  if (!apartment_.OnOwnerThread()) return RPC_E_WRONG_THREAD;
  return Guarded(std::forward<Body>(body));
}

void KestrixObject::EnsureSited() {
  // Later calls do nothing. A host that changes its callbacks needs a fresh Site call, which
  // SetHost makes itself.
  if (sited_) return;
  control_->Site(&host_);
  sited_ = true;
}

// --- IUnknown ---

HRESULT KestrixObject::QueryInterface(REFIID riid, void** object) {
  // Several bases each bring their own IUnknown. COM compares objects by that pointer, so every
  // query for IID_IUnknown must give the same one, the one Identity picks.
  return AnswerQuery(riid, object,
                     {{&IID_IUnknown, Identity()},
                      {&IID_IDispatch, static_cast<_Kestrix*>(this)},
                      {&kKestrixInterfaceId, static_cast<_Kestrix*>(this)},
                      {&kKestrixInterfaceEarlierId, static_cast<_Kestrix*>(this)},
                      {&IID_IConnectionPointContainer, static_cast<IConnectionPointContainer*>(this)},
                      {&kKestrixSiteId, static_cast<IKestrixSite*>(this)}});
}

// --- IDispatch ---

HRESULT KestrixObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT KestrixObject::GetTypeInfo(UINT index, LCID, ITypeInfo** type_info) {
  return Call([&]() -> HRESULT {
    RequirePointer(type_info);
    *type_info = nullptr;
    // Index 0 is the only one, in step with the count of 1 that GetTypeInfoCount reports.
    if (index != 0) return DISP_E_BADINDEX;
    ComPtr<ITypeLib> library = MakeTypeLibrary();
    return library->GetTypeInfoOfGuid(kKestrixInterfaceId, type_info);
  });
}

HRESULT KestrixObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT name_count, LCID, DISPID* dispids) {
  // Name lookup needs nothing from the control, so this works without the thread check in Call.
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return NamesToDispatchIds(names, name_count, dispids);
}

HRESULT KestrixObject::Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* exception, UINT* bad_argument) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return Call([&] { return InvokeMember(*this, member, flags, params, result, exception, bad_argument); });
}

// --- _Kestrix ---

HRESULT KestrixObject::CopyTransImage() {
  return Call([&] { control_->CopyTransImage(); });
}

HRESULT KestrixObject::LoadFile(BSTR FileName, VARIANT_BOOL DoNotStart) {
  return Call([&] {
    const std::optional<std::string> path = FileNameToPath(BstrText(FileName));
    // A name that yields no path fails before the control is asked to load anything.
    if (!path) Fail(E_INVALIDARG);
    // Comparing with VARIANT_FALSE takes every nonzero value as true, so a host passing 1 is
    // understood as well as one passing VARIANT_TRUE, which is -1.
    control_->LoadFile(*path, DoNotStart != VARIANT_FALSE);
  });
}

HRESULT KestrixObject::StopAnimate(VARIANT_BOOL StopAtFirstFrame, VARIANT_BOOL StopAtOnce) {
  return Call([&] { control_->StopAnimate(StopAtFirstFrame != VARIANT_FALSE, StopAtOnce != VARIANT_FALSE); });
}

HRESULT KestrixObject::RestartAnimate() {
  return Call([&] { control_->RestartAnimate(); });
}

HRESULT KestrixObject::NextFrame() {
  return Call([&] { control_->NextFrame(); });
}

HRESULT KestrixObject::put_BackColor(OLE_COLOR NewColor) {
  return Call([&] { control_->BackColor(NewColor); });
}

HRESULT KestrixObject::get_TimerStatus(VARIANT_BOOL* Status) {
  return Call([&] {
    RequirePointer(Status);
    *Status = control_->TimerStatus() ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT KestrixObject::FinishCycleFast() {
  return Call([&] { control_->FinishCycleFast(); });
}

// --- IConnectionPointContainer ---

HRESULT KestrixObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
  return Call([&] {
    RequirePointer(points);
    *points = nullptr;
    // The list holds a counted reference to the event connection point. The caller's pointer is
    // already null, so it stays null if building the list throws.
    auto items = std::make_shared<std::vector<ComPtr<IConnectionPoint>>>();
    items->push_back(ComPtr<IConnectionPoint>::Share(&events_));
    *points = PointEnumerator::Create(std::move(items));
  });
}

HRESULT KestrixObject::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (!EventConnectionPoint::IsEventsId(riid)) return CONNECT_E_NOCONNECTION;
  // Advising a sink is what links the control to the events; the host may
  // not have sited it yet.
  const HRESULT hr = Call([&] { EnsureSited(); });
  if (Failed(hr)) return hr;
  // The caller's reference is taken only after siting has succeeded; on failure the pointer stays
  // null and no reference is left over.
  events_.AddRef();
  *point = &events_;
  return S_OK;
}

// --- IKestrixSite ---

HRESULT KestrixObject::SetHost(const KestrixHostCallbacks* host) {
  return Call([&] {
    // Callbacks are stored before Site, so the refit sees the new factors, and a refused struct
    // throws before the control is touched. Null clears the callbacks but keeps the control on the
    // adapter, so advised sinks still get events.
    host_.SetCallbacks(host);
    // Siting (again) refits the display to the host's twips factors.
    if (sited_) {
      control_->Site(&host_);
    } else {
      EnsureSited();
    }
  });
}

HRESULT KestrixObject::SetExtent(double width_twips, double height_twips) {
  return Call([&] { control_->SetExtent(width_twips, height_twips); });
}

HRESULT KestrixObject::GetExtent(double* width_twips, double* height_twips) {
  return Call([&] {
    // Both pointers are checked before either is written, so a failed call never leaves half an
    // answer.
    RequirePointer(width_twips);
    RequirePointer(height_twips);
    *width_twips = control_->ExtentWidthTwips();
    *height_twips = control_->ExtentHeightTwips();
  });
}

HRESULT KestrixObject::NotifyMouseUp(std::int16_t button, std::int16_t shift, float x_pixels, float y_pixels) {
  return Call([&] { control_->HostMouseUp(button, shift, x_pixels, y_pixels); });
}

HRESULT KestrixObject::PresentDisplay() {
  return Call([&]() -> HRESULT {
    if (!host_.has_present()) return S_FALSE;
    PresentWholeDisplay(*control_);
    return S_OK;
  });
}

HRESULT KestrixObject::UseManualClock(VARIANT_BOOL manual) {
  return Call([&] {
    // The loop is looked up by calling thread; the check in Call makes that the control's own
    // thread.
    EventLoop& loop = EventLoop::ForThisThread();
    if (manual != VARIANT_FALSE) {
      loop.UseManualClock();
    } else {
      loop.UseRealClock();
    }
  });
}

HRESULT KestrixObject::AdvanceClock(std::int64_t milliseconds) {
  return Call([&] {
    // Manual time never runs backwards; zero is let through.
    if (milliseconds < 0) Fail(E_INVALIDARG);
    EventLoop::ForThisThread().Advance(milliseconds);
  });
}

HRESULT KestrixObject::RunDueTicks(std::int32_t* fired) {
  return Call([&] {
    // The ticks run even when the host passes null and does not want their number.
    const int count = EventLoop::ForThisThread().RunDue();
    if (fired) *fired = count;
  });
}

HRESULT KestrixObject::GetTimeUntilNextTick(std::int64_t* milliseconds) {
  return Call([&]() -> HRESULT {
    RequirePointer(milliseconds);
    *milliseconds = -1;
    // Rounding up keeps a host that sleeps for this long from waking too early: 16.3 ms is
    // reported as 17.
    const std::optional<EventLoop::Duration> wait = EventLoop::ForThisThread().TimeUntilNextTick();
    if (!wait) return S_FALSE;
    *milliseconds = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
    return S_OK;
  });
}

}  // namespace velmora::server
