// Error numbers, texts and the error type.
#include "platform/Error.h"

#include <cerrno>
#include <cstring>

namespace velmora {

std::string_view ErrorText(ErrorCode code) noexcept {
  // There is no default case, so compilers can warn when a new enumerator has no text; a number
  // cast from outside the list falls through to the generic text. The views refer to string
  // literals and so stay valid for the whole run.
  switch (code) {
    case ErrorCode::InvalidCall: return "Invalid procedure call or argument";
    case ErrorCode::Overflow: return "Overflow";
    case ErrorCode::OutOfMemory: return "Out of memory";
    case ErrorCode::TypeMismatch: return "Type mismatch";
    case ErrorCode::FileNotFound: return "File not found";
    case ErrorCode::DeviceIO: return "Device I/O error";
    case ErrorCode::DiskFull: return "Disk full";
    case ErrorCode::TooManyFiles: return "Too many open files";
    case ErrorCode::PermissionDenied: return "Permission denied";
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

ErrorCode ErrorCodeOfSystemError(int error_number) noexcept {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ErrorCode::DiskFull;
    case EMFILE:
    case ENFILE: return ErrorCode::TooManyFiles;
    case ENOMEM: return ErrorCode::OutOfMemory;
    case EACCES:
    case EPERM:
    case EROFS: return ErrorCode::PermissionDenied;
    case EIO: return ErrorCode::DeviceIO;
    // POSIX also reports ENOENT when a directory in the path is missing, so that case gives
    // FileNotFound; PathNotFound comes only from ENOTDIR, where a path component is not a
    // directory.
    case ENOENT: return ErrorCode::FileNotFound;
    case ENOTDIR: return ErrorCode::PathNotFound;
    default: return ErrorCode::FileAccess;
  }
}

// The base class is initialised first and copies the text, so moving it into text_ afterwards
// leaves what() intact.
Error::Error(std::int32_t number, std::string text)
    : std::runtime_error(text), number_(number), text_(std::move(text)) {}

Error::Error(ErrorCode code)
    : Error(static_cast<std::int32_t>(code), std::string(ErrorText(code))) {}

// FileNotFound with the detail "a.bmp" gives number 53 and the text "File not found: a.bmp".
Error::Error(ErrorCode code, const std::string& detail)
    : Error(static_cast<std::int32_t>(code), std::string(ErrorText(code)) + ": " + detail) {}

void Raise(ErrorCode code) { throw Error(code); }
void Raise(ErrorCode code, const std::string& detail) { throw Error(code, detail); }

void RaiseSystemError(int error_number, std::string_view what) {
  // The error number arrives by value, so building the strings cannot disturb it even if errno
  // changes meanwhile. The result reads as the standard text, then `what`, then the system's
  // wording in brackets.
  throw Error(ErrorCodeOfSystemError(error_number), std::string(what) + " (" + std::strerror(error_number) + ")");
}

}  // namespace velmora
