// Folder names with their final "/" and fresh unique frame-file names.
#include <string>

#include "frames/Module1.h"
#include "platform/Error.h"
#include "platform/os/Files.h"

namespace velmora::Module1 {

void AddBackslash(std::string& Folder) {
  std::string::size_type end = Folder.size();
  while (end > 0 && Folder[end - 1] == ' ') --end;
  if (end > 0 && Folder[end - 1] == '/') return;  // trailing spaces, if any, stay
  Folder.resize(end);
  Folder += '/';
}

std::string MakeTempFileName(std::string& Folder, const std::string& Prefix, const std::string& Extension) {
  if (Folder.empty()) Folder = files::CurrentFolder();
  // The platform creates the empty "<prefix><hex>.TMP" file exclusively; its
  // name is what we want, the file itself is not.
  std::string name = files::CreateUniqueTempFile(Folder, Prefix);
  if (!files::DeleteFile(name)) Raise(ErrorCode::FileAccess, name + " (cannot delete)");
  if (!Extension.empty()) {
    if (name.size() < 3) Raise(ErrorCode::InvalidCall, name);
    name.resize(name.size() - 3);
    name += Extension;
  }
  return name;
}

}  // namespace velmora::Module1
