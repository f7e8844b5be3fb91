// The load path driven the way a host drives it, shared by the fuzz target
// and by the regression test that replays every input fuzzing kept: a GIF file
// is loaded into a new control and played through one full cycle of frame
// steps on the manual clock, then reloaded and stepped by the playback
// commands. Also a snapshot of what a load could leave behind (frame files,
// raster objects, open file descriptors), to compare before and after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace velmora::fuzzing {

struct ResourceSnapshot {
  // Full paths of frame files and temporary names ("p*.GIF", "p*.TMP") in the
  // component's folder and in the user's temporary folder.
  std::set<std::string> frame_files;
  std::size_t raster_objects = 0;  // gdi::LiveObjectCount()
  std::size_t open_fds = 0;        // entries of /proc/self/fd
};

ResourceSnapshot TakeSnapshot();

// What is there now that was not at `before`, as one line of text; empty
// when nothing was left behind. A frame file that appeared is looked for once
// more after a moment, so that the frame file of another process loading in
// the same folder (another test program, a second fuzzer) is not taken for
// one of ours: that one is gone by then, a leftover of ours never is.
std::string LeftBehind(const ResourceSnapshot& before);

struct CycleOutcome {
  std::int32_t frames = 0;          // frame count after the first load
  std::int32_t logical_width = 0;   // logical screen of that load
  std::int32_t logical_height = 0;
  std::int32_t load_error = 0;      // error number LoadFile raised, 0 = none
  std::int32_t ticks = 0;           // frame steps run by the timer
  std::int32_t command_errors = 0;  // playback commands that raised an error
  std::int32_t reload_frames = -1;  // frame count after loading the file again; -1 = not reloaded
  // A broken rule of the control (wrong slot count, a frame number out of
  // range, a tick that stopped the animation, an exception that is not
  // velmora::Error...); empty when every rule held.
  std::string fault;
};

// Loads `path` into a new control and plays it; never throws. The thread's
// event loop must be on the manual clock, with no other timer armed.
CycleOutcome LoadAndCycle(const std::string& path);

}  // namespace velmora::fuzzing
