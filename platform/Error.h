// The one error type of the platform layer: a number and a text. Platform
// operations throw it; the automation boundary turns it into an HRESULT with
// EXCEPINFO, the C++ API lets hosts catch it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ErrorCodes.h"
#include "platform/Export.h"

namespace velmora {

class VELMORA_API Error : public std::runtime_error {
 public:
  Error(std::int32_t number, std::string text);
  explicit Error(ErrorCode code);
  // The standard text followed by ": detail".
  Error(ErrorCode code, const std::string& detail);

  std::int32_t number() const noexcept { return number_; }
  const std::string& text() const noexcept { return text_; }
  bool Is(ErrorCode code) const noexcept { return number_ == static_cast<std::int32_t>(code); }

 private:
  std::int32_t number_;
  std::string text_;
};

[[noreturn]] void Raise(ErrorCode code);
[[noreturn]] void Raise(ErrorCode code, const std::string& detail);
// The error of a failed system call on `what` (a path, mostly): the number
// that names errno (ErrorCodeOfSystemError), the system's own text after it.
[[noreturn]] void RaiseSystemError(int error_number, std::string_view what);

}  // namespace velmora
