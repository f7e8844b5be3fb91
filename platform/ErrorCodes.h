// Every platform error number with its text, in one place. The numbers are
// stable: hosts see them through the automation interface.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora {

enum class ErrorCode : std::int32_t {
  InvalidCall = 5,             // "Invalid procedure call or argument"
  Overflow = 6,                // "Overflow"
  OutOfMemory = 7,             // "Out of memory"
  TypeMismatch = 13,           // "Type mismatch"
  FileNotFound = 53,           // "File not found"
  DeviceIO = 57,               // "Device I/O error"
  DiskFull = 61,               // "Disk full"
  TooManyFiles = 67,           // "Too many open files"
  PermissionDenied = 70,       // "Permission denied"
  FileAccess = 75,             // "Path/File access error"
  PathNotFound = 76,           // "Path not found"
  ElementMissing = 340,        // "Control array element does not exist"
  ElementAlreadyLoaded = 360,  // "Object already loaded"
  ElementNotUnloadable = 362,  // "Can't unload controls created at design time"
  InvalidPropertyValue = 380,  // "Invalid property value"
  InvalidPicture = 481,        // "Invalid picture"
  RasterFailure = 482,         // "Raster operation failed"
  NotImplemented = 445,        // "Object doesn't support this action"
};

// The text that goes with a number; unknown numbers get a generic text.
std::string_view ErrorText(ErrorCode code) noexcept;

// The number that names what a failed system call reports in errno: a full
// disk, too many open files, no memory, no permission, a failing device;
// anything else is FileAccess.
ErrorCode ErrorCodeOfSystemError(int error_number) noexcept;

}  // namespace velmora
