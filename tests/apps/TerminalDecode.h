// Test helper: reads back what the terminal player writes: rows of
// upper-half-block cells in 24-bit or 256-colour codes, pictures redrawn in place after a
// cursor-up, and the status line under each picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

struct HalfBlockCell {
  std::uint32_t upper = 0;                  // 0x00BBGGRR
  std::optional<std::uint32_t> lower;       // none: the terminal's own background
};
using HalfBlockRows = std::vector<std::vector<HalfBlockCell>>;

namespace detail {

inline std::uint32_t ParseRgbParameters(std::string_view parameters) {
  // "R;G;B"
  std::uint32_t channel[3] = {0, 0, 0};
  int index = 0;
  for (char c : parameters) {
    if (c == ';') {
      ++index;
      if (index > 2) break;
    } else if (c >= '0' && c <= '9') {
      channel[index] = channel[index] * 10 + static_cast<std::uint32_t>(c - '0');
    }
  }
  return channel[0] | (channel[1] << 8) | (channel[2] << 16);
}

// Colour N (16 .. 255) of the xterm 256-colour palette: the 6 x 6 x 6 cube,
// then 24 greys.
inline std::uint32_t Xterm256(int index) {
  if (index >= 232) {
    const std::uint32_t grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return grey | (grey << 8) | (grey << 16);
  }
  static constexpr std::uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  const int cube = index - 16;
  return kLevels[cube / 36] | (kLevels[cube / 6 % 6] << 8) | (kLevels[cube % 6] << 16);
}

inline int ParseNumber(std::string_view digits) {
  int value = 0;
  for (char c : digits) {
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace detail

// Cells of every "▀" in `text`, a row per line; lines without cells (the
// status line) are left out.
inline HalfBlockRows DecodeHalfBlockRows(std::string_view text) {
  static constexpr std::string_view kBlock = "\xE2\x96\x80";
  HalfBlockRows rows;
  std::vector<HalfBlockCell> row;
  std::uint32_t fore = 0;
  std::optional<std::uint32_t> back;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 2, "\x1b[") == 0) {
      std::size_t end = at + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
      if (end >= text.size()) break;
      const std::string_view parameters = text.substr(at + 2, end - at - 2);
      if (text[end] == 'm') {
        if (parameters.starts_with("38;2;")) fore = detail::ParseRgbParameters(parameters.substr(5));
        if (parameters.starts_with("48;2;")) back = detail::ParseRgbParameters(parameters.substr(5));
        if (parameters.starts_with("38;5;")) fore = detail::Xterm256(detail::ParseNumber(parameters.substr(5)));
        if (parameters.starts_with("48;5;")) back = detail::Xterm256(detail::ParseNumber(parameters.substr(5)));
        if (parameters == "49" || parameters == "0" || parameters.empty()) back.reset();
      }
      at = end + 1;
      continue;
    }
    if (text.compare(at, kBlock.size(), kBlock) == 0) {
      row.push_back({fore, back});
      at += kBlock.size();
      continue;
    }
    if (text[at] == '\n') {
      if (!row.empty()) rows.push_back(std::move(row));
      row.clear();
    }
    ++at;
  }
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

// The terminal player's output cut into its successive pictures: each
// redraw starts with a cursor-up sequence ("ESC [ n A").
inline std::vector<std::string> SplitRedraws(const std::string& output) {
  std::vector<std::string> pictures;
  std::size_t start = 0;
  for (std::size_t at = 0; at < output.size(); ++at) {
    if (output.compare(at, 2, "\x1b[") != 0) continue;
    std::size_t end = at + 2;
    while (end < output.size() && output[end] >= '0' && output[end] <= '9') ++end;
    if (end < output.size() && end > at + 2 && output[end] == 'A') {
      pictures.push_back(output.substr(start, at - start));
      start = end + 1;
      at = end;
    }
  }
  pictures.push_back(output.substr(start));
  return pictures;
}

}  // namespace velmora::test
