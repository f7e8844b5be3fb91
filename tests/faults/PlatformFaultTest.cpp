// A failing platform made to happen: a full file system (a tiny tmpfs where we
// may mount one), failures of the file operations through the fault hook,
// few descriptors, little memory and a file-size limit in child processes,
// and a shared temporary folder full of planted names. Every load that
// cannot keep its frames fails with the error that names the cause, leaves
// its control stopped and empty and no frame file anywhere; the next load in
// the same process works.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "control/Children.h"
#include "control/Kestrix.h"
#include "frames/Module1.h"
#include "platform/Error.h"
#include "platform/os/Files.h"
#include "platform/gif/Picture.h"
#include "platform/gdi/SurfaceArray.h"
#include "tests/faults/FaultSupport.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using files::FileOperation;

// What a load ended with.
struct LoadResult {
  std::optional<Error> error;
  std::int32_t frames = 0;
};

class SplitterFaults : public ::testing::Test {
 protected:
  void SetUp() override { slots_.emplace(SlotTemplate()); }

  LoadResult Load(const std::string& path) {
    LoadResult result;
    try {
      result.frames = Module1::LoadGifFrames(path, *slots_, state_, folders_);
    } catch (const Error& error) {
      result.error = error;
    }
    return result;
  }

  // Every slot holds a decoded picture of the file's frame size.
  void ExpectEveryFrameShown(std::int32_t frames, int size) {
    ASSERT_EQ(state_.TotalFrames, frames);
    ASSERT_EQ(slots_->Count(), frames + 1);
    for (std::int32_t n = 1; n <= frames; ++n) {
      ASSERT_NE(Handle((*slots_)(n).Picture()), 0u) << "frame " << n << " is blank";
      EXPECT_EQ((*slots_)(n).Picture()->width(), size);
    }
  }

  void ExpectNothingLeft() {
    EXPECT_EQ(EverythingIn(component_.path()), std::vector<std::string>{});
    EXPECT_EQ(EverythingIn(fallback_.path()), std::vector<std::string>{});
  }

  TempFolder component_{"velmora-faults-component"};
  TempFolder fallback_{"velmora-faults-fallback"};
  TempFolder files_{"velmora-faults-files"};
  Module1::FrameFolders folders_ = FoldersAt(component_.path(), fallback_.path());
  std::optional<SurfaceArray> slots_;
  Module1::State state_ = InitializedState();
};

// A failure from the given occurrence on of an operation, in folders whose
// path starts with `where` (empty: everywhere).
struct InjectedCase {
  const char* name;
  FileOperation operation;
  int error_number;
  int from_occurrence;  // 1 = the first
  bool component_only;
  // The outcome: an error with this number and text, or (number 0) a load
  // that moved to the fallback folder and kept every frame.
  ErrorCode code;
  const char* text;
};

TEST_F(SplitterFaults, InjectedFailuresEndTheLoadWithTheirNameOrMoveItOnce) {
  constexpr int kFrames = 6;
  constexpr int kSize = 24;
  const std::string gif = files_.Write("anim.gif", NoisyAnimation(kFrames, kSize)).string();
  const InjectedCase cases[] = {
      {"full disk, both folders", FileOperation::Write, ENOSPC, 1, false, ErrorCode::DiskFull, "Disk full"},
      {"full disk from the 4th frame", FileOperation::Write, ENOSPC, 4, false, ErrorCode::DiskFull, "Disk full"},
      {"quota", FileOperation::Write, EDQUOT, 1, false, ErrorCode::DiskFull, "Disk full"},
      {"no memory for the write", FileOperation::Write, ENOMEM, 2, false, ErrorCode::OutOfMemory, "Out of memory"},
      {"no descriptor", FileOperation::Create, EMFILE, 1, false, ErrorCode::TooManyFiles, "Too many open files"},
      {"no descriptor in the system", FileOperation::Create, ENFILE, 1, false, ErrorCode::TooManyFiles,
       "Too many open files"},
      {"unwritable folders", FileOperation::Create, EACCES, 1, false, ErrorCode::PermissionDenied,
       "Permission denied"},
      {"read-only file system", FileOperation::Create, EROFS, 1, false, ErrorCode::PermissionDenied,
       "Permission denied"},
      {"failing device on reading back", FileOperation::Read, EIO, 3, false, ErrorCode::DeviceIO,
       "Device I/O error"},
      {"component folder full at once", FileOperation::Write, ENOSPC, 1, true, ErrorCode{0}, ""},
      {"component folder full from the 3rd frame", FileOperation::Write, ENOSPC, 3, true, ErrorCode{0}, ""},
      {"component folder refuses the file", FileOperation::Create, EACCES, 1, true, ErrorCode{0}, ""},
  };
  const std::string component = component_.str();
  for (const InjectedCase& c : cases) {
    SCOPED_TRACE(c.name);
    state_.TempDir.clear();
    ASSERT_EQ(Load(gif).frames, kFrames) << "the load before the fault";
    int seen = 0;
    LoadResult result;
    {
      ScopedFaultHook hook([&](FileOperation operation, std::string_view path) {
        if (operation != c.operation) return 0;
        if (c.component_only && !StartsWith(path, component)) return 0;
        return ++seen >= c.from_occurrence ? c.error_number : 0;
      });
      result = Load(gif);
    }
    ExpectNothingLeft();
    if (c.code == ErrorCode{0}) {
      ASSERT_FALSE(result.error.has_value()) << result.error->text();
      ExpectEveryFrameShown(kFrames, kSize);
      EXPECT_EQ(state_.TempDir, fallback_.str() + "/");
    } else {
      ASSERT_TRUE(result.error.has_value()) << "the load succeeded with " << result.frames << " frames";
      EXPECT_EQ(result.error->number(), static_cast<std::int32_t>(c.code)) << result.error->text();
      EXPECT_TRUE(StartsWith(result.error->text(), std::string(c.text) + ": ")) << result.error->text();
      EXPECT_NE(result.error->text().find(std::strerror(c.error_number)), std::string::npos) << result.error->text();
      EXPECT_EQ(state_.TotalFrames, 0);
      EXPECT_EQ(slots_->Count(), 1) << "slots of the failed load are left";
    }
    // The next load, without the fault, keeps every frame again.
    ASSERT_EQ(Load(gif).frames, kFrames);
    ExpectEveryFrameShown(kFrames, kSize);
    ExpectNothingLeft();
  }
}

TEST_F(SplitterFaults, BadDataIsStillSkippedWhilePlatformFaultsAreNot) {
  // An undecodable middle frame keeps its empty slot as before.
  const Bytes bad = GifBuilder(4, 4)
                        .GlobalPalette(DistinctPalette(4))
                        .Gce({}).Image({.width = 4, .height = 4, .indices = Fill(16, 1)})
                        .Gce({}).Image({.width = 4, .height = 4, .raw_data = Bytes{0xFF, 0xFF, 0xFF}})
                        .Gce({}).Image({.width = 4, .height = 4, .indices = Fill(16, 2)})
                        .Trailer()
                        .Bytes();
  const LoadResult result = Load(files_.Write("bad.gif", bad).string());
  ASSERT_FALSE(result.error.has_value());
  EXPECT_EQ(result.frames, 3);
  EXPECT_EQ(Handle((*slots_)(2).Picture()), 0u);
  // A missing or unreadable input is no platform failure either: 0 frames.
  EXPECT_EQ(Load((files_ / "missing.gif").string()).frames, 0);
  ExpectNothingLeft();
}

TEST_F(SplitterFaults, TheFrameFileNeverHasANameWhileTheLoadRuns) {
  // Looked at while every frame is written and read back: a kill at any of
  // these moments leaves nothing in either folder.
  const std::string gif = files_.Write("anim.gif", NoisyAnimation(5, 16)).string();
  int looks = 0;
  {
    ScopedFaultHook hook([&](FileOperation operation, std::string_view) {
      if (operation == FileOperation::Write || operation == FileOperation::Read) {
        ++looks;
        EXPECT_EQ(EverythingIn(component_.path()), std::vector<std::string>{});
        EXPECT_EQ(EverythingIn(fallback_.path()), std::vector<std::string>{});
      }
      return 0;
    });
    ASSERT_EQ(Load(gif).frames, 5);
  }
  EXPECT_GE(looks, 10);
  ExpectEveryFrameShown(5, 16);
}

// --- A full file system for real ---

// A tmpfs of `kib` KiB mounted at `where` for the life of the object, when
// this process may mount one (root in a namespace that allows it).
class TinyTmpfs {
 public:
  TinyTmpfs(const fs::path& where, int kib) : where_(where) {
    fs::create_directories(where);
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0700";
    if (::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~TinyTmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  TinyTmpfs(const TinyTmpfs&) = delete;
  TinyTmpfs& operator=(const TinyTmpfs&) = delete;
  bool mounted() const noexcept { return mounted_; }
  const std::string& why() const noexcept { return why_; }

 private:
  fs::path where_;
  bool mounted_ = false;
  std::string why_;
};

TEST_F(SplitterFaults, FullFileSystemsEndTheLoadWithDiskFullOrMoveItToTheFallback) {
  // Frames of about 90 KB; the file systems hold 64 KiB.
  const std::string gif = files_.Write("big.gif", NoisyAnimation(3, 300)).string();
  const TempFolder mounts("velmora-faults-mounts");
  const TinyTmpfs full_component(mounts / "component", 64);
  const TinyTmpfs full_fallback(mounts / "fallback", 64);
  if (!full_component.mounted() || !full_fallback.mounted()) {
    GTEST_SKIP() << "no tmpfs can be mounted here (" << full_component.why()
                 << "); the injected failures above stand for it";
  }
  folders_ = FoldersAt(mounts / "component", mounts / "fallback");
  const LoadResult failed = Load(gif);
  ASSERT_TRUE(failed.error.has_value()) << "loaded " << failed.frames << " frames from full disks";
  EXPECT_TRUE(failed.error->Is(ErrorCode::DiskFull)) << failed.error->text();
  EXPECT_EQ(failed.error->text().find("Disk full: " + (mounts / "fallback").string()), 0u) << failed.error->text();
  EXPECT_EQ(slots_->Count(), 1);
  EXPECT_EQ(EverythingIn(mounts / "component"), std::vector<std::string>{});
  EXPECT_EQ(EverythingIn(mounts / "fallback"), std::vector<std::string>{});

  // The component folder full, the fallback not: every frame, none blank.
  folders_ = FoldersAt(mounts / "component", fallback_.path());
  const LoadResult moved = Load(gif);
  ASSERT_FALSE(moved.error.has_value()) << moved.error->text();
  ExpectEveryFrameShown(3, 300);
  EXPECT_EQ(EverythingIn(mounts / "component"), std::vector<std::string>{});
  ExpectNothingLeft();
}

// --- A neighbour's planted names ---

TEST_F(SplitterFaults, NamesPlantedInTheSharedTemporaryFolderAreNeverReached) {
  // The frame and TMP names of the shared folder are links planted by
  // another user (by this test where it cannot be another user): the load
  // goes to this user's private folder and meets none of them.
  const TempFolder shared("velmora-faults-shared");
  fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  const fs::path victim = files_.Write("victim", Bytes{'k', 'e', 'e', 'p'});
  const bool as_root = ::geteuid() == 0;
  char name[16];
  // Every frame name, and the TMP names of the first 4096 numbers (enough to
  // show that none is probed: the load makes at most a few files).
  for (unsigned n = 1; n <= 0xFFFF; ++n) {
    for (const char* extension : {"GIF", "TMP"}) {
      if (extension[0] == 'T' && n > 0x1000) continue;
      std::snprintf(name, sizeof name, "p%X.%s", n, extension);
      const fs::path link = shared / name;
      fs::create_symlink(victim, link);
      if (as_root) {
        ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);  // nobody's
      }
    }
  }
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_tmpdir = saved ? saved : "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_runtime = runtime ? runtime : "";
  ::setenv("TMPDIR", shared.str().c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");

  folders_ = {[this] { return (component_ / "read-only-install").string(); }, files::PrivateTempFolder};
  int creations = 0;
  LoadResult result;
  {
    ScopedFaultHook hook([&](FileOperation operation, std::string_view) {
      creations += operation == FileOperation::Create;
      return 0;
    });
    result = Load(files_.Write("anim.gif", NoisyAnimation(3, 16)).string());
  }
  ASSERT_FALSE(result.error.has_value()) << result.error->text();
  ExpectEveryFrameShown(3, 16);
  EXPECT_LE(creations, 4) << "names were probed one after another";
  EXPECT_EQ(state_.TempDir, files::PrivateTempFolder() + "/");
  struct stat info {};
  ASSERT_EQ(::lstat(files::PrivateTempFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(EverythingIn(files::PrivateTempFolder()), std::vector<std::string>{});
  EXPECT_EQ(files::ReadAll(victim.string()), (Bytes{'k', 'e', 'e', 'p'}));

  if (saved) ::setenv("TMPDIR", saved_tmpdir.c_str(), 1); else ::unsetenv("TMPDIR");
  if (runtime) ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
}

// --- The control: stopped and empty after a failed load ---

// The control's state after a load, as one line.
std::string Describe(Kestrix& control) {
  Kestrix::Children& c = Inside(control);
  bool white = true;
  const Bitmap& display = c.Picture7.image();
  for (int y = 0; y < display.height() && white; ++y) {
    for (int x = 0; x < display.width() && white; ++x) white = display.PixelAt(x, y) == 0xFFFFFF;
  }
  return "frames " + std::to_string(control.FrameCount()) + ", slots " + std::to_string(c.Image1.Count()) +
         ", timer " + (control.TimerStatus() ? "on" : "off") + ", display " + (white ? "white" : "drawn");
}

// LoadFile's outcome: "ok" or "error N: text".
std::string LoadOutcome(Kestrix& control, const std::string& path) {
  try {
    control.LoadFile(path, false);
    return "ok";
  } catch (const Error& error) {
    return "error " + std::to_string(error.number()) + ": " + error.text();
  }
}

std::vector<std::string> FrameFilesLeft() {
  std::vector<std::string> left = FrameLeftovers(files::ComponentFolder());
  for (const std::string& name : FrameLeftovers(files::PrivateTempFolder())) left.push_back(name);
  return left;
}

// Frame files that were not there `before` and stay (other tests' loads may
// run beside this one; their frame files have a name for a moment).
std::vector<std::string> NewFrameFiles(const std::vector<std::string>& before) {
  const auto added_now = [&] {
    std::vector<std::string> added;
    for (const std::string& name : FrameFilesLeft()) {
      if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
    }
    return added;
  };
  std::vector<std::string> added = added_now();
  if (added.empty()) return added;
  ::usleep(200000);
  const std::vector<std::string> still = added_now();
  std::erase_if(added, [&](const std::string& name) { return std::find(still.begin(), still.end(), name) == still.end(); });
  return added;
}

TEST(ControlFaults, AFailedLoadLeavesTheControlStoppedAndEmptyAndTheNextOneWorks) {
  const TempFolder files("velmora-faults-control");
  const std::string gif = files.Write("anim.gif", NoisyAnimation(4, 20)).string();
  const std::vector<std::string> before = FrameFilesLeft();
  Kestrix control;
  ASSERT_EQ(LoadOutcome(control, gif), "ok");
  ASSERT_EQ(Describe(control), "frames 4, slots 5, timer on, display white");  // frame 1 comes with the first tick
  std::string outcome;
  {
    ScopedFaultHook hook([](FileOperation operation, std::string_view) {
      return operation == FileOperation::Write ? ENOSPC : 0;
    });
    outcome = LoadOutcome(control, gif);
  }
  EXPECT_TRUE(StartsWith(outcome, "error 61: Disk full: ")) << outcome;
  EXPECT_NE(outcome.find("No space left on device"), std::string::npos) << outcome;
  EXPECT_EQ(Describe(control), "frames 0, slots 1, timer off, display white");
  EXPECT_EQ(NewFrameFiles(before), std::vector<std::string>{});
  EXPECT_EQ(LoadOutcome(control, gif), "ok");
  EXPECT_EQ(Describe(control), "frames 4, slots 5, timer on, display white");
}

// --- Limits set in a child process ---

// What a child saw, step by step, as "a | b | c |".
struct Report {
  std::string text;
  void Add(const std::string& step) { text += step + " | "; }
};

// The lowest descriptor number that is free now.
int LowestFreeDescriptor() {
  const int fd = ::dup(0);
  if (fd >= 0) ::close(fd);
  return fd;
}

bool SetSoftLimit(int resource, rlim_t value) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return false;
  limit.rlim_cur = value;
  return ::setrlimit(resource, &limit) == 0;
}

TEST(LimitFaults, TooFewDescriptorsIsToldAndOneFreeDescriptorIsEnough) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime opens pipes of its own to check objects, and finds none here";
#endif
  const TempFolder files("velmora-faults-limits");
  const std::string gif = files.Write("anim.gif", NoisyAnimation(8, 16)).string();
  const std::string report = RunInChild([&] {
    Report out;
    Kestrix control;
    out.Add(LoadOutcome(control, gif));  // everything a load needs is made once
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    const int lowest = LowestFreeDescriptor();
    SetSoftLimit(RLIMIT_NOFILE, static_cast<rlim_t>(lowest));
    out.Add(LoadOutcome(control, gif));
    out.Add(Describe(control));
    // One descriptor: the input is read and closed, then the frame file is
    // made, and every frame is read back through it.
    SetSoftLimit(RLIMIT_NOFILE, static_cast<rlim_t>(lowest) + 1);
    out.Add(LoadOutcome(control, gif));
    out.Add(Describe(control));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    out.Add(std::to_string(FrameFilesLeft().size()) + " left");
    return out.text;
  });
  EXPECT_TRUE(StartsWith(report, "ok | error 67: Too many open files: " + gif + " (Too many open files) | frames 0, "
                                 "slots 1, timer off, display white | ok | frames 8, slots 9, timer on, "))
      << report;
  EXPECT_NE(report.find("| 0 left |"), std::string::npos) << report;
}

// A file longer than one read keeps its descriptor while the load reads on,
// so it needs two: with one, the frame file cannot be made and that is told,
// the input's descriptor is given back, and with two the load works.
TEST(LimitFaults, AFileLongerThanOneReadNeedsTwoDescriptorsAndOneIsToldNotLost) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime opens pipes of its own to check objects, and finds none here";
#endif
  const TempFolder files("velmora-faults-limits");
  const Bytes animation = NoisyAnimation(3, 256);  // frames of about 64 KiB of noise each
  ASSERT_GT(animation.size(), 2 * Module1::kInputReadBytes);
  const std::string gif = files.Write("anim.gif", animation).string();
  const std::string report = RunInChild([&] {
    Report out;
    Kestrix control;
    out.Add(LoadOutcome(control, gif));  // everything a load needs is made once
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    const int lowest = LowestFreeDescriptor();
    SetSoftLimit(RLIMIT_NOFILE, static_cast<rlim_t>(lowest) + 1);
    out.Add(LoadOutcome(control, gif));
    out.Add(Describe(control));
    out.Add(LowestFreeDescriptor() == lowest ? "input closed" : "a descriptor lost");
    // The next free descriptor after the lowest (others may stand between).
    ::setrlimit(RLIMIT_NOFILE, &saved);
    const int first = ::dup(0);
    const int second = LowestFreeDescriptor();
    ::close(first);
    SetSoftLimit(RLIMIT_NOFILE, static_cast<rlim_t>(second) + 1);
    out.Add(LoadOutcome(control, gif));
    out.Add(Describe(control));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    out.Add(std::to_string(FrameFilesLeft().size()) + " left");
    return out.text;
  });
  EXPECT_TRUE(StartsWith(report, "ok | error 67: Too many open files: ")) << report;
  EXPECT_NE(report.find("| frames 0, slots 1, timer off, display white | input closed | ok | frames 3, slots 4, "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("| 0 left |"), std::string::npos) << report;
}

TEST(LimitFaults, AFileSizeLimitIsToldAsAFullDiskNotASignal) {
  const TempFolder files("velmora-faults-limits");
  const std::string gif = files.Write("anim.gif", NoisyAnimation(3, 64)).string();  // frames of ~4 KiB
  const std::vector<std::string> before = FrameFilesLeft();
  const std::string report = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);  // as the program does: the write fails instead
    Report out;
    Kestrix control;
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    SetSoftLimit(RLIMIT_FSIZE, 1024);
    out.Add(LoadOutcome(control, gif));
    out.Add(Describe(control));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    out.Add(LoadOutcome(control, gif));
    out.Add(Describe(control));
    return out.text;
  });
  EXPECT_TRUE(StartsWith(report, "error 61: Disk full: ")) << report;
  EXPECT_NE(report.find("(File too large) | frames 0, slots 1, timer off, display white | ok | frames 3, slots 4"),
            std::string::npos)
      << report;
  EXPECT_EQ(NewFrameFiles(before), std::vector<std::string>{});
}

// Bytes of address space the process holds now.
std::size_t AddressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(LimitFaults, LittleMemoryKeepsFramesCompressedThenSaysOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit that would bite";
#else
  const TempFolder files("velmora-faults-limits");
  // 24 frames of 1024 x 1024: 24 MiB decoded, a few KiB compressed.
  const std::string plain = files.Write("plain.gif", PlainAnimation(24, 1024)).string();
  // One frame of 2048 x 2048 noise: about 5 MiB compressed, 4 MiB decoded.
  const std::string noise = files.Write("noise.gif", NoisyAnimation(1, 2048)).string();
  const std::string tiny = files.Write("tiny.gif", PlainAnimation(1, 2)).string();
  const std::vector<std::string> before = FrameFilesLeft();

  // Room for the compressed frames, not for all the decoded ones.
  const std::string kept = RunInChild([&] {
    Report out;
    Kestrix control;
    out.Add(LoadOutcome(control, plain));  // the surfaces of this screen exist once
    out.Add(LoadOutcome(control, tiny));
    rlimit saved{};
    ::getrlimit(RLIMIT_AS, &saved);
    SetSoftLimit(RLIMIT_AS, AddressSpaceBytes() + (12u << 20));
    out.Add(LoadOutcome(control, plain));
    out.Add(Describe(control));
    int compressed = 0;
    for (int n = 1; n <= control.FrameCount(); ++n) {
      const PictureRef& picture = Inside(control).Image1(n).Picture();
      compressed += picture && picture->is_compressed();
    }
    out.Add(std::to_string(compressed) + " compressed");
    ::setrlimit(RLIMIT_AS, &saved);
    return out.text;
  });
  EXPECT_TRUE(StartsWith(kept, "ok | ok | ok | frames 24, slots 25, timer on, ")) << kept;
  EXPECT_EQ(kept.find(" 0 compressed"), std::string::npos) << kept;

  // Hardly any room at all: the load gives up, and says why.
  const std::string refused = RunInChild([&] {
    Report out;
    Kestrix control;
    out.Add(LoadOutcome(control, tiny));
    rlimit saved{};
    ::getrlimit(RLIMIT_AS, &saved);
    SetSoftLimit(RLIMIT_AS, AddressSpaceBytes() + (6u << 20));
    out.Add(LoadOutcome(control, noise));
    out.Add(Describe(control));
    ::setrlimit(RLIMIT_AS, &saved);
    out.Add(LoadOutcome(control, noise));
    out.Add(Describe(control));
    return out.text;
  });
  EXPECT_TRUE(StartsWith(refused, "ok | error 7: Out of memory")) << refused;
  EXPECT_NE(refused.find("frames 0, slots 1, timer off, display white | ok | frames 1, slots 2"), std::string::npos)
      << refused;
  EXPECT_EQ(NewFrameFiles(before), std::vector<std::string>{});
#endif
}

}  // namespace
}  // namespace velmora::test
