// The conformance table: one row per file (file, frames, identical frames,
// first differing frame with its differing pixels, reference used, verdict),
// printed when the suite ends and written as TSV into the build folder.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "tests/conformance/FileConformance.h"

namespace velmora::test {

struct ReportRow {
  FileConformance result;
  std::string verdict;  // "identical", "deliberate: <conventions>", "nothing to compare: ...", or "FAIL: <what>"
  unsigned conventions = 0;  // of a deliberate difference
  std::string note;          // what the file shows, for a deliberate difference
};

// Everything known about how a file differs, in one line.
std::string Detail(const FileConformance& result);

class ConformanceReport {
 public:
  static ConformanceReport& Instance();

  void Add(ReportRow row);
  void PrintTable(std::ostream& out) const;
  // Returns false when the file cannot be written.
  bool WriteTsv(const std::string& path) const;
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ReportRow> rows_;
};

}  // namespace velmora::test
