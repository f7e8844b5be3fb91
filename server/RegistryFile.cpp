// The .reg text model.
#include "server/RegistryFile.h"

#include <algorithm>

namespace velmora::server {
namespace {

// Parse splits at "\n" alone, so a line from a CRLF file still holds its CR; the line tests and
// parsers take it off here before looking at the text.
std::string_view WithoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool IsBlank(std::string_view line) { return Trimmed(WithoutCarriageReturn(line)).empty(); }
bool IsComment(std::string_view line) {
  const std::string_view trimmed = Trimmed(WithoutCarriageReturn(line));
  return !trimmed.empty() && trimmed.front() == ';';
}

// The key of a "[...]" header line, or empty optional.
std::optional<std::string> HeaderKey(std::string_view line) {
  const std::string_view trimmed = Trimmed(WithoutCarriageReturn(line));
  // The size test keeps a lone "[" from passing as both brackets and makes size() - 2 safe. A
  // deletion header such as "[-K]" yields the key "-K", so it forms a section of its own and does
  // not match "K".
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return std::nullopt;
  return std::string(trimmed.substr(1, trimmed.size() - 2));
}

// ASCII letters alone are folded, whatever the locale; bytes of UTF-8 sequences pass unchanged and
// so compare exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal takes just the start of b and would otherwise
  // read past its end.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

// Reads a quoted .reg string starting at text[at] == '"'; moves `at` past it.
std::optional<std::string> ReadQuoted(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string out;
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      ++at;
      return out;
    }
    // A backslash is dropped and the character after it taken literally, so C:\\a in the file
    // reads as C:\a and \" does not end the string. A backslash with nothing after it means the
    // string is never closed.
    if (c == '\\') {
      if (++at >= text.size()) return std::nullopt;
    }
    out.push_back(text[at]);
  }
  return std::nullopt;
}

// A string value line: its name ("" for @) and its data.
std::optional<RegistryValue> ParseValueLine(std::string_view line) {
  const std::string_view text = Trimmed(WithoutCarriageReturn(line));
  std::size_t at = 0;
  RegistryValue value;
  if (!text.empty() && text[0] == '@') {
    at = 1;
  } else {
    auto name = ReadQuoted(text, at);
    if (!name) return std::nullopt;
    value.name = std::move(*name);
  }
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at >= text.size() || text[at] != '=') return std::nullopt;
  ++at;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  auto data = ReadQuoted(text, at);
  // Data that does not start with a quote (dword:, hex:) or has anything but blanks after its
  // closing quote makes the whole line "not a string value", so callers leave it alone.
  if (!data || !Trimmed(text.substr(at)).empty()) return std::nullopt;
  value.data = std::move(*data);
  return value;
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // The two characters that ReadQuoted unescapes are escaped here, so reading the result back
    // gives the same text.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string RegistryFile::ValueLine(const RegistryValue& value) {
  return (value.name.empty() ? std::string("@") : Quoted(value.name)) + "=" + Quoted(value.data);
}

RegistryFile RegistryFile::Parse(std::string_view text) {
  RegistryFile file;
  std::vector<Line> lines;
  std::size_t start = 0;
  // Text ending in "\n" leaves start at text.size() and adds no empty last line; empty text gives
  // no lines and keeps ends_with_break_ true.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back({std::string(text.substr(start)), false, true});
      file.ends_with_break_ = false;
      file.final_cr_ = text.back() == '\r';
      break;
    }
    lines.push_back({std::string(text.substr(start, end - start))});
    start = end + 1;
  }
  // The first line decides for the file. A single line without a break does not count as CRLF even
  // if it ends in a CR; that CR is kept in final_cr_ instead.
  file.crlf_ = !lines.empty() && (lines.size() > 1 || file.ends_with_break_) && lines.front().text.ends_with('\r');

  std::vector<Line>* current = &file.preamble_;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::string> key = HeaderKey(lines[i].text);
    if (!key) {
      current->push_back(std::move(lines[i]));
      continue;
    }
    Section section;
    // The run of comment lines right above the header moves with it.
    std::size_t comments = 0;
    while (comments < current->size() && IsComment((*current)[current->size() - 1 - comments].text)) ++comments;
    section.comments.assign(std::make_move_iterator(current->end() - static_cast<std::ptrdiff_t>(comments)),
                            std::make_move_iterator(current->end()));
    // Drops the moved-from lines, so the comments are held once, by the new section.
    current->resize(current->size() - comments);
    section.header = std::move(lines[i]);
    section.key = std::move(*key);
    file.sections_.push_back(std::move(section));
    // Taken anew after each push_back, which may move the sections and leave the earlier pointer
    // dangling.
    current = &file.sections_.back().body;
  }
  return file;
}

RegistryFile::Line RegistryFile::NewLine(std::string text) const {
  // Only the CR is stored; Serialize adds the "\n", or strips the CR again if this line ends a
  // file without a final break.
  if (crlf_) text.push_back('\r');
  return Line{std::move(text), true};
}

std::string RegistryFile::Serialize() const {
  std::vector<const Line*> lines;
  for (const Line& line : preamble_) lines.push_back(&line);
  for (const Section& section : sections_) {
    for (const Line& line : section.comments) lines.push_back(&line);
    lines.push_back(&section.header);
    for (const Line& line : section.body) lines.push_back(&line);
  }
  if (!ends_with_break_) {
    // A blank line added to end a key would end the file with a break.
    while (!lines.empty() && lines.back()->added && IsBlank(lines.back()->text)) lines.pop_back();
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view text = lines[i]->text;
    // For "a\r\nb" with a line c added after b: b was read without a break and gets "\r\n", while
    // c, stored as "c\r", is now last and is written as "c".
    if (i + 1 < lines.size() || ends_with_break_) {
      out += text;
      // A line that ended a CRLF file without a break needs the CR as well.
      if (crlf_ && lines[i]->unbroken && !text.ends_with('\r')) out += '\r';
      out += '\n';
    } else {
      // The last line ends as the file's last line did: with or without a CR.
      if (text.ends_with('\r')) text.remove_suffix(1);
      out += text;
      if (final_cr_) out += '\r';
    }
  }
  return out;
}

RegistryFile::Section* RegistryFile::Find(std::string_view key) {
  for (Section& section : sections_) {
    // If a key appears twice, the first section is the one read and edited.
    if (SameText(section.key, key)) return &section;
  }
  return nullptr;
}

const RegistryFile::Section* RegistryFile::Find(std::string_view key) const {
  // The cast is harmless because the other overload changes nothing, and the result is const
  // again.
  return const_cast<RegistryFile*>(this)->Find(key);
}

bool RegistryFile::HasKey(std::string_view key) const { return Find(key) != nullptr; }

bool RegistryFile::HasSubkey(std::string_view key) const {
  for (const Section& section : sections_) {
    // The size test comes first so that the index is in range. For the key "A", "A\B" and "A\B\C"
    // count as subkeys, "AB\C" does not.
    if (section.key.size() > key.size() + 1 && section.key[key.size()] == '\\' &&
        SameText(std::string_view(section.key).substr(0, key.size()), key)) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> RegistryFile::Value(std::string_view key, std::string_view name) const {
  const Section* section = Find(key);
  if (!section) return std::nullopt;
  for (const Line& line : section->body) {
    if (auto value = ParseValueLine(line.text); value && SameText(value->name, name)) return value->data;
  }
  return std::nullopt;
}

bool RegistryFile::IsBare() const {
  if (!sections_.empty() || preamble_.size() != 2) return false;
  RegistryFile bare;
  bare.crlf_ = crlf_;
  bare.preamble_ = {bare.NewLine(std::string(kHeader)), bare.NewLine("")};
  // Comparing the serialized text rather than the lines also catches a different header, stray
  // blanks or other line ends. EditRegistry removes the file when this is true.
  return Serialize() == bare.Serialize();
}

void RegistryFile::Write(const RegistryEntry& entry) {
  Section* section = Find(entry.key);
  if (!section) {
    if (sections_.empty() && preamble_.empty()) {
      preamble_.push_back(NewLine(std::string(kHeader)));
      preamble_.push_back(NewLine(""));
    }
    Section added;
    added.header = NewLine("[" + entry.key + "]");
    added.key = entry.key;
    added.body.push_back(NewLine(""));  // the blank line that ends the key
    sections_.push_back(std::move(added));
    // Fetched after the push_back, which may have moved the sections; the loop below changes just
    // this section's body, so the pointer holds.
    section = &sections_.back();
  }
  for (const RegistryValue& value : entry.values) {
    const std::string text = ValueLine(value);
    bool replaced = false;
    for (Line& line : section->body) {
      // The first line of that name is replaced, the same one that Value returns.
      if (auto existing = ParseValueLine(line.text); existing && SameText(existing->name, value.name)) {
        // The line keeps its own line end.
        const bool cr = !line.text.empty() && line.text.back() == '\r';
        // Only the text changes: the line's added and unbroken flags must stay, as Serialize
        // relies on them.
        line.text = cr ? text + '\r' : text;
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    // New values go after the key's last value line, before its blank lines.
    auto position = section->body.end();
    while (position != section->body.begin() && IsBlank((position - 1)->text)) --position;
    // The insert invalidates iterators, so the position is searched afresh for each value. A body
    // of v1 and a blank line becomes v1, v2, blank, which keeps the entry's order.
    section->body.insert(position, NewLine(text));
  }
}

void RegistryFile::Erase(const RegistryEntry& entry) {
  Section* section = Find(entry.key);
  if (!section) return;
  for (const RegistryValue& value : entry.values) {
    // Matches by name, whatever the data, and removes duplicates too.
    std::erase_if(section->body, [&](const Line& line) {
      const auto existing = ParseValueLine(line.text);
      return existing && SameText(existing->name, value.name);
    });
  }
  // Lines this model does not understand, such as dword: values, count as content and keep the
  // key.
  const bool holds_more = std::any_of(section->body.begin(), section->body.end(),
                                      [](const Line& line) { return !IsBlank(line.text); });
  // A key kept for its subkeys is not looked at again when they go, so callers must erase subkeys
  // before their parent.
  if (holds_more || HasSubkey(entry.key)) return;
  // The key goes with its blank lines; comments above it stay, with whatever
  // came before.
  std::vector<Line> comments = std::move(section->comments);
  // Worked out before the erase, after which the pointer no longer refers to this section.
  const auto index = static_cast<std::size_t>(section - sections_.data());
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(index));
  std::vector<Line>& before = index == 0 ? preamble_ : sections_[index - 1].body;
  // Appended to the preceding body or the preamble, the comments keep their place in the text.
  before.insert(before.end(), std::make_move_iterator(comments.begin()), std::make_move_iterator(comments.end()));
}

}  // namespace velmora::server
