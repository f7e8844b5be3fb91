// Real GIF files from the shared corpus: every file loads without crash and
// without leftovers; well-formed animations give the frame count, delays and
// logical screen that the corpus index and its reference frames record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frames/Module1.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(VELMORA_SHARED_DIR) / "corpus";

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  return fields;
}

std::vector<std::map<std::string, std::string>> ReadTable(const fs::path& path, char comment = '#') {
  std::vector<std::map<std::string, std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == comment) continue;
    const std::vector<std::string> fields = SplitTabs(line);
    if (header.empty()) {
      header = fields;
      continue;
    }
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

// "OK. 10 frames -> public/reference-wuffs/x.gif.frames/" -> that folder.
fs::path ReferenceFolder(const std::string& derived) {
  const auto arrow = derived.find("-> ");
  if (arrow == std::string::npos) return {};
  std::string folder = derived.substr(arrow + 3);
  while (!folder.empty() && (folder.back() == ' ' || folder.back() == '/')) folder.pop_back();
  return kCorpus / folder;
}

std::string ExpectedTag(long delay_cs) {
  long ms = delay_cs * 10;
  if (ms == 0) ms = 1;
  if (ms > 65535) ms = 65535;
  return std::to_string(ms);
}

// Animations the splitter must read exactly as the index does: a clean
// structure and a graphic-control extension for every image.
bool IsCleanAnimation(const std::map<std::string, std::string>& row) {
  return row.at("structure_notes") == "ok" && row.at("disposal_methods").find('-') == std::string::npos &&
         row.at("frames") == row.at("pillow_n_frames") && std::stoi(row.at("frames")) > 0;
}

TEST(Corpus, RealFilesLoadAsTheIndexSays) {
  const fs::path index = kCorpus / "INDEX.tsv";
  if (!fs::exists(index)) GTEST_SKIP() << "no corpus at " << kCorpus << ": skipped";

  TempFolder component("velmora-component");
  TempFolder fallback("velmora-fallback");
  const Module1::FrameFolders folders = FoldersAt(component.path(), fallback.path());
  int loaded = 0;
  int compared = 0;
  for (const auto& row : ReadTable(index)) {
    const fs::path gif = kCorpus / row.at("path");
    if (!fs::exists(gif)) continue;
    SCOPED_TRACE(row.at("path"));
    SurfaceArray slots(SlotTemplate());
    Module1::State state = InitializedState();
    const std::int32_t n = Module1::LoadGifFrames(gif.string(), slots, state, folders);
    ++loaded;
    EXPECT_GE(n, 0);
    EXPECT_LE(n, Module1::kMaxFrames);
    EXPECT_EQ(slots.Count(), n + 1);
    EXPECT_TRUE(component.Entries().empty());
    EXPECT_TRUE(fallback.Entries().empty());

    const std::string& screen = row.at("logical_wxh");
    if (row.at("version").rfind("GIF", 0) == 0 && screen.find('x') != std::string::npos) {
      EXPECT_EQ(std::to_string(state.GifWidth) + "x" + std::to_string(state.GifHeight), screen);
    }
    if (!IsCleanAnimation(row)) continue;
    ++compared;
    // A graphic-control extension that governs no image makes no frame, so
    // the frames are the images the index counts.
    EXPECT_EQ(n, std::stoi(row.at("frames")));
    const fs::path reference = ReferenceFolder(row.at("derived_wuffs_reference")) / "frames.tsv";
    if (!fs::exists(reference)) continue;
    const auto frames = ReadTable(reference);
    if (static_cast<std::int32_t>(frames.size()) != n) continue;
    for (std::int32_t i = 1; i <= n; ++i) {
      EXPECT_EQ(slots(i).Tag(), ExpectedTag(std::stol(frames[i - 1].at("duration_cs")))) << "slot " << i;
      EXPECT_NE(Handle(slots(i).Picture()), 0u) << "slot " << i;
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(compared, 0);
  std::cout << "[ corpus   ] " << loaded << " files loaded, " << compared << " compared with the index\n";
}

}  // namespace
}  // namespace velmora::test
