// The edge between the C ABI and the C++ inside: no exception crosses it.
// A velmora::Error becomes the control-facility HRESULT of its number, with
// its number and text kept as the thread's last error; an HresultError
// becomes its code; running out of memory is E_OUTOFMEMORY; anything else
// is E_FAIL.
#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "platform/Error.h"
#include "server/ComTypes.h"
#include "server/ServerState.h"

namespace velmora::server {

// A failure inside the server that is already an HRESULT (a null out
// pointer, an argument that cannot be used).
class HresultError : public std::exception {
 public:
  explicit HresultError(com::HRESULT code) noexcept : code_(code) {}
  com::HRESULT code() const noexcept { return code_; }
  const char* what() const noexcept override { return "automation call failed"; }

 private:
  com::HRESULT code_;
};

[[noreturn]] inline void Fail(com::HRESULT code) { throw HresultError(code); }

template <class Pointer>
void RequirePointer(Pointer* pointer) {
  if (!pointer) Fail(com::E_POINTER);
}

// Runs `body` (returning void or HRESULT) as one call from a host: inside an
// entry scope, with the thread's last error cleared first.
template <class Body>
com::HRESULT Guarded(Body&& body) noexcept {
  CallScope scope(CallScope::Kind::Entry);
  ClearError();
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
      body();
      return com::S_OK;
    } else {
      return body();
    }
  } catch (const HresultError& failure) {
    return failure.code();
  } catch (const velmora::Error& error) {
    try {
      RecordError(error.number(), error.text());
    } catch (...) {
      return com::E_OUTOFMEMORY;
    }
    return com::ControlErrorHresult(error.number());
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  } catch (...) {
    return com::E_FAIL;
  }
}

}  // namespace velmora::server
