// The registry round trip.
#include "fuzz/RegistryRoundTrip.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "server/Registration.h"
#include "server/RegistryFile.h"

namespace velmora::fuzzing {
namespace {

using server::RegistryEntry;
using server::RegistryFile;

const server::RegistrationEntries& Entries() {
  static const server::RegistrationEntries entries =
      server::VelmoraRegistryEntries("/opt/velmora/lib/libvelmora.so.1.0.0");
  return entries;
}

// The order DllUnregisterServer erases in: deepest keys first, the class
// before the type library.
std::vector<RegistryEntry> ErasingOrder() {
  std::vector<RegistryEntry> order;
  for (const auto* part : {&Entries().class_entries, &Entries().type_library}) {
    std::vector<RegistryEntry> sorted = *part;
    std::stable_sort(sorted.begin(), sorted.end(), [](const RegistryEntry& a, const RegistryEntry& b) {
      return std::count(a.key.begin(), a.key.end(), '\\') > std::count(b.key.begin(), b.key.end(), '\\');
    });
    order.insert(order.end(), sorted.begin(), sorted.end());
  }
  return order;
}

std::string Registered(const std::string& text) {
  RegistryFile file = RegistryFile::Parse(text);
  for (const RegistryEntry& entry : Entries().type_library) file.Write(entry);
  for (const RegistryEntry& entry : Entries().class_entries) file.Write(entry);
  return file.Serialize();
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the text names any key of ours (or one below it) in a way a
// reader could take for a header: then it is not a file without us.
bool MentionsOurKeys(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
  for (const auto* part : {&Entries().type_library, &Entries().class_entries}) {
    for (const RegistryEntry& entry : *part) {
      std::string key = entry.key;
      std::transform(key.begin(), key.end(), key.begin(), Lower);
      // The shortest distinctive tail of every key of ours.
      const std::size_t brace = key.find('{');
      const std::string tail = brace == std::string::npos ? key.substr(key.rfind('\\') + 1) : key.substr(brace, 38);
      if (lowered.find(tail) != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace

std::string CheckRegistryRoundTrip(std::span<const std::uint8_t> bytes) {
  const std::string text(bytes.begin(), bytes.end());
  if (RegistryFile::Parse(text).Serialize() != text) return "parse and serialise changed the text";
  const std::string once = Registered(text);
  {
    const RegistryFile read = RegistryFile::Parse(once);
    for (const auto* part : {&Entries().type_library, &Entries().class_entries}) {
      for (const RegistryEntry& entry : *part) {
        for (const server::RegistryValue& value : entry.values) {
          if (read.Value(entry.key, value.name) != value.data) return "a registered value cannot be read: " + entry.key;
        }
      }
    }
  }
  if (Registered(once) != once) return "registering twice changed the file";
  if (MentionsOurKeys(text)) return {};
  RegistryFile erased = RegistryFile::Parse(once);
  for (const RegistryEntry& entry : ErasingOrder()) erased.Erase(entry);
  if (text.empty()) {
    // Registering made the file; unregistering leaves it bare, to be removed.
    return erased.IsBare() ? std::string() : "unregistering left more than the bare file it made";
  }
  if (erased.Serialize() != text) return "unregistering did not give the file back";
  return {};
}

}  // namespace velmora::fuzzing
