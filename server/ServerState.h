// What the server keeps beside its objects: the counts behind DllCanUnloadNow,
// the depth of calls into the server on this thread (an object released while
// one of the server's calls is still on the stack is destroyed when the
// outermost call returns), and the thread's last error.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/ComTypes.h"

namespace velmora::server {

// --- Unload accounting ---
// Live objects of the library (every object handed out counts) and locks.
long LiveObjectCount() noexcept;
long ServerLockCount() noexcept;
void LockServer(bool lock) noexcept;
bool CanUnload() noexcept;

// Counts one live object for as long as it exists.
class LiveObject {
 public:
  LiveObject() noexcept;
  ~LiveObject();
  LiveObject(const LiveObject&) = delete;
  LiveObject& operator=(const LiveObject&) = delete;
};

// --- Reference-counted objects ---
// The base of every object the server hands out: its reference count, its
// place in the unload count, and its destruction when the count reaches 0.
class ServerObject {
 public:
  virtual ~ServerObject() = default;

 protected:
  ServerObject() = default;
  ServerObject(const ServerObject&) = delete;
  ServerObject& operator=(const ServerObject&) = delete;

  com::ULONG AddReference() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Destroys the object (or schedules it, inside a call) when the count
  // reaches 0.
  com::ULONG ReleaseReference() noexcept;
  // Runs when the last reference goes, before the object is destroyed (which
  // may wait for a call still on the stack): an object that calls out to its
  // host stops doing so here.
  virtual void LastReferenceGone() noexcept {}
  // What the last release does: LastReferenceGone, then destruction when
  // safe. An object bound to one thread may hand this to that thread.
  virtual void Retire() noexcept;

 private:
  std::atomic<com::ULONG> refs_{1};
  LiveObject live_;
};

// Takes ownership of an object whose count reached 0: destroyed now, or when
// the outermost call into the server on this thread returns.
void DestroyWhenSafe(std::unique_ptr<ServerObject> object) noexcept;
// Destroys what was waiting, when no call into the server is on the stack.
void DestroyPending() noexcept;

// Marks a call into the server for as long as it runs. An entry scope (a
// host's call) destroys what became unreferenced once the outermost scope
// ends; a callback scope (the control calling out while it runs, perhaps
// from a timer tick that the host pumps by other means) only defers.
class CallScope {
 public:
  enum class Kind { Entry, Callback };
  explicit CallScope(Kind kind) noexcept;
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  Kind kind_;
  bool counted_;  // false at the thread's end, when its calls are gone
};

// --- The thread's last error ---
struct ErrorRecord {
  std::int32_t number;
  std::string text;
};
void RecordError(std::int32_t number, std::string text);
void ClearError() noexcept;
std::optional<ErrorRecord> TakeError();
bool HasError() noexcept;

// Fills an EXCEPINFO for a control error: source "Velmora.Kestrix", the text
// as description, the number in scode. Throws std::bad_alloc.
void FillExceptionInfo(com::EXCEPINFO& info, const ErrorRecord& error);

}  // namespace velmora::server
