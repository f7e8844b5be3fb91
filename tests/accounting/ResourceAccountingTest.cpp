// Resource accounting of the control: after every load, every frame step and
// every way a load can fail, no frame or TMP file is left in the component's
// folder or the temporary folder, the raster handle table is back to zero and
// no file descriptor is left open.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "control/Children.h"
#include "control/Kestrix.h"
#include "frames/Module1.h"
#include "platform/Error.h"
#include "platform/EventLoop.h"
#include "platform/gif/PictureLoader.h"
#include "platform/gdi/SurfaceArray.h"
#include "tests/accounting/AccountingSupport.h"

namespace velmora::test {
namespace {

// Feeds intact, damaged and unloadable GIF files to the control, the frame loader and the picture
// loader, and calls ExpectNothingLeft after the steps of each test. ThreeFrames builds the sample
// most tests share: 4 x 3 images at offsets 0, 1 and 2 on an 8 x 6 screen, with delays 2 to 4 and
// disposals 1 to 3. LoadCases pairs file contents with the frame count and error they must give,
// and EveryLoad takes each pair through a control's whole life. Controls on one thread share its
// EventLoop, so its armed timers show whether a destroyed control let go of it.
GifBuilder ThreeFrames() {
  GifBuilder gif(8, 6);
  gif.GlobalPalette(FourColors()).Netscape(0);
  for (int i = 0; i < 3; ++i) {
    gif.Gce({.delay_cs = 2 + i, .disposal = i + 1, .transparent = 0})
        .Image({.left = i, .top = i, .width = 4, .height = 3, .indices = Ramp(4, 3, 4)});
  }
  return gif.Trailer();
}

// Zero frames with error number 0 is a valid expectation: the control refuses the file without
// raising anything.
struct LoadCase {
  const char* name;
  Bytes bytes;
  std::int32_t frames;           // the frame count the load gives
  std::int32_t error_number = 0;  // what LoadFile raises, 0 = nothing
};

// Damage does not always cost frames. Losing the last two bytes, or having a middle frame that
// cannot be decoded, still gives 3, while a wrong first signature byte gives 0 without an error.
// Only the 16385 x 4096 screen, 67,112,960 pixels, is expected to raise.
std::vector<LoadCase> LoadCases() {
  const Bytes garbage_lzw = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return {
      {"ThreeFrameAnimation", ThreeFrames().Bytes(), 3},
      {"StillImage", GifBuilder(5, 5).GlobalPalette(FourColors()).Image({.width = 5, .height = 5, .indices = Fill(25, 2)}).Trailer().Bytes(), 1},
      {"FirstExtensionRightAfterTheHeader",
       GifBuilder(4, 4).GlobalPalette(FourColors())
           .Gce({.delay_cs = 5}).Image({.width = 4, .height = 4, .indices = Fill(16, 1)})
           .Gce({.delay_cs = 5, .disposal = 2}).Image({.width = 2, .height = 2, .indices = Fill(4, 3)})
           .Trailer().Bytes(),
       2},
      {"CutOffBeforeTheLastTerminator", ThreeFrames().DropLast(2).Bytes(), 3},
      {"UndecodableMiddleFrame",
       GifBuilder(4, 4).GlobalPalette(FourColors()).Netscape(0)
           .Gce({.delay_cs = 1}).Image({.width = 4, .height = 4, .indices = Fill(16, 1)})
           .Gce({.delay_cs = 1}).Image({.width = 4, .height = 4, .raw_data = garbage_lzw})
           .Gce({.delay_cs = 1}).Image({.width = 4, .height = 4, .indices = Fill(16, 2)})
           .Trailer().Bytes(),
       3},
      {"ExtensionWithoutImage", GifBuilder(4, 4).GlobalPalette(FourColors()).Netscape(0).Gce({.delay_cs = 3}).Trailer().Bytes(), 0},
      {"LowerCaseSignature", [] { Bytes b = ThreeFrames().Bytes(); b[0] = 'g'; return b; }(), 0},
      {"HeaderOnly", GifBuilder(4, 4).GlobalPalette(FourColors()).Bytes(), 0},
      {"EmptyFile", Bytes{}, 0},
      {"ScreenBeyondTheSurfaceLimit",
       GifBuilder(16385, 4096).GlobalPalette(FourColors()).Gce({}).Image({.width = 1, .height = 1, .indices = Fill(1, 1)}).Trailer().Bytes(),
       0, static_cast<std::int32_t>(ErrorCode::OutOfMemory)},  // a failed load leaves no frame
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in LoadCase's namespace.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const LoadCase& test, std::ostream* out) { *out << test.name; }

// LoadFile's error number, 0 when it raised none.
std::int32_t LoadRaising(Kestrix& control, const std::string& path, bool do_not_start) {
  try {
    control.LoadFile(path, do_not_start);
    return 0;
  } catch (const Error& error) {
    // Only Error is turned into a number; another exception type escapes and fails the test.
    return error.number();
  }
}

class EveryLoad : public AccountingTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(EveryLoad, LeavesNothingAfterTheLoadEveryStepTheCommandsAndTheControl) {
  const LoadCase& test = GetParam();
  const std::string path = Write("input.gif", test.bytes);
  EventLoop& loop = EventLoop::ForThisThread();
  {
    // The control lives in an inner scope so that its destructor has run before the last two
    // checks, while the loop is still there to be asked.
    Kestrix control;
    EXPECT_EQ(LoadRaising(control, path, false), test.error_number);
    EXPECT_EQ(control.FrameCount(), test.frames);
    ExpectNothingLeft("the load");

    // Allows one tick more than there are frames, four for the three-frame file, so that a looping
    // animation can pass its last frame. Files that start no timer skip the loop.
    for (std::int32_t tick = 1; tick <= test.frames + 1 && control.TimerStatus(); ++tick) {
      ASSERT_TRUE(loop.AdvanceToNextTick());
      ExpectNothingLeft("tick " + std::to_string(tick));
    }
    // Cases that raise are left out because the LoadFile below is not wrapped and would throw
    // again. Files that load zero frames do take part, so the commands also run on an empty
    // control.
    if (test.error_number == 0) {
      control.NextFrame();
      ExpectNothingLeft("NextFrame");
      control.RestartAnimate();
      control.StopAnimate(true, true);
      ExpectNothingLeft("StopAnimate at once");
      // Loads over the frames already held, this time without starting. The count must match the
      // first load, not add to it.
      control.LoadFile(path, true);
      EXPECT_EQ(control.FrameCount(), test.frames);
      ExpectNothingLeft("the second load");
    }
    // An empty name unloads: the count drops to 0 and nothing may be raised, even after a load
    // that failed.
    control.LoadFile("", false);
    EXPECT_EQ(control.FrameCount(), 0);
    ExpectNothingLeft("loading nothing");
    // Loaded once more and started, so that an animated file's control is destroyed in the middle
    // of playback.
    EXPECT_EQ(LoadRaising(control, path, false), test.error_number);
    ExpectNothingLeft("a load left running");
  }
  EXPECT_EQ(loop.armed_timers(), 0u) << "the control's timer outlived it";
  ExpectNothingLeft("the control went");
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, EveryLoad, ::testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountingTest, NamesThatNameNoLoadableFileLeaveNothing) {
  const std::string folder = files_.str();
  // The same bytes load as three frames under an ordinary name, so here it is the name that gets
  // the file refused.
  const std::string hidden = Write(".hidden.gif", ThreeFrames().Bytes());
  const std::string fifo = (files_ / "fifo.gif").string();
  // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opened it
  // like a plain file would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string names[] = {"", "   ", (files_ / "missing.gif").string(), folder, hidden, fifo,
                               hidden + "/below-a-file.gif"};
  // One control takes all the names in turn, so each refusal must also leave it fit for the next
  // load.
  Kestrix control;
  for (const std::string& name : names) {
    control.LoadFile(name, false);
    EXPECT_EQ(control.FrameCount(), 0) << '"' << name << '"';
    EXPECT_FALSE(control.TimerStatus()) << '"' << name << '"';
    ExpectNothingLeft("loading \"" + name + "\"");
  }
}

TEST_F(AccountingTest, FrameFolderThatTakesNoFileFallsBackAndLeavesNothingInEither) {
  const std::string path = Write("input.gif", ThreeFrames().Bytes());
  const std::string missing = (files_ / "no-such-folder").string();
  const std::string not_a_folder = Write("plain-file", Bytes{1, 2, 3});
  struct Folders {
    const char* what;
    std::string component;
    std::string fallback;
    std::int32_t frames;
  };
  // A frame count of -1 marks the case in which the load must throw.
  const Folders cases[] = {
      {"missing component folder", missing, temp_.str(), 3},
      {"component folder is a file", not_a_folder, temp_.str(), 3},
      // No frame can be kept: the load fails, and no slot stays.
      {"neither folder takes a file", missing, not_a_folder, -1},
  };
  for (const Folders& folders : cases) {
    SurfaceSettings slot_template;
    slot_template.width = 129;
    slot_template.height = 105;
    slot_template.visible = false;
    slot_template.auto_size = true;
    SurfaceArray slots(slot_template);
    Module1::State state;
    // The length is given because the literal begins with a zero byte; built from the pointer
    // alone, the string would be empty.
    state.FrameSeparator = std::string("\x00\x21\xF9", 3);
    state.GifTrailer = ";";
    // Both callables capture the current case by reference, so they must not be used after this
    // iteration.
    const Module1::FrameFolders frame_folders{[&] { return folders.component; }, [&] { return folders.fallback; }};
    if (folders.frames < 0) {
      EXPECT_THROW(Module1::LoadGifFrames(path, slots, state, frame_folders), Error) << folders.what;
      // One slot is there apart from the frames: a failed load must come back to that 1, and a
      // load of three frames ends with 4.
      EXPECT_EQ(slots.Count(), 1) << folders.what;
    } else {
      EXPECT_EQ(Module1::LoadGifFrames(path, slots, state, frame_folders), folders.frames) << folders.what;
      EXPECT_EQ(slots.Count(), folders.frames + 1) << folders.what;
    }
    ExpectNothingLeft(folders.what);
  }
}

TEST_F(AccountingTest, PictureLoaderFailuresCloseWhatTheyOpened) {
  const std::string fifo = (files_ / "fifo.gif").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Unlike the control, which answers a missing file with zero frames, LoadPicture must throw for
  // each of these. The last one claims 65535 x 65535 pixels, 4,294,836,225 in all, with two bytes
  // of image data.
  const std::string bad_files[] = {
      (files_ / "missing.gif").string(),
      files_.str(),
      fifo,
      Write("empty.gif", Bytes{}),
      Write("not-a-gif.gif", Bytes{'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
      Write("header-only.gif", GifBuilder(4, 4).GlobalPalette(FourColors()).Trailer().Bytes()),
      Write("cut-in-descriptor.gif", ThreeFrames().TruncateTo(GifBuilder(8, 6).GlobalPalette(FourColors()).Size() + 22).Bytes()),
      Write("image-beyond-the-limit.gif", GifBuilder(4, 4).GlobalPalette(FourColors()).Gce({})
                                              .Image({.width = 65535, .height = 65535, .raw_data = Bytes{0x44, 0x01}})
                                              .Trailer().Bytes()),
  };
  for (const std::string& file : bad_files) {
    EXPECT_THROW(LoadPicture(file), Error) << file;
    ExpectNothingLeft("LoadPicture(" + file + ")");
  }
}

TEST_F(AccountingTest, ControlsSharingAThreadLeaveNothingWhateverOrderTheyLoadAndGoIn) {
  const std::string animation = Write("animation.gif", ThreeFrames().Bytes());
  const std::string still = Write("still.gif", GifBuilder(3, 3).GlobalPalette(FourColors()).Image({.width = 3, .height = 3, .indices = Fill(9, 3)}).Trailer().Bytes());
  EventLoop& loop = EventLoop::ForThisThread();
  // Held by pointer so that each control can be destroyed at a chosen moment, not at the end of
  // the scope.
  auto first = std::make_unique<Kestrix>();
  auto second = std::make_unique<Kestrix>();
  first->LoadFile(animation, false);
  second->LoadFile(still, false);
  // Replaces a still picture with an animation in the same control, so both controls now have a
  // timer running.
  second->LoadFile(animation, false);
  for (int tick = 0; tick < 10; ++tick) ASSERT_TRUE(loop.AdvanceToNextTick());
  ExpectNothingLeft("two controls played");
  first.reset();  // while its timer runs
  ExpectNothingLeft("the first control went");
  // Exactly one timer must remain: the first control's is gone and the second's was not taken with
  // it.
  EXPECT_EQ(loop.armed_timers(), 1u);
  second.reset();
  EXPECT_EQ(loop.armed_timers(), 0u);
}

}  // namespace
}  // namespace velmora::test
