// The suite's own GIF files, made in code from fixed seeds so every run
// measures the same bytes: the five shapes the table reports on, plus a 10 ms
// animation for the real-clock timing and a 1x1 image for the peers' start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::bench {

struct CorpusEntry {
  std::string name;         // file name without ".gif"
  std::string role;         // "table", "timing" or "startup"
  std::string description;  // one line for the docs and the listing
};

// Every file the generator makes, table files first, in a fixed order.
const std::vector<CorpusEntry>& CorpusEntries();

// The bytes of the named file; std::invalid_argument for an unknown name.
std::vector<std::uint8_t> GenerateGif(std::string_view name);

}  // namespace velmora::bench
