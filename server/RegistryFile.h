// The registry file in the familiar .reg text form, as an editable model
// that keeps every line it does not change exactly as it was:
//
//   REGEDIT4
//
//   [HKEY_CLASSES_ROOT\CLSID\{...}]
//   @="Kestrix"
//   "ThreadingModel"="Apartment"
//
// Keys and value names compare without regard to ASCII case. String values
// ("name"="text", @ for the default value) are understood; other lines
// (dword:, hex:, comments, deletions, bytes of any value) are kept as they
// stand. Comment lines right above a key belong to that key; blank lines
// belong to the key above.
//
// Serialize gives back exactly the text parsed, and after lines were added
// and taken away again (by this model or a later reading of its text),
// exactly the text before: lines added to a file with CRLF line ends get
// CRLF too, and a file whose last line has no line break keeps its end that
// way, whatever line is last (a line that stops being last gets the break it
// needs; one that becomes last loses it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::server {

struct RegistryValue {
  std::string name;  // empty: the default value (@)
  std::string data;
};

// One key with the string values somebody owns in it.
struct RegistryEntry {
  std::string key;
  std::vector<RegistryValue> values;
};

class RegistryFile {
 public:
  // The first line of a file this model creates.
  static constexpr std::string_view kHeader = "REGEDIT4";

  static RegistryFile Parse(std::string_view text);
  std::string Serialize() const;

  // Creates the key if needed (at the end) and sets each value, replacing
  // the line of a value that is there already.
  void Write(const RegistryEntry& entry);
  // Removes the entry's values from its key, then the key itself when no
  // value and no subkey is left in it.
  void Erase(const RegistryEntry& entry);

  bool HasKey(std::string_view key) const;
  std::optional<std::string> Value(std::string_view key, std::string_view name) const;
  // Exactly what this model puts into an empty file before the first key:
  // the header and one blank line. A file left like that holds nothing.
  bool IsBare() const;

  // A string value line as the file spells it; the data may hold no line break.
  static std::string ValueLine(const RegistryValue& value);

 private:
  struct Line {
    std::string text;    // without its "\n" (a CR before it stays in the text)
    bool added = false;     // made by this model, not read from the file
    bool unbroken = false;  // read as the file's last line, without a break
  };
  struct Section {
    std::vector<Line> comments;  // right above the header
    Line header;
    std::string key;
    std::vector<Line> body;      // values, blank lines and anything else
  };

  Section* Find(std::string_view key);
  const Section* Find(std::string_view key) const;
  bool HasSubkey(std::string_view key) const;

  // A line as this model writes it into this file.
  Line NewLine(std::string text) const;

  std::vector<Line> preamble_;
  std::vector<Section> sections_;
  bool crlf_ = false;            // the file's first line ends in CRLF
  bool ends_with_break_ = true;  // false: the last line has no line break
  bool final_cr_ = false;        // ... and ends in a CR
};

}  // namespace velmora::server
