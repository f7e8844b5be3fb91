// The per-thread handle table and the raster operations.
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/Error.h"
#include "platform/base/Limits.h"
#include "platform/pixels/RasterCache.h"

namespace velmora::gdi {
namespace {

constexpr std::uint32_t kIndexBits = 20;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;

// Both entries take 32 bytes, so finding one by its index (and the size of
// the table) is a shift, not a division.
struct alignas(32) ContextEntry {
  Bitmap* selected = nullptr;
  std::uint32_t generation = 0;
  HBITMAP selected_handle = kNoBitmap;  // kNoBitmap for a surface's own image
  Color back = kWhite;
  Color text = kBlack;
  bool alive = false;
  bool surface_owned = false;
};

struct alignas(32) BitmapEntry {
  std::unique_ptr<Bitmap> bitmap;
  std::uint32_t generation = 0;
  HDC selected_into = kNoDC;
  bool alive = false;
  bool stock = false;
};

static_assert(sizeof(ContextEntry) == 32 && sizeof(BitmapEntry) == 32);

template <typename Entry>
struct Slots {
  std::vector<Entry> entries;
  std::vector<std::uint32_t> free_indices;

  std::uint32_t Add(Entry&& entry) {
    std::uint32_t index;
    if (!free_indices.empty()) {
      index = free_indices.back();
      free_indices.pop_back();
      entry.generation = (entries[index].generation + 1) & 0xFFF;
      entries[index] = std::move(entry);
    } else {
      index = static_cast<std::uint32_t>(entries.size());
      entry.generation = 1;
      entries.push_back(std::move(entry));
    }
    entries[index].alive = true;
    return (entries[index].generation << kIndexBits) | (index + 1);
  }

  Entry* Find(std::uint32_t handle) {
    const std::uint32_t index = (handle & kIndexMask) - 1;  // index 0 (no handle) wraps to the largest
    if (index >= entries.size()) return nullptr;
    Entry& entry = entries[index];
    if (!entry.alive || entry.generation != (handle >> kIndexBits)) return nullptr;
    return &entry;
  }

  // Frees a live entry that Find gave.
  void Free(Entry& entry) {
    const auto index = static_cast<std::uint32_t>(&entry - entries.data());
    const std::uint32_t generation = entry.generation;
    entry = Entry{};
    entry.generation = generation;
    free_indices.push_back(index);
  }

  // False for a handle this table does not hold (stale, or made on another
  // thread), which is then left alone.
  bool Remove(std::uint32_t handle) {
    Entry* entry = Find(handle);
    if (!entry) return false;
    Free(*entry);
    return true;
  }
};

// Bitmap objects of deleted bitmaps, kept for the next ones: the mask
// builder makes and deletes one twice a frame.
constexpr std::size_t kSpareBitmaps = 4;

struct HandleTable {
  Slots<ContextEntry> contexts;
  Slots<BitmapEntry> bitmaps;
  std::size_t created_objects = 0;
  std::size_t surface_contexts = 0;
  HBITMAP stock_mono = kNoBitmap;
  Bitmap* stock_bitmap = nullptr;  // what a new memory context holds
  std::vector<std::unique_ptr<Bitmap>> spare_bitmaps;

  HandleTable() {
    // The raster cache is made first so that it outlives the bitmaps this
    // table holds at the thread's end (see RasterCache.h).
    RasterCache::ForThisThread();
    spare_bitmaps.reserve(kSpareBitmaps);
    BitmapEntry stock;
    stock.stock = true;
    stock.bitmap = std::make_unique<Bitmap>(PixelFormat::Mono, 1, 1, kBlack);
    stock_bitmap = stock.bitmap.get();
    stock_mono = HBITMAP{bitmaps.Add(std::move(stock))};
  }
};

// The table lives as long as its thread. A surface destroyed after that (by
// another thread-local's destructor, or on another thread once its own has
// ended) finds no table of its own and leaves every table alone.
thread_local bool t_table_gone = false;
// The table while it exists: one plain thread-local read on the way in
// (the holder itself is reached through its guard, a second look-up).
thread_local HandleTable* t_table = nullptr;
std::atomic<std::uint64_t> g_next_table_id{1};

struct TableHolder {
  HandleTable table;
  std::uint64_t id = g_next_table_id.fetch_add(1, std::memory_order_relaxed);
  TableHolder() { t_table = &table; }
  ~TableHolder() {
    t_table = nullptr;
    t_table_gone = true;
  }
};

TableHolder& Holder() {
  thread_local TableHolder holder;
  return holder;
}

HandleTable& Table() {
  if (HandleTable* table = t_table) return *table;
  return Holder().table;
}

// This thread's table when it is the one with `id`, else null.
HandleTable* TableWithId(std::uint64_t id) {
  if (t_table_gone) return nullptr;
  TableHolder& holder = Holder();
  return holder.id == id ? &holder.table : nullptr;
}

// Each call looks the thread's table up once and passes it on: reaching a
// thread-local object from a shared library is a call of its own.
ContextEntry* FindContext(HandleTable& table, HDC context) {
  return table.contexts.Find(static_cast<std::uint32_t>(context));
}
BitmapEntry* FindBitmap(HandleTable& table, HBITMAP bitmap) {
  return table.bitmaps.Find(static_cast<std::uint32_t>(bitmap));
}

// A bitmap a context held is selected into none any more (the stock bitmap,
// which every new context holds, is never marked and is not looked up).
void Deselect(HandleTable& table, HBITMAP held) {
  if (held == table.stock_mono) return;
  if (BitmapEntry* entry = FindBitmap(table, held); entry && !entry->stock) entry->selected_into = kNoDC;
}

// The raster operations BitBlt knows, by their codes.
std::optional<RasterOp> RopFor(std::uint32_t rop) {
  switch (rop) {
    case SRCCOPY: return RasterOp::Copy;
    case SRCAND: return RasterOp::And;
    case SRCERASE: return RasterOp::Erase;
    case SRCPAINT: return RasterOp::Paint;
    default: return std::nullopt;
  }
}

}  // namespace

HDC CreateCompatibleDC(HDC reference) {
  HandleTable& table = Table();
  if (reference != kNoDC && !FindContext(table, reference)) return kNoDC;
  ContextEntry entry;
  entry.selected = table.stock_bitmap;
  entry.selected_handle = table.stock_mono;
  ++table.created_objects;
  return HDC{table.contexts.Add(std::move(entry))};
}

namespace {
thread_local bool last_failure_was_memory = false;

// Notes why an operation failed; false, for the operation to return. Every
// failure notes its reason (successes leave the note alone: it tells of the
// last failure).
bool Failed(bool for_memory) noexcept {
  last_failure_was_memory = for_memory;
  return false;
}
}  // namespace

bool LastFailureWasMemory() noexcept { return last_failure_was_memory; }

void RaiseRasterFailure() {
  Raise(last_failure_was_memory ? ErrorCode::OutOfMemory : ErrorCode::RasterFailure);
}

HBITMAP CreateCompatibleBitmap(HDC context, int width, int height) {
  HandleTable& table = Table();
  ContextEntry* entry = FindContext(table, context);
  if (!entry || width <= 0 || height <= 0) {
    Failed(false);
    return kNoBitmap;
  }
  const std::int64_t pixels = std::int64_t{width} * height;
  if (pixels > kMaxSurfacePixels) {
    Failed(false);
    return kNoBitmap;
  }
  BitmapEntry bitmap;
  try {
    // One value: no pixel storage yet.
    if (!table.spare_bitmaps.empty()) {
      table.spare_bitmaps.back()->Reset(entry->selected->format(), width, height, kBlack);
      bitmap.bitmap = std::move(table.spare_bitmaps.back());
      table.spare_bitmaps.pop_back();
    } else {
      bitmap.bitmap = std::make_unique<Bitmap>(entry->selected->format(), width, height, kBlack);
    }
  } catch (const std::bad_alloc&) {
    Failed(true);
    return kNoBitmap;
  } catch (const Error& error) {
    Failed(error.Is(ErrorCode::OutOfMemory));
    return kNoBitmap;
  } catch (...) {
    Failed(false);
    return kNoBitmap;
  }
  ++table.created_objects;
  return HBITMAP{table.bitmaps.Add(std::move(bitmap))};
}

HBITMAP SelectObject(HDC context, HBITMAP bitmap) {
  HandleTable& table = Table();
  ContextEntry* entry = FindContext(table, context);
  BitmapEntry* chosen = FindBitmap(table, bitmap);
  if (!entry || !chosen || entry->surface_owned) return kNoBitmap;
  if (!chosen->stock && chosen->selected_into != kNoDC && chosen->selected_into != context) return kNoBitmap;
  const HBITMAP previous = entry->selected_handle;
  Deselect(table, previous);
  if (!chosen->stock) chosen->selected_into = context;
  entry->selected = chosen->bitmap.get();
  entry->selected_handle = bitmap;
  return previous;
}

Color SetBkColor(HDC context, Color color) {
  ContextEntry* entry = FindContext(Table(), context);
  if (!entry) return CLR_INVALID;
  return std::exchange(entry->back, color & kColorBits);
}

Color GetBkColor(HDC context) {
  ContextEntry* entry = FindContext(Table(), context);
  return entry ? entry->back : CLR_INVALID;
}

Color SetTextColor(HDC context, Color color) {
  ContextEntry* entry = FindContext(Table(), context);
  if (!entry) return CLR_INVALID;
  return std::exchange(entry->text, color & kColorBits);
}

Color GetTextColor(HDC context) {
  ContextEntry* entry = FindContext(Table(), context);
  return entry ? entry->text : CLR_INVALID;
}

namespace {

// A copy within one image reads the source as it was before the copy. Out
// of line: the snapshot's frame would otherwise be set up on every call.
[[gnu::noinline]] void CombineWithin(Bitmap& bitmap, int x, int y, int width, int height, int source_x, int source_y,
                                     RasterOp op, const FormatColors& colors) {
  Bitmap snapshot(bitmap.format(), width, height);
  snapshot.CopyRect(0, 0, width, height, bitmap, source_x, source_y);
  bitmap.Combine(x, y, width, height, snapshot, 0, 0, op, colors);
}

}  // namespace

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y,
            std::uint32_t rop) {
  HandleTable& table = Table();
  ContextEntry* dest_entry = FindContext(table, dest);
  ContextEntry* source_entry = FindContext(table, source);
  const std::optional<RasterOp> op = RopFor(rop);
  if (!dest_entry || !source_entry || !op) return Failed(false);
  Bitmap& dest_bitmap = *dest_entry->selected;
  const Bitmap& source_bitmap = *source_entry->selected;
  if (width <= 0 || height <= 0) return true;

  // Clip the rectangle to both bitmaps. A start before either bitmap's edge
  // moves both starts on (in 64 bits, so no sum can overflow); then every
  // start is at least 0, and a size less a start cannot overflow.
  if ((x | y | source_x | source_y) < 0) {
    const std::int64_t shift_x = std::max<std::int64_t>({0, -std::int64_t{x}, -std::int64_t{source_x}});
    const std::int64_t shift_y = std::max<std::int64_t>({0, -std::int64_t{y}, -std::int64_t{source_y}});
    if (shift_x >= width || shift_y >= height) return true;
    const std::int64_t far_x = std::int64_t{x} + shift_x;
    const std::int64_t far_source_x = std::int64_t{source_x} + shift_x;
    const std::int64_t far_y = std::int64_t{y} + shift_y;
    const std::int64_t far_source_y = std::int64_t{source_y} + shift_y;
    if (far_x > INT32_MAX || far_source_x > INT32_MAX || far_y > INT32_MAX || far_source_y > INT32_MAX) return true;
    x = static_cast<int>(far_x);
    source_x = static_cast<int>(far_source_x);
    y = static_cast<int>(far_y);
    source_y = static_cast<int>(far_source_y);
    width = static_cast<int>(width - shift_x);
    height = static_cast<int>(height - shift_y);
  }
  width = std::min({width, dest_bitmap.width() - x, source_bitmap.width() - source_x});
  height = std::min({height, dest_bitmap.height() - y, source_bitmap.height() - source_y});
  if (width <= 0 || height <= 0) return true;

  const FormatColors colors{source_entry->back, dest_entry->back, dest_entry->text};
  try {
    if (&dest_bitmap == &source_bitmap) {
      CombineWithin(dest_bitmap, x, y, width, height, source_x, source_y, *op, colors);
    } else {
      dest_bitmap.Combine(x, y, width, height, source_bitmap, source_x, source_y, *op, colors);
    }
  } catch (const Error& error) {
    // Storage for the destination (or a snapshot) could not be had; the
    // destination is as it was.
    return Failed(error.Is(ErrorCode::OutOfMemory));
  } catch (const std::bad_alloc&) {
    return Failed(true);
  }
  return true;
}

bool DeleteObject(HBITMAP bitmap) {
  HandleTable& table = Table();
  BitmapEntry* entry = FindBitmap(table, bitmap);
  if (!entry || entry->stock || entry->selected_into != kNoDC) return false;
  if (table.spare_bitmaps.size() < kSpareBitmaps) {
    // Its pixels, and any picture it showed, go now; the object waits.
    entry->bitmap->Fill(kBlack);
    table.spare_bitmaps.push_back(std::move(entry->bitmap));
  }
  table.bitmaps.Free(*entry);
  --table.created_objects;
  return true;
}

bool DeleteDC(HDC context) {
  HandleTable& table = Table();
  ContextEntry* entry = FindContext(table, context);
  if (!entry || entry->surface_owned) return false;
  // A bitmap still selected stays alive and becomes deletable, as under GDI.
  Deselect(table, entry->selected_handle);
  table.contexts.Free(*entry);
  --table.created_objects;
  return true;
}

std::size_t LiveObjectCount() { return Table().created_objects; }
std::size_t LiveSurfaceContextCount() { return Table().surface_contexts; }

Bitmap* SelectedBitmap(HDC context) {
  ContextEntry* entry = FindContext(Table(), context);
  return entry ? entry->selected : nullptr;
}

SurfaceContext::SurfaceContext(Bitmap& image, Color back, Color text) {
  ContextEntry entry;
  entry.surface_owned = true;
  entry.selected = &image;
  entry.back = back & kColorBits;
  entry.text = text & kColorBits;
  HandleTable& table = Table();
  handle_ = HDC{table.contexts.Add(std::move(entry))};
  table_id_ = Holder().id;
  ++table.surface_contexts;
}

SurfaceContext::~SurfaceContext() {
  // A handle of another thread's table would name an unrelated context here.
  HandleTable* table = TableWithId(table_id_);
  if (table && table->contexts.Remove(static_cast<std::uint32_t>(handle_))) --table->surface_contexts;
}

void SurfaceContext::Rebind(Bitmap& image) {
  if (ContextEntry* entry = FindContext(Table(), handle_)) entry->selected = &image;
}

}  // namespace velmora::gdi
