// Finding the files of the conformance suite.
#include "tests/conformance/ConformanceFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Empty fields between tabs are kept so that later ones stay in their columns: "a", tab, tab, "b"
// gives three fields. An empty field at the end of the line is dropped, so a row can be shorter
// than the header and callers must check the size.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

bool IsGifName(const fs::path& path) {
  std::string extension = path.extension().string();
  // tolower is undefined for negative values, which a plain char can hold, hence the unsigned
  // char.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return extension == ".gif";
}

// Every GIF under `folder`, sorted, named by their path from `base`.
std::vector<ConformanceFile> GifsUnder(const fs::path& folder, const fs::path& base) {
  std::vector<ConformanceFile> files;
  std::error_code error;
  // A missing folder yields an empty list, not an exception.
  if (!fs::is_directory(folder, error)) return files;
  // Advancing with an error code instead of ++ keeps an unreadable folder from throwing; the walk
  // then ends with the files found so far.
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file(error) || !IsGifName(it->path())) continue;
    files.push_back({fs::relative(it->path(), base).generic_string(), it->path(), {}});
  }
  // Directory order is unspecified, so sorting makes the list the same on every run.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return files;
}

// The corpus rows of INDEX.tsv: "path" relative to the corpus folder, and the
// reference folder named in "derived_wuffs_reference" ("... -> FOLDER/").
std::vector<ConformanceFile> CorpusFiles(const fs::path& corpus) {
  std::vector<ConformanceFile> files;
  std::ifstream in(corpus / "INDEX.tsv");
  std::string line;
  if (!std::getline(in, line)) return files;
  const auto header = SplitTabs(line);
  // Columns are found by their header name, so their order in the file does not matter; -1 means
  // absent.
  const auto column = [&header](std::string_view name) {
    const auto it = std::find(header.begin(), header.end(), name);
    return it == header.end() ? -1 : static_cast<int>(it - header.begin());
  };
  const int path_column = column("path");
  const int wuffs_column = column("derived_wuffs_reference");
  // Without paths there is nothing to list, while a missing reference column only leaves the
  // reference folders empty.
  if (path_column < 0) return files;
  while (std::getline(in, line)) {
    const auto fields = SplitTabs(line);
    if (static_cast<int>(fields.size()) <= path_column || fields[path_column].empty()) continue;
    const std::string& relative = fields[path_column];
    ConformanceFile file;
    file.path = corpus / relative;
    // Named without the class folder, as the corpus sources name them.
    file.name = relative.rfind("public/", 0) == 0 ? relative.substr(7) : relative;
    if (wuffs_column >= 0 && wuffs_column < static_cast<int>(fields.size())) {
      const std::string& reference = fields[wuffs_column];
      const auto arrow = reference.find("-> ");
      if (arrow != std::string::npos) {
        // Skips the arrow and its space, so "x -> refs/a/" gives "refs/a".
        std::string folder = reference.substr(arrow + 3);
        while (!folder.empty() && (folder.back() == '/' || folder.back() == ' ')) folder.pop_back();
        file.wuffs_folder = corpus / folder;
      }
    }
    files.push_back(std::move(file));
  }
  return files;
}

ConformanceSet Build() {
  ConformanceSet set;
  // The environment may point elsewhere (or nowhere, to run as a user's clone would).
  const char* shared_override = std::getenv("VELMORA_SHARED_DIR");
  const fs::path shared = shared_override ? shared_override : VELMORA_SHARED_DIR;
  const fs::path source = VELMORA_SOURCE_DIR;
  std::error_code error;
  // The index file alone decides: if it exists, tests/data is not searched, even when the index
  // yields no rows.
  if (fs::exists(shared / "corpus" / "INDEX.tsv", error)) {
    set.shared_corpus = true;
    set.files = CorpusFiles(shared / "corpus");
    set.description = std::to_string(set.files.size()) + " corpus files from " + (shared / "corpus").string();
  } else {
    set.files = GifsUnder(source / "tests" / "data", source);
    set.description = "no shared corpus at " + shared.string() + ": " + std::to_string(set.files.size()) +
                      " files the repository carries in tests/data/";
  }
  // The examples join either set, after its own files, so the list as a whole is not sorted.
  auto examples = GifsUnder(source / "examples", source);
  set.description += ", " + std::to_string(examples.size()) + " from examples/";
  for (auto& file : examples) set.files.push_back(std::move(file));
  return set;
}

}  // namespace

// Built on the first call and kept until the program ends, so references to it stay valid and
// later changes to the environment have no effect.
const ConformanceSet& TheConformanceSet() {
  static const ConformanceSet set = Build();
  return set;
}

}  // namespace velmora::test
