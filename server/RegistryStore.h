// Where the registry file lives and how it is changed safely: the folder is
// locked (flock) for the whole read-modify-write, the new text goes to a
// temporary file in the same folder that is then renamed over the old one,
// so a reader sees the old file or the new one and a failed write leaves the
// old file as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "server/RegistryFile.h"

namespace velmora::server {

// $XDG_CONFIG_HOME/velmora/registry.reg, with $HOME/.config for an unset,
// empty or relative XDG_CONFIG_HOME. Throws velmora::Error (PathNotFound)
// when there is no home folder either.
std::filesystem::path RegistryFilePath();

// Runs `edit` on the registry file under the lock and writes the result back
// atomically when it changed; returns whether the file changed. A file that
// ends up bare (what this library writes into a new file before its first
// key) is removed. With `create` false a missing file is left missing and
// `edit` is not run. Temporary files that an earlier edit left behind (killed
// part way) are removed first. An existing file keeps its mode; a new one
// gets 0666 less the umask. Throws velmora::Error (FileAccess / PathNotFound)
// naming the file and the cause when it cannot be read or written, when it
// is not a regular file (a FIFO, a device, a folder: never waited on) or is
// UTF-16 text; the old file then stays as it was and no temporary file is
// left behind.
bool EditRegistry(const std::filesystem::path& path, const std::function<void(RegistryFile&)>& edit, bool create);

}  // namespace velmora::server
