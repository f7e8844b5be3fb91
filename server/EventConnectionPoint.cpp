// Advising sinks of __Kestrix and raising MouseUp to them.
#include "server/EventConnectionPoint.h"

#include <array>
#include <cstring>
#include <memory>

#include "server/Automation.h"
#include "server/Boundary.h"
#include "server/Enumerator.h"
#include "server/EventTable.h"

namespace velmora::server {
namespace {

using namespace velmora::com;

// Keeps the sinks advised for the control's events and calls them when MouseUp is raised. Advise
// stores a sink's IDispatch under a new cookie, and Unadvise removes the entry with that cookie.
// Enumeration and raising both work on copies of the list, because code outside may change the
// list meanwhile. Advise, Unadvise and EnumConnections turn away callers on other threads before
// they touch it.
struct ConnectionItem {
  DWORD cookie;
  ComPtr<IUnknown> sink;
};

// The added reference belongs to the caller, who must release pUnk; the snapshot keeps its own.
void HandOutConnection(const ConnectionItem& item, CONNECTDATA& out) {
  item.sink->AddRef();
  out.pUnk = item.sink.get();
  out.dwCookie = item.cookie;
}

using ConnectionEnumerator =
    SnapshotEnumerator<IEnumConnections, &IID_IEnumConnections, CONNECTDATA, ConnectionItem, HandOutConnection>;

// Ties the hand-built argument array in RaiseMouseUp to the event table: changing one of these
// types there stops the build here.
static_assert(kMouseUpParameters[0].type == VT_I2 && kMouseUpParameters[1].type == VT_I2 &&
                  kMouseUpParameters[2].type == VT_R4 && kMouseUpParameters[3].type == VT_R4,
              "RaiseMouseUp passes Button, Shift (16-bit) and x, y (single precision)");

}  // namespace

bool EventConnectionPoint::IsEventsId(REFIID riid) noexcept {
  return riid == kKestrixEventsId || riid == kKestrixEventsEarlierId;
}

// Only the point's own interfaces are answered, although its reference count is the container's;
// the container is reached through GetConnectionPointContainer.
HRESULT EventConnectionPoint::QueryInterface(REFIID riid, void** object) {
  return AnswerQuery(riid, object, {{&IID_IUnknown, this}, {&IID_IConnectionPoint, this}});
}

HRESULT EventConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = kKestrixEventsId;
  return S_OK;
}

HRESULT EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  // The caller receives a counted reference and must release it.
  container_.AddRef();
  *container = &container_;
  return S_OK;
}

HRESULT EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!apartment_.OnOwnerThread()) return RPC_E_WRONG_THREAD;
  return Guarded([&]() -> HRESULT {
    RequirePointer(cookie);
    *cookie = 0;
    RequirePointer(sink);
    // The sink answers for the events' own identifiers, or as a plain IDispatch.
    ComPtr<IDispatch> dispatch;
    // Tried in order, stopping at the first success that also yields a pointer; a success with
    // null counts as a refusal.
    for (const IID* wanted : {&kKestrixEventsId, &kKestrixEventsEarlierId, &IID_IDispatch}) {
      if (Succeeded(sink->QueryInterface(*wanted, reinterpret_cast<void**>(dispatch.Receive()))) && dispatch) break;
      dispatch.Reset();
    }
    if (!dispatch) return CONNECT_E_CANNOTCONNECT;
    // The cookie is written and advanced only after the entry is stored, so if push_back throws,
    // the caller's cookie stays 0 and no number is used up. A sink advised twice gets two entries
    // and two calls per event.
    connections_.push_back(Connection{next_cookie_, std::move(dispatch)});
    *cookie = next_cookie_++;
    return S_OK;
  });
}

HRESULT EventConnectionPoint::Unadvise(DWORD cookie) {
  if (!apartment_.OnOwnerThread()) return RPC_E_WRONG_THREAD;
  return Guarded([&]() -> HRESULT {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->cookie == cookie) {
        // The sink's last reference may go while it is out of the list.
        ComPtr<IDispatch> released = std::move(it->sink);
        // The erase invalidates the iterator, so the function returns at once; released then lets
        // go of the sink, with the list already consistent.
        connections_.erase(it);
        return S_OK;
      }
    }
    return CONNECT_E_NOCONNECTION;
  });
}

HRESULT EventConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (!apartment_.OnOwnerThread()) return RPC_E_WRONG_THREAD;
  return Guarded([&] {
    RequirePointer(connections);
    *connections = nullptr;
    // A separate list, so a later Advise or Unadvise does not change what the enumerator shows.
    auto items = std::make_shared<std::vector<ConnectionItem>>();
    for (const Connection& connection : connections_) {
      items->push_back({connection.cookie, ComPtr<IUnknown>::Share(connection.sink.get())});
    }
    *connections = ConnectionEnumerator::Create(std::move(items));
  });
}

void EventConnectionPoint::DisconnectAll() noexcept {
  // Out of the list first: a sink's Release may call back in.
  std::vector<Connection> released = std::move(connections_);
  // A moved-from vector has unspecified contents; clearing makes it surely empty before released
  // is destroyed at the end of the function.
  connections_.clear();
}

void EventConnectionPoint::RaiseMouseUp(std::int16_t button, std::int16_t shift, float x, float y) {
  // A sink may unadvise itself or others while the event runs: raise to the
  // sinks advised when it started, each held for the call.
  std::vector<ComPtr<IDispatch>> sinks;
  sinks.reserve(connections_.size());
  for (const Connection& connection : connections_) sinks.push_back(connection.sink);

  for (const ComPtr<IDispatch>& sink : sinks) {
    // Made afresh for each sink: if the first sink sets its button to 0, the second still sees the
    // original value.
    std::int16_t button_copy = button;
    std::int16_t shift_copy = shift;
    float x_copy = x;
    float y_copy = y;
    std::array<VARIANT, 4> arguments{};  // last argument first
    for (VARIANT& argument : arguments) VariantInit(&argument);
    // Parameter p goes to slot 3 - p: Button to 3, Shift to 2, x to 1 and y to 0.
    arguments[3].vt = VT_BYREF | VT_I2;
    arguments[3].piVal = &button_copy;
    arguments[2].vt = VT_BYREF | VT_I2;
    arguments[2].piVal = &shift_copy;
    arguments[1].vt = VT_BYREF | VT_R4;
    arguments[1].pfltVal = &x_copy;
    arguments[0].vt = VT_BYREF | VT_R4;
    arguments[0].pfltVal = &y_copy;
    DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    EXCEPINFO exception;
    // A sink may leave the record untouched, and the frees below would then act on indeterminate
    // pointers.
    std::memset(&exception, 0, sizeof exception);
    UINT bad_argument = 0;
    sink->Invoke(kDispidMouseUp, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &exception, &bad_argument);
    // Strings that a sink puts in the record pass to the caller, so they are freed for each sink
    // before the next call.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  }
}

}  // namespace velmora::server
