// Test helper: the fenced blocks of the README, exactly as it prints them,
// so tests can run what a reader copies.
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::test {

// The text of the first fenced block (``` lines) after the first line that
// holds `marker`, every line with its line end; nullopt if there is none.
inline std::optional<std::string> ReadmeBlockAfter(std::string_view marker) {
  std::ifstream readme(std::string(VELMORA_SOURCE_DIR) + "/README.md");
  std::string line;
  while (std::getline(readme, line) && line.find(marker) == std::string::npos) {
  }
  while (std::getline(readme, line) && !line.starts_with("```")) {
  }
  if (!readme) return std::nullopt;
  std::string block;
  while (std::getline(readme, line)) {
    if (line.starts_with("```")) return block;
    block += line + "\n";
  }
  return std::nullopt;
}

}  // namespace velmora::test
