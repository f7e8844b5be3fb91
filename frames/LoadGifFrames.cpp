// The frame splitter: one read of the GIF file, one structural walk, and for
// every piece one single-frame GIF written over the start of the same frame
// file and decoded through its descriptor into the next frame slot.
//
// Two kinds of failure are told apart. Bad data (a piece that does not
// decode, a field a slot refuses) skips that step and the load goes on. A
// failure of the platform itself (memory, descriptors, the disk, the frame
// file) ends the load: its slots are removed and the error reaches the caller.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frames/GifStructure.h"
#include "frames/Module1.h"
#include "platform/Error.h"
#include "platform/os/Files.h"
#include "platform/gif/GifBlocks.h"
#include "platform/os/FileWindow.h"
#include "platform/gif/PictureLoader.h"

namespace velmora::Module1 {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Bytes written as they stand (Bytes of them need an address).
constexpr std::uint8_t kTrailerByte = gif::kTrailer;
constexpr std::uint8_t kBlockTerminator = gif::kBlockTerminator;
// How much of the GIF file is read at a time (kInputReadBytes unless a test
// set another): the file is read as the walk reaches it and what the walk has
// left behind is dropped, so no file is held whole.
std::atomic<std::size_t> g_read_step{kInputReadBytes};
// Names taken by someone else between naming and creating, before a folder is
// given up.
constexpr int kNameAttempts = 8;

// The platform's own failures, which end the load; every other number is
// the data's (a picture that does not decode, a value a slot refuses).
bool IsPlatformFailure(const Error& error) noexcept {
  switch (static_cast<ErrorCode>(error.number())) {
    case ErrorCode::OutOfMemory:
    case ErrorCode::DeviceIO:
    case ErrorCode::DiskFull:
    case ErrorCode::TooManyFiles:
    case ErrorCode::PermissionDenied:
    case ErrorCode::FileAccess:
    case ErrorCode::FileNotFound:
    case ErrorCode::PathNotFound: return true;
    default: return false;
  }
}

// Runs one step of the load; a step that fails on bad data is skipped, a
// failure of the platform is passed on (running out of memory as the
// platform's OutOfMemory).
template <typename Step>
bool Attempt(Step&& step) {
  try {
    step();
    return true;
  } catch (const Error& error) {
    if (IsPlatformFailure(error)) throw;
    return false;
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode::OutOfMemory);
  } catch (const std::exception&) {
    return false;
  }
}

// Runs a step whose every failure is skipped, as the load did before there
// were frames to lose.
template <typename Step>
bool Skip(Step&& step) noexcept {
  try {
    step();
    return true;
  } catch (...) {
    return false;
  }
}

// A new frame file in `folder`: one that never has a name there, where the
// file system can make such files; else a fresh name, created exclusively
// and unlinked at once, a name taken in between giving way to another one.
// Throws the platform's error when the folder will not take the file.
files::ExclusiveFile CreateFrameFileIn(std::string& folder) {
  if (folder.empty()) folder = files::CurrentFolder();  // as MakeTempFileName does
  if (auto unnamed = files::ExclusiveFile::CreateUnnamedIn(folder)) return std::move(*unnamed);
  for (int attempt = 0;; ++attempt) {
    std::string name = MakeTempFileName(folder, "p", "GIF");
    try {
      return files::ExclusiveFile::CreateUnlinked(name);
    } catch (const Error&) {
      // Anything but a clash with a name that now exists means that this
      // folder will not take the file.
      if (!files::PathExists(name) || attempt + 1 >= kNameAttempts) throw;
    }
  }
}

// The frame file of one load: made in the component folder, or, when that
// folder fails (the file cannot be made there or a write to it fails), in the
// fallback folder, once. It has no name in the folder (or only for the
// moment of its creation), so the descriptor is all there is of it, and
// closing it removes it: no way out of the process leaves it behind.
class FrameFile {
 public:
  FrameFile(State& state, const FrameFolders& folders) : state_(state), folders_(folders) {}
  FrameFile(const FrameFile&) = delete;
  FrameFile& operator=(const FrameFile&) = delete;

  void Open() {
    try {
      file_.emplace(CreateFrameFileIn(state_.TempDir));
    } catch (const Error& error) {
      MoveToFallback(error);
    } catch (const std::bad_alloc&) {
      MoveToFallback(Error(ErrorCode::OutOfMemory));
    }
  }

  void WriteAtStart(std::span<const Bytes> parts) {
    const Bytes gathered = Gathered(parts);
    const std::span<const Bytes> written = gathered.empty() ? parts : std::span<const Bytes>(&gathered, 1);
    try {
      file_->WriteAtStart(written);
    } catch (const Error& error) {
      MoveToFallback(error);
      file_->WriteAtStart(written);
    }
  }

  int descriptor() const noexcept { return file_->descriptor(); }
  const std::string& path() const noexcept { return file_->path(); }

 private:
  // The one move to the fallback folder; `failure` is passed on when there is
  // no other folder to go to.
  void MoveToFallback(const Error& failure) {
    if (moved_ || !folders_.fallback) throw failure;
    moved_ = true;
    std::string fallback = folders_.fallback();
    if (fallback.empty()) throw failure;
    AddBackslash(fallback);
    if (fallback == state_.TempDir) throw failure;
    file_.reset();
    file_.emplace(CreateFrameFileIn(fallback));
    state_.TempDir = std::move(fallback);
  }

  // The parts of a small frame copied one after another into a buffer kept
  // for the next frame, so that the frame goes by a plain write: the kernel's
  // gathered write costs more than the copy. Empty for a larger frame, or
  // when the buffer cannot grow (the parts are then written as they are).
  Bytes Gathered(std::span<const Bytes> parts) noexcept {
    std::size_t total = 0;
    for (const Bytes part : parts) total += part.size();
    if (parts.size() < 2 || total > kGatherBytes) return {};
    try {
      gathered_.reserve(total);
    } catch (const std::bad_alloc&) {
      return {};
    }
    gathered_.clear();
    for (const Bytes part : parts) gathered_.insert(gathered_.end(), part.begin(), part.end());
    return gathered_;
  }

  // Up to this much a frame is gathered: beyond it the copy costs about what
  // the plain write saves (a few hundred nanoseconds), and the buffer stays
  // small.
  static constexpr std::size_t kGatherBytes = std::size_t{8} << 10;

  State& state_;
  const FrameFolders& folders_;
  std::optional<files::ExclusiveFile> file_;
  std::vector<std::uint8_t> gathered_;
  bool moved_ = false;
};

// The delay text of a frame: delay in ms, 0 raised to 1, capped at 65535.
std::string DelayTag(std::int64_t delay_ms) {
  if (delay_ms == 0) delay_ms = 1;
  if (delay_ms > 65535) delay_ms = 65535;
  return std::to_string(delay_ms);
}

class Splitter {
 public:
  // `input` holds the start of the file; the splitter reads on as its walk
  // needs, and drops what the walk has left behind.
  Splitter(files::FileWindow& input, std::size_t read_step, SurfaceArray& slots, State& state, FrameFile& frame_file)
      : input_(input),
        read_step_(read_step),
        data_(input.bytes()),
        slots_(slots),
        state_(state),
        frame_file_(frame_file),
        walker_(data_) {
    trailer_ = state.GifTrailer.empty()
                   ? Bytes(&kTrailerByte, 1)
                   : Bytes(reinterpret_cast<const std::uint8_t*>(state.GifTrailer.data()), state.GifTrailer.size());
  }

  void Run() {
    frames::GifPiece piece;
    while (NextPiece(piece)) {
      if (piece.lead) {
        LoadLeadPiece(piece);
        continue;
      }
      if (state_.TotalFrames >= kMaxFrames) return;  // slot numbers are 16-bit
      if (!LoadFramePiece(piece)) return;
    }
  }

 private:
  // The next piece. A piece that runs into the end of what has been read
  // may go on in the rest of the file: the file is read further and the
  // piece walked again (a cut the walk found before that end is one the
  // whole file has too: it depends on no byte after it). The walk only goes
  // forward and every frame file repeats only the header block, so before
  // reading on the window keeps just the header block and this piece: the
  // pieces before it are loaded and read no more. The window so holds the
  // header block and, at most, the piece being walked and one read beyond.
  // The lead piece is walked from the start of the file, so it is kept where
  // it is until it has been walked whole.
  //
  // A read doubles what the piece has so far, so a piece of any length takes
  // a few reads. While the piece is shorter than the one before, the read
  // goes instead to a read step past that one's length: frames of one file
  // are mostly of about one length, so a frame then takes about one read,
  // and little of the next piece is read with it (to be moved down when the
  // next piece is walked).
  bool NextPiece(frames::GifPiece& piece) {
    for (;;) {
      if (!walker_.Next(piece)) return false;
      if (!piece.last || input_.complete()) {
        walked_ = true;
        last_length_ = piece.end - piece.begin;
        return true;
      }
      std::size_t begin = piece.begin;
      if (walked_) {
        input_.Drop(walker_.header_length(), begin);
        begin = walker_.header_length();
      }
      const std::size_t held = input_.bytes().size();
      const std::size_t so_far = held - begin;
      const std::size_t step =
          last_length_ > so_far ? last_length_ - so_far + read_step_ : std::max(read_step_, so_far);
      input_.ReadTo(held + step);
      data_ = input_.bytes();
      walker_ = walked_ ? frames::GifWalker(data_, begin) : frames::GifWalker(data_);
    }
  }

  // Slot n, created as a hidden copy of the template and made visible; null
  // when it cannot be made.
  PictureSurface* CreateSlot(std::int32_t n) {
    Attempt([&] { slots_.Load(n); });
    if (!slots_.IsLoaded(n)) return nullptr;
    PictureSurface* slot = nullptr;
    Attempt([&] { slot = &slots_(n); });
    if (slot) slot->Visible(true);
    return slot;
  }

  void RemoveSlot(std::int32_t n) {
    Attempt([&] { slots_.Unload(n); });
  }

  // Writes the piece as a single-frame GIF over the start of the frame file
  // and decodes it into the slot. A write that fails ends the load (after
  // the one move to the fallback folder): the frame could not be kept.
  void DecodeInto(PictureSurface& slot, const frames::GifPiece& piece) {
    const std::size_t length = WriteFrame(piece);
    PictureRef picture;
    if (!Attempt([&] { picture = LoadPicture(frame_file_.descriptor(), frame_file_.path(), length); })) return;
    Attempt([&] { slot.Picture(std::move(picture)); });
  }

  // Returns the length of the single-frame GIF written.
  std::size_t WriteFrame(const frames::GifPiece& piece) {
    const Bytes header = data_.first(walker_.header_length());
    std::array<Bytes, 6> parts;
    std::size_t count = 0;
    parts[count++] = header;
    if (!piece.data_cut) {
      parts[count++] = data_.subspan(piece.begin, piece.end - piece.begin);
    } else {
      // The file ends inside image data: the last, incomplete sub-block gets
      // the length it really has and the data a terminator, so the decoder
      // sees exactly the bytes that are there - never the trailer byte or an
      // earlier frame's tail as image data - and keeps the rows they hold.
      parts[count++] = data_.subspan(piece.begin, piece.data_cut_at - piece.begin);
      if (piece.data_cut_at < piece.end) {
        cut_block_length_ = static_cast<std::uint8_t>(piece.end - piece.data_cut_at - 1);
        if (cut_block_length_ > 0) {
          parts[count++] = Bytes(&cut_block_length_, 1);
          parts[count++] = data_.subspan(piece.data_cut_at + 1, cut_block_length_);
        }
      }
      parts[count++] = Bytes(&kBlockTerminator, 1);
    }
    parts[count++] = trailer_;
    frame_file_.WriteAtStart(std::span<const Bytes>(parts.data(), count));
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length += parts[i].size();
    return length;
  }

  // The slot stands where the piece's picture begins: the top-left corner of
  // the area its images cover (the first image's position when they cover
  // none).
  static void PlaceAtImage(PictureSurface& slot, const frames::GifPiece& piece) {
    if (!piece.has_image) return;
    const bool has_area = piece.area_left < piece.area_right && piece.area_top < piece.area_bottom;
    const int left = has_area ? piece.area_left : piece.left;
    const int top = has_area ? piece.area_top : piece.top;
    Attempt([&] { slot.Left(slot.Left() + left); });
    Attempt([&] { slot.Top(slot.Top() + top); });
  }

  // What precedes the first graphic-control extension: a frame only when it
  // holds a decodable image (a first frame without its own extension).
  void LoadLeadPiece(const frames::GifPiece& piece) {
    if (!piece.has_image) return;  // nothing to decode: given up at once
    PictureSurface* slot = CreateSlot(1);
    if (!slot) return;
    Attempt([&] { slot->Tag("10"); });
    DecodeInto(*slot, piece);
    if (Handle(slot->Picture()) == 0) {
      RemoveSlot(1);
      return;
    }
    PlaceAtImage(*slot, piece);
    state_.TotalFrames = 1;
  }

  // False when the walk is over (the last piece was given up).
  bool LoadFramePiece(const frames::GifPiece& piece) {
    // An extension that governs no image (another one or the end of the data
    // follows first) makes no frame: of two before one image the later one
    // governs, and nothing would be shown for the earlier one's delay.
    if (!piece.has_image) return !piece.last;
    const std::int32_t n = state_.TotalFrames + 1;
    PictureSurface* slot = CreateSlot(n);
    if (!slot) return !piece.last;  // no slot, no frame: the count stays equal to the slots
    state_.TotalFrames = n;

    if (piece.has_gce) {
      // A disposal of 7 is refused by the slot and leaves the template's.
      if (piece.has_disposal) Attempt([&] { slot->DrawStyle(piece.disposal); });
    } else {
      Attempt([&] { slot->DrawStyle(0); });  // a plain image
    }
    if (piece.has_image) DecodeInto(*slot, piece);
    if (piece.last && Handle(slot->Picture()) == 0) {
      RemoveSlot(n);
      state_.TotalFrames = n - 1;
      return false;
    }
    if (piece.has_gce) {
      // A delay that lies outside the piece keeps the one of the frame before.
      if (piece.has_delay) delay_ms_ = std::int64_t{piece.delay_cs} * 10;
      Attempt([&] { slot->Tag(DelayTag(delay_ms_)); });
    } else {
      Attempt([&] { slot->Tag("10"); });
    }
    PlaceAtImage(*slot, piece);
    return !piece.last;
  }

  files::FileWindow& input_;
  std::size_t read_step_;
  // The window on the file: its header block, then the bytes from the
  // piece being walked on (the whole file's start until a piece is walked).
  std::span<const std::uint8_t> data_;
  bool walked_ = false;                 // a first piece has been walked
  std::size_t last_length_ = 0;         // of the last piece walked whole
  SurfaceArray& slots_;
  State& state_;
  FrameFile& frame_file_;
  frames::GifWalker walker_;
  Bytes trailer_;
  std::int64_t delay_ms_ = 0;
  std::uint8_t cut_block_length_ = 0;
};

// The file, opened and read as far as `first_bytes`; empty when it cannot be
// read (missing, not ours to read), as if it held nothing. The platform
// failing to read it (descriptors, memory, the device) is passed on.
std::optional<files::FileWindow> OpenInput(const std::string& FileName, std::size_t first_bytes) {
  try {
    return std::optional<files::FileWindow>(std::in_place, FileName, first_bytes);
  } catch (const Error& error) {
    if (error.Is(ErrorCode::FileNotFound) || error.Is(ErrorCode::PermissionDenied) ||
        error.Is(ErrorCode::FileAccess) || error.Is(ErrorCode::PathNotFound)) {
      return std::nullopt;
    }
    throw;
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode::OutOfMemory, FileName);
  }
}

// Removes the slots a failed load made, so no part of it can be played.
void RemoveFrameSlots(SurfaceArray& Slots, State& state) noexcept {
  std::int32_t count = 0;
  Skip([&] { count = Slots.Count(); });
  for (std::int32_t i = count - 1; i >= 1; --i) Skip([&] { Slots.Unload(i); });
  state.TotalFrames = 0;
}

std::int32_t Load(const std::string& FileName, SurfaceArray& Slots, State& state, const FrameFolders& folders) {
  state.TotalFrames = 0;
  bool found = false;
  Skip([&] { found = !FileName.empty() && files::IsNormalFile(FileName); });
  if (!found) return 0;

  Skip([&] {
    if (!folders.component) return;
    std::string folder = folders.component();
    AddBackslash(folder);
    state.TempDir = std::move(folder);
  });

  std::int32_t count = 0;
  Skip([&] { count = Slots.Count(); });
  for (std::int32_t i = 1; i < count; ++i) Skip([&] { Slots.Unload(i); });

  const std::size_t read_step = std::max<std::size_t>(g_read_step.load(std::memory_order_relaxed), 1);
  std::optional<files::FileWindow> input = OpenInput(FileName, std::max(read_step, gif::kScreenEnd));
  if (!input) return 0;
  const std::span<const std::uint8_t> data = input->bytes();
  const std::size_t header_length = frames::HeaderBlockLength(data);
  if (header_length < 3 || std::memcmp(data.data(), "GIF", 3) != 0) return 0;

  if (data.size() >= 8) state.GifWidth = data[6] | (data[7] << 8);
  if (data.size() >= 10) state.GifHeight = data[8] | (data[9] << 8);

  try {
    FrameFile frame_file(state, folders);
    frame_file.Open();
    Splitter splitter(*input, read_step, Slots, state, frame_file);
    splitter.Run();
  } catch (const Error&) {
    RemoveFrameSlots(Slots, state);
    throw;
  } catch (const std::bad_alloc&) {
    RemoveFrameSlots(Slots, state);
    Raise(ErrorCode::OutOfMemory, FileName);
  }
  return state.TotalFrames;
}

}  // namespace

std::size_t SetInputReadBytes(std::size_t bytes) noexcept {
  return g_read_step.exchange(bytes, std::memory_order_relaxed);
}

FrameFolders DefaultFrameFolders() { return FrameFolders{files::ComponentFolder, files::PrivateTempFolder}; }

std::int32_t LoadGifFrames(const std::string& FileName, SurfaceArray& Slots, State& state) {
  return LoadGifFrames(FileName, Slots, state, DefaultFrameFolders());
}

std::int32_t LoadGifFrames(const std::string& FileName, SurfaceArray& Slots, State& state,
                           const FrameFolders& folders) {
  try {
    return Load(FileName, Slots, state, folders);
  } catch (const Error&) {
    throw;
  } catch (const std::exception& other) {
    // Only the platform's own error type leaves the splitter.
    RemoveFrameSlots(Slots, state);
    Raise(ErrorCode::FileAccess, FileName + " (" + other.what() + ")");
  }
}

}  // namespace velmora::Module1
