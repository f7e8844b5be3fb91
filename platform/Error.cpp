// Error numbers, texts and the error type.
#include "platform/Error.h"

namespace velmora {

std::string_view ErrorText(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::InvalidCall: return "Invalid procedure call or argument";
    case ErrorCode::Overflow: return "Overflow";
    case ErrorCode::OutOfMemory: return "Out of memory";
    case ErrorCode::TypeMismatch: return "Type mismatch";
    case ErrorCode::FileNotFound: return "File not found";
    case ErrorCode::FileAccess: return "Path/File access error";
    case ErrorCode::PathNotFound: return "Path not found";
    case ErrorCode::ElementMissing: return "Control array element does not exist";
    case ErrorCode::ElementAlreadyLoaded: return "Object already loaded";
    case ErrorCode::ElementNotUnloadable: return "Can't unload controls created at design time";
    case ErrorCode::InvalidPropertyValue: return "Invalid property value";
    case ErrorCode::InvalidPicture: return "Invalid picture";
    case ErrorCode::RasterFailure: return "Raster operation failed";
    case ErrorCode::NotImplemented: return "Object doesn't support this action";
  }
  return "Application-defined or object-defined error";
}

Error::Error(std::int32_t number, std::string text)
    : std::runtime_error(text), number_(number), text_(std::move(text)) {}

Error::Error(ErrorCode code)
    : Error(static_cast<std::int32_t>(code), std::string(ErrorText(code))) {}

Error::Error(ErrorCode code, const std::string& detail)
    : Error(static_cast<std::int32_t>(code), std::string(ErrorText(code)) + ": " + detail) {}

void Raise(ErrorCode code) { throw Error(code); }
void Raise(ErrorCode code, const std::string& detail) { throw Error(code, detail); }

}  // namespace velmora
