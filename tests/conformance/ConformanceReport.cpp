// Printing and writing the conformance table.
#include "tests/conformance/ConformanceReport.h"

#include <algorithm>
#include <fstream>
#include <iomanip>

#include "tests/conformance/Conventions.h"

namespace velmora::test {
namespace {

// One table row as finished text. The rows are converted before anything is printed, because a
// column's width depends on its longest cell.
struct Cells {
  std::string file;
  std::string frames;     // "ours/reference"
  std::string identical;  // "identical/compared"
  // Holds "3: 5 px" for frame 3 with 5 differing pixels, "count" when the file differs without a
  // located frame, or "-" when it matches.
  std::string first_difference;
  std::string reference;
  std::string timeline;
  std::string verdict;
};

// Shows the main comparison only; a cross-check appears in the text from Detail.
Cells CellsOf(const ReportRow& row) {
  const FileConformance& r = row.result;
  const ReferenceComparison& c = r.compared;
  Cells cells;
  cells.file = r.name;
  cells.frames = std::to_string(r.frames) + "/" + std::to_string(c.reference_frames);
  cells.identical = std::to_string(c.identical) + "/" + std::to_string(c.compared);
  if (c.first_difference) {
    const FrameDifference& d = *c.first_difference;
    // Frames are stored from 0 and shown from 1, so a stored 2 reads as frame 3.
    cells.first_difference = std::to_string(d.frame + 1) + ": " + std::to_string(d.pixels) + " px";
    if (d.size_differs) cells.first_difference += " (size)";
  } else if (r.DiffersFromReference()) {
    // Reached when no frame pair differs but something else does, such as a leftover reference
    // frame or a load error.
    cells.first_difference = "count";
  } else {
    cells.first_difference = "-";
  }
  if (!r.load_error.empty()) cells.first_difference += " [load error]";
  cells.reference = c.reference;
  cells.timeline = r.timeline_problems.empty() ? "exact" : "FAIL";
  cells.verdict = row.verdict;
  return cells;
}

// Used for both the main comparison and the cross-check, so all reference figures must come from
// c; r supplies just the number of frames shown. Clauses for counts of zero are left out to keep
// the line short.
std::string Summary(const FileConformance& r, const ReferenceComparison& c) {
  std::string text = c.reference + ": " + std::to_string(r.frames) + " frames shown, " +
                     std::to_string(c.reference_frames) + " in the reference, " + std::to_string(c.identical) +
                     " of " + std::to_string(c.compared) + " compared identical";
  if (c.first_difference) text += "; first " + Describe(*c.first_difference);
  // A single differing frame is already described as the first, so the count is added from two on.
  if (c.differing_frames > 1) text += "; " + std::to_string(c.differing_frames) + " frames differ";
  if (c.checksum_only > 0) text += "; " + std::to_string(c.checksum_only) + " frames kept only as a checksum";
  if (c.imageless > 0) text += "; " + std::to_string(c.imageless) + " frames without an image";
  if (c.beyond_reference > 0) text += "; " + std::to_string(c.beyond_reference) + " frames past the reference's";
  if (c.composed_images > 0) text += "; " + std::to_string(c.composed_images) + " images composed into frames";
  // Either count brings in the clause, and both are then printed: 1 blank and 0 with content reads
  // "1 blank, 0 with content".
  if (c.leftover_blank + c.leftover_content > 0) {
    text += "; reference frames of no shown frame: " + std::to_string(c.leftover_blank) + " blank, " +
            std::to_string(c.leftover_content) + " with content";
    if (!c.first_leftover_content.empty()) text += " (" + c.first_leftover_content + ")";
  }
  if (!c.note.empty()) text += " (" + c.note + ")";
  return text;
}

}  // namespace

// Joins everything known about a file into one line, which the printed report and the TSV file
// share. It must stay free of line breaks, since the TSV gives each file one row.
std::string Detail(const FileConformance& r) {
  std::string detail;
  // Writes the separator before a text only when something precedes it, so the result neither
  // starts nor ends with "; ".
  const auto add = [&detail](const std::string& text) {
    if (text.empty()) return;
    if (!detail.empty()) detail += "; ";
    detail += text;
  };
  if (!r.load_error.empty()) add("LoadFile raised: " + r.load_error);
  add(Summary(r, r.compared));
  if (r.cross_check) add("cross-check " + Summary(r, *r.cross_check));
  if (r.frames != r.layout_frames) add("the file's layout gives " + std::to_string(r.layout_frames) + " frames");
  if (r.layout_images != r.layout_frames) add(std::to_string(r.layout_images) + " images");
  // A negative value means that no frame was composed of several images; 0 is the first frame, so
  // the test has to include it.
  if (r.first_composed_frame >= 0) {
    add("frame " + std::to_string(r.first_composed_frame + 1) + " holds several images, composed");
  }
  // The analysis is run again here from the result itself, and only for files that differ, so an
  // identical file gets no "needs" or "unexplained" part.
  if (r.DiffersFromReference()) {
    const DifferenceAnalysis analysis = Analyze(r);
    if (analysis.needed != 0) add("needs: " + ConventionNames(analysis.needed));
    for (const std::string& text : analysis.unexplained) add("unexplained: " + text);
  }
  if (r.wrap_expected && !r.wrap_identical) add("wrap differs in " + std::to_string(r.wrap_pixels) + " px");
  for (const std::string& problem : r.timeline_problems) add("timeline: " + problem);
  return detail;
}

namespace {
}  // namespace

// The report is created on the first call and shared by all callers until the program ends. C++
// guarantees that simultaneous first calls still create just one.
ConformanceReport& ConformanceReport::Instance() {
  static ConformanceReport report;
  return report;
}

// Takes the row by value and moves it in, so a caller that passes a temporary avoids a copy. The
// lock lets rows be added from several threads.
void ConformanceReport::Add(ReportRow row) {
  std::lock_guard lock(mutex_);
  rows_.push_back(std::move(row));
}

bool ConformanceReport::empty() const {
  std::lock_guard lock(mutex_);
  return rows_.empty();
}

// Holds the lock to the end, so the table, the details and the totals all describe the same set of
// rows.
void ConformanceReport::PrintTable(std::ostream& out) const {
  std::lock_guard lock(mutex_);
  std::vector<Cells> rows;
  rows.reserve(rows_.size());
  for (const ReportRow& row : rows_) rows.push_back(CellsOf(row));
  const Cells header{"file", "frames", "identical", "first differing", "reference", "timeline", "verdict"};
  // Starts from the headings, so a column is never narrower than its title. The verdict has no
  // width: it comes last and needs no padding.
  std::size_t widths[6] = {header.file.size(),      header.frames.size(),    header.identical.size(),
                           header.first_difference.size(), header.reference.size(), header.timeline.size()};
  for (const Cells& c : rows) {
    widths[0] = std::max(widths[0], c.file.size());
    widths[1] = std::max(widths[1], c.frames.size());
    widths[2] = std::max(widths[2], c.identical.size());
    widths[3] = std::max(widths[3], c.first_difference.size());
    widths[4] = std::max(widths[4], c.reference.size());
    widths[5] = std::max(widths[5], c.timeline.size());
  }
  const auto print = [&](const Cells& c) {
    const auto cell = [&out](const std::string& text, std::size_t width) {
      // setw applies to the next output only and must be set again for each cell, while left stays
      // in force on the stream.
      out << std::left << std::setw(static_cast<int>(width)) << text << "  ";
    };
    cell(c.file, widths[0]);
    cell(c.frames, widths[1]);
    cell(c.identical, widths[2]);
    cell(c.first_difference, widths[3]);
    cell(c.reference, widths[4]);
    cell(c.timeline, widths[5]);
    out << c.verdict << "\n";
  };
  out << "frames = the control's / the reference's; identical = identical / compared frames\n";
  print(header);
  for (const Cells& c : rows) print(c);
  std::size_t identical = 0, deliberate = 0, nothing = 0, refused = 0, failing = 0;
  for (const ReportRow& row : rows_) {
    // rfind with position 0 tests for a prefix, so a verdict may carry more text after its first
    // word. These words must match the ones the rows are given: a verdict that fits no branch is
    // counted as failing.
    if (row.verdict.rfind("identical", 0) == 0) {
      ++identical;
    } else if (row.verdict.rfind("deliberate", 0) == 0) {
      ++deliberate;
    } else if (row.verdict.rfind("nothing", 0) == 0) {
      ++nothing;
    } else if (row.verdict.rfind("refused", 0) == 0) {
      ++refused;
    } else {
      ++failing;
    }
  }
  bool details_header = false;
  for (const ReportRow& row : rows_) {
    // Compares the whole verdict, unlike the count above: one that begins with "identical" but
    // says more is counted as identical and still listed here.
    if (row.verdict == "identical") continue;
    // Written just before the first listed file, so a run without differences prints no empty
    // section.
    if (!details_header) out << "\nWhere files differ:\n";
    details_header = true;
    out << "  " << row.result.name << ": " << row.verdict << "\n";
    if (!row.note.empty()) out << "      " << row.note << "\n";
    out << "      " << Detail(row.result) << "\n";
  }
  unsigned used = 0;
  // Merges the bits of all rows, so each convention is explained once however many files rely on
  // it.
  for (const ReportRow& row : rows_) used |= row.conventions;
  if (used != 0) {
    out << "\nThe deliberate differences:\n";
    for (const auto& [name, reason] : ConventionReasons(used)) out << "  " << name << ": " << reason << "\n";
  }
  out << rows_.size() << " files: " << identical << " identical, " << deliberate << " deliberate differences, "
      << nothing << " rendered by no reference and showing nothing, " << refused
      << " refused (a logical screen beyond the display limit), " << failing << " failing\n";
}

// Replaces the file at path and returns false if it cannot be opened. The fields below must keep
// the order of the twelve column names.
bool ConformanceReport::WriteTsv(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::ofstream out(path);
  if (!out) return false;
  out << "file\tframes\treference_frames\tidentical_frames\tcompared_frames\tfirst_differing_frame\t"
         "differing_pixels\treference\ttimeline\tverdict\tnote\tdetail\n";
  for (const ReportRow& row : rows_) {
    const FileConformance& r = row.result;
    const ReferenceComparison& c = r.compared;
    // A dash fills both difference columns when no differing frame was found, which keeps the
    // later columns in place and cannot be confused with a count of 0.
    out << r.name << '\t' << r.frames << '\t' << c.reference_frames << '\t' << c.identical << '\t' << c.compared
        << '\t' << (c.first_difference ? std::to_string(c.first_difference->frame + 1) : "-") << '\t'
        << (c.first_difference ? std::to_string(c.first_difference->pixels) : "-") << '\t' << c.reference << '\t'
        << (r.timeline_problems.empty() ? "exact" : "FAIL") << '\t' << row.verdict << '\t' << row.note << '\t'
        << Detail(r) << '\n';
  }
  return static_cast<bool>(out);
}

}  // namespace velmora::test
