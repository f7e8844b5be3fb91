// The frame splitter and its helpers: a GIF file is cut into single-frame GIF
// files, each decoded by the picture loader into one frame slot, with the
// frame's delay (Tag, ms as decimal text), disposal (DrawStyle) and position
// (Left, Top) kept on the slot.
//
// The state that the splitter shares with its control (frame count, logical
// screen size, markers, frame folder) is one set per control, so controls on
// one thread never disturb each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gdi/SurfaceArray.h"

namespace velmora::Module1 {

// Highest frame count: slot numbers are 16-bit signed.
inline constexpr std::int32_t kMaxFrames = 32767;

// How much of a GIF file the splitter reads at a time. The window it reads
// through holds the header block and the frame being cut, and one read
// beyond: about one frame's worth, whatever the file's size.
inline constexpr std::size_t kInputReadBytes = std::size_t{64} << 10;
// Sets how much is read at a time (tests cut files at every byte this way);
// returns the setting it replaces. Not for use while a load runs.
std::size_t SetInputReadBytes(std::size_t bytes) noexcept;

struct State {
  std::int32_t TotalFrames = 0;  // frame slots filled by the last load
  std::int32_t GifWidth = 0;     // logical screen of the last file whose signature passed
  std::int32_t GifHeight = 0;
  std::string FrameSeparator;    // 00 21 F9, set when the control initialises
  std::string GifTrailer;        // 3B
  std::string TempDir;           // folder of the frame file, with its "/"
};

// Loads the frames of a GIF file into Slots(1 .. n) and returns n. A step
// that fails on the file's data is skipped (a piece that does not decode, a
// missing or unreadable file: 0). A failure of the platform itself (memory,
// descriptors, the frame file's folder or disk) ends the load: the slots of
// this load are removed, TotalFrames is 0, no frame file is left, and the
// platform's error is thrown.
std::int32_t LoadGifFrames(const std::string& FileName, SurfaceArray& Slots, State& state);

// Where the frame file goes: the component's folder first; when that folder
// fails (the file cannot be made there, or a write to it fails), the fallback
// folder, once.
struct FrameFolders {
  std::function<std::string()> component;
  std::function<std::string()> fallback;
};
// The folder of the component file, then the user's private folder
// (files::PrivateTempFolder), where no other user can plant names.
FrameFolders DefaultFrameFolders();

// LoadGifFrames with the frame folders given (tests point them anywhere).
std::int32_t LoadGifFrames(const std::string& FileName, SurfaceArray& Slots, State& state,
                           const FrameFolders& folders);

// Makes Folder end in "/" (after dropping trailing spaces), unless it already
// ends in "/" once trailing spaces are dropped, in which case it stays as is.
void AddBackslash(std::string& Folder);

// A fresh unique file name "<Folder><Prefix...><hex>.<Extension>" whose
// file does not exist; an empty Folder becomes the current folder (in the
// caller's variable). Throws the platform error when no name can be made.
std::string MakeTempFileName(std::string& Folder, const std::string& Prefix,
                             const std::string& Extension);

}  // namespace velmora::Module1
