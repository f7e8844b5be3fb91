// The library's own path through dladdr.
#include "server/LibraryPath.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace velmora::server {
namespace {
// Any object of this library: dladdr names the file it lies in.
const char kAnchor = 0;
}  // namespace

std::string LibraryFilePath() {
  Dl_info info{};
  if (::dladdr(&kAnchor, &info) == 0 || !info.dli_fname || info.dli_fname[0] == '\0') return {};
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(info.dli_fname, error);
  if (error) return {};
  return absolute.lexically_normal().string();
}

}  // namespace velmora::server
