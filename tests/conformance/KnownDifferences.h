// Files whose shown frames differ from the reference on purpose: a choice of
// this control, or a convention the reference does not share. Each entry
// names the file as the conformance table does and says why. A difference on
// any other file fails the suite, and so does an entry whose file no longer
// differs, so the list never hides a change.
#pragma once

#include <string_view>

namespace velmora::test {

struct KnownDifference {
  std::string_view file;
  std::string_view reason;
};

inline constexpr KnownDifference kKnownDifferences[] = {
    {"", ""},
};

inline const KnownDifference* FindKnownDifference(std::string_view file) {
  for (const KnownDifference& known : kKnownDifferences) {
    if (!known.file.empty() && known.file == file) return &known;
  }
  return nullptr;
}

}  // namespace velmora::test
