// Where a bitmap's pixels changed lately. Every write notes the rectangle it
// touched under a serial number; a reader that remembers the serial it last
// saw asks for the rectangle that holds every change since (a host that
// keeps a copy of the display copies only that; a repeated raster operation
// redoes only that). The log keeps the last few writes; asking further back
// answers "everything", which is always right.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pixels/PixelRows.h"

namespace velmora {

class ChangeLog {
 public:
  ChangeLog() noexcept : id_(NewId()) {}
  // A moved-to log is the same pixels' history; what is left behind is a
  // new, unrelated one.
  ChangeLog(ChangeLog&& other) noexcept : id_(other.id_), serial_(other.serial_), entries_(other.entries_) {
    other.Restart();
  }
  ChangeLog& operator=(ChangeLog&& other) noexcept {
    if (this != &other) {
      id_ = other.id_;
      serial_ = other.serial_;
      entries_ = other.entries_;
      other.Restart();
    }
    return *this;
  }
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  // A new, unrelated history for the same object (as assigning a new log
  // would be, without making one to move from).
  void StartAnew() noexcept { Restart(); }

  // Never the same for two bitmaps of one process.
  std::uint64_t id() const noexcept { return id_; }
  // The serial of the latest write (0 before any).
  std::uint64_t serial() const noexcept { return serial_; }

  void Note(const pixels::Area& area) noexcept {
    if (area.empty()) return;
    NoteNotEmpty(area);
  }
  // The same for an area known to hold pixels (a combine's).
  void NoteNotEmpty(const pixels::Area& area) noexcept {
    ++serial_;
    entries_[serial_ % kEntries] = area;
  }

  // The bounding box of every write after `since` (empty when there was
  // none), or `everything` when the log no longer reaches back that far.
  pixels::Area Since(std::uint64_t since, const pixels::Area& everything) const noexcept {
    if (since >= serial_) return {};
    if (serial_ - since > kEntries) return everything;
    pixels::Area box = entries_[serial_ % kEntries];
    for (std::uint64_t s = since + 1; s < serial_; ++s) box = pixels::Bounds(box, entries_[s % kEntries]);
    return box;
  }

 private:
  static constexpr std::uint64_t kEntries = 8;
  static std::uint64_t NewId() noexcept;

  // A new history: a new id, and no write since (older entries are never
  // read again, as no serial reaches them).
  void Restart() noexcept {
    id_ = NewId();
    serial_ = 0;
  }

  std::uint64_t id_;
  std::uint64_t serial_ = 0;
  std::array<pixels::Area, kEntries> entries_{};
};

}  // namespace velmora
