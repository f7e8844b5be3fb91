// The GIF files the conformance suite plays: every file of the shared corpus
// (listed in its INDEX.tsv) and every GIF under examples/. Where the shared
// corpus is absent (a user's clone), the GIFs the repository carries instead:
// tests/data/ and examples/.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::test {

struct ConformanceFile {
  std::string name;               // as the table and the known differences name it
  std::filesystem::path path;
  std::filesystem::path wuffs_folder;  // the second reference's frames; empty when none
};

struct ConformanceSet {
  bool shared_corpus = false;   // the shared corpus was found
  std::string description;      // where the files came from, for the report
  std::vector<ConformanceFile> files;
};

// Built once, from the shared folder beside the clone and the repository.
const ConformanceSet& TheConformanceSet();

// Test output names the file, not its bytes.
inline void PrintTo(const ConformanceFile& file, std::ostream* out) { *out << file.name; }

}  // namespace velmora::test
