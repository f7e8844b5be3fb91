// Unload counts, call depth with deferred destruction, and the thread's last
// error.
#include "server/ServerState.h"

#include <cstring>
#include <vector>

#include "server/Automation.h"
#include "server/Text.h"

namespace velmora::server {
namespace {

std::atomic<long> g_live_objects{0};
std::atomic<long> g_locks{0};

// A thread's calls live as long as the thread. Objects released after that
// (by another thread-local's destructor, at the thread's end) go at once.
thread_local bool t_calls_gone = false;
struct ThreadCalls {
  int depth = 0;
  std::vector<std::unique_ptr<ServerObject>> pending;
  ~ThreadCalls() {
    t_calls_gone = true;
    // Whatever still waited (a thread that ended inside a call) goes now.
    std::vector<std::unique_ptr<ServerObject>> left = std::move(pending);
  }
};
thread_local ThreadCalls t_calls;
thread_local std::optional<ErrorRecord> t_error;

}  // namespace

long LiveObjectCount() noexcept { return g_live_objects.load(); }
long ServerLockCount() noexcept { return g_locks.load(); }

void LockServer(bool lock) noexcept {
  if (lock) {
    g_locks.fetch_add(1);
    return;
  }
  // An unlock without a lock leaves the count at 0 instead of going negative.
  long current = g_locks.load();
  while (current > 0 && !g_locks.compare_exchange_weak(current, current - 1)) {
  }
}

bool CanUnload() noexcept { return g_live_objects.load() == 0 && g_locks.load() == 0; }

LiveObject::LiveObject() noexcept { g_live_objects.fetch_add(1); }
LiveObject::~LiveObject() { g_live_objects.fetch_sub(1); }

com::ULONG ServerObject::ReleaseReference() noexcept {
  const com::ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    Retire();
  }
  return left;
}

void ServerObject::Retire() noexcept {
  LastReferenceGone();
  DestroyWhenSafe(std::unique_ptr<ServerObject>(this));
}

void DestroyWhenSafe(std::unique_ptr<ServerObject> object) noexcept {
  if (t_calls_gone || t_calls.depth == 0) {
    object.reset();
    return;
  }
  try {
    t_calls.pending.push_back(std::move(object));
  } catch (...) {
    // Without room to wait in the list the object goes now: better than a leak
    // that keeps the library from ever unloading.
    object.reset();
  }
}

void DestroyPending() noexcept {
  if (t_calls_gone || t_calls.depth != 0) return;
  while (!t_calls.pending.empty()) {
    std::unique_ptr<ServerObject> next = std::move(t_calls.pending.back());
    t_calls.pending.pop_back();
    next.reset();  // may release more objects; those go at once (depth is 0)
  }
}

CallScope::CallScope(Kind kind) noexcept : kind_(kind), counted_(!t_calls_gone) {
  if (counted_) ++t_calls.depth;
}

CallScope::~CallScope() {
  if (!counted_ || t_calls_gone) return;
  --t_calls.depth;
  if (kind_ == Kind::Entry) DestroyPending();
}

void RecordError(std::int32_t number, std::string text) { t_error = ErrorRecord{number, std::move(text)}; }
void ClearError() noexcept { t_error.reset(); }
bool HasError() noexcept { return t_error.has_value(); }

std::optional<ErrorRecord> TakeError() {
  std::optional<ErrorRecord> taken = std::move(t_error);
  t_error.reset();
  return taken;
}

void FillExceptionInfo(com::EXCEPINFO& info, const ErrorRecord& error) {
  UniqueBstr source = MakeBstrFromUtf8(com::kKestrixProgId);
  UniqueBstr description = MakeBstrFromUtf8(error.text);
  std::memset(&info, 0, sizeof info);
  info.bstrSource = source.release();
  info.bstrDescription = description.release();
  info.scode = com::ControlErrorHresult(error.number);
}

}  // namespace velmora::server

namespace velmora::com {

extern "C" HRESULT VelmoraGetErrorInfo(EXCEPINFO* info) {
  if (!info) return E_POINTER;
  try {
    if (!server::HasError()) return S_FALSE;
    const std::optional<server::ErrorRecord> error = server::TakeError();
    server::FillExceptionInfo(*info, *error);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace velmora::com
