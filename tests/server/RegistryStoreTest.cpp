// Locked, atomic edits of the registry file: concurrent writers lose nothing,
// readers never see a half-written file, a failed write leaves the old file
// and no temporary file, and the file keeps its mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Error.h"
#include "server/Automation.h"
#include "server/LibraryPath.h"
#include "server/Registration.h"
#include "server/RegistryStore.h"
#include "tests/support/GifBuilder.h"

namespace velmora::server {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are. A file that can't be opened gives an empty string, not
// an error.
std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The order is whatever the folder yields, which is enough for the tests here, as they expect a
// single name.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(RegistryStoreTest, ConcurrentEditorsAndRegistrationsLoseNothing) {
  test::TempFolder folder("velmora-store");
  // The subfolder doesn't exist yet, so the first writers also compete to create it.
  const fs::path path = folder.path() / "velmora" / "registry.reg";
  const std::string library = "/opt/velmora/libvelmora.so.1";
  constexpr int kEditors = 6;
  constexpr int kEditsEach = 20;
  std::atomic<bool> done{false};
  std::atomic<int> torn_reads{0};

  std::vector<std::thread> threads;
  for (int editor = 0; editor < kEditors; ++editor) {
    // The editor's number is captured by value because the loop changes it while threads run; the
    // rest is shared by reference and outlives the joins.
    threads.emplace_back([&, editor] {
      for (int edit = 0; edit < kEditsEach; ++edit) {
        const std::string key = "HKEY_CLASSES_ROOT\\Editor" + std::to_string(editor) + "\\Key" + std::to_string(edit);
        // Reading, changing and writing back must happen under one lock. Otherwise two editors
        // could start from the same text, and the later one would wipe out the other's key. In
        // all, 6 * 20 = 120 keys must survive.
        EditRegistry(path, [&](RegistryFile& file) { file.Write({key, {{"", "value"}}}); }, true);
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < 15; ++round) {
      EXPECT_EQ(RegisterVelmora(path.string(), library), com::S_OK);
      EXPECT_EQ(UnregisterVelmora(path.string(), library), com::S_OK);
    }
    // Ends in the registered state, which the check of the class entries below depends on.
    EXPECT_EQ(RegisterVelmora(path.string(), library), com::S_OK);
  });
  std::thread reader([&] {
    while (!done) {
      std::error_code error;
      // The error code overload doesn't throw, and the file may not have been created yet.
      if (!fs::exists(path, error)) continue;
      const std::string text = Read(path);
      // Every complete file starts with its header and ends its last line.
      if (!text.empty() && (text.rfind("REGEDIT4\n", 0) != 0 || text.back() != '\n')) ++torn_reads;
    }
  });
  for (std::thread& thread : threads) thread.join();
  // Set only after the writers have finished, so the reader watches throughout; joining the reader
  // before this would never return.
  done = true;
  reader.join();

  EXPECT_EQ(torn_reads, 0);
  const RegistryFile file = RegistryFile::Parse(Read(path));
  for (int editor = 0; editor < kEditors; ++editor) {
    for (int edit = 0; edit < kEditsEach; ++edit) {
      const std::string key = "HKEY_CLASSES_ROOT\\Editor" + std::to_string(editor) + "\\Key" + std::to_string(edit);
      EXPECT_EQ(file.Value(key, ""), "value") << key;
    }
  }
  for (const RegistryEntry& entry : VelmoraRegistryEntries(library).class_entries) {
    EXPECT_TRUE(file.HasKey(entry.key)) << entry.key;
  }
  // Neither a temporary file nor a lock file may remain beside the registry.
  EXPECT_EQ(Names(path.parent_path()), std::vector<std::string>{"registry.reg"});
}

TEST(RegistryStoreTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  test::TempFolder folder("velmora-store");
  const fs::path path = folder.path() / "registry.reg";
  const std::string old_text = "REGEDIT4\n\n[Old]\n@=\"kept\"\n";
  std::ofstream(path) << old_text;

  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // By default this signal ends the process. Ignored, it lets the write that passes the limit fail
  // with an error instead.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  // The old text is 25 bytes and the new one has over 200 more, so writing it must fail. Only the
  // soft limit is lowered, which allows it to be raised again afterwards.
  limit.rlim_cur = old_text.size();
  ::setrlimit(RLIMIT_FSIZE, &limit);
  bool raised = false;
  try {
    EditRegistry(path, [](RegistryFile& file) { file.Write({"New", {{"", std::string(200, 'x')}}}); }, true);
  } catch (const velmora::Error& error) {
    raised = error.Is(ErrorCode::FileAccess);
  }
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  // Checked only after the limit and the handler are restored, since both apply to the whole
  // process.
  EXPECT_TRUE(raised);
  EXPECT_EQ(Read(path), old_text);
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"registry.reg"});
}

TEST(RegistryStoreTest, AnEditKeepsTheFilesMode) {
  test::TempFolder folder("velmora-store");
  const fs::path path = folder.path() / "registry.reg";
  std::ofstream(path) << "REGEDIT4\n\n[Old]\n@=\"kept\"\n";
  ::chmod(path.c_str(), 0600);
  EditRegistry(path, [](RegistryFile& file) { file.Write({"New", {{"", "v"}}}); }, true);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mask drops the file type bits. A replacement file created with default permissions would
  // usually be readable by others, so the old mode has to be carried over.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Shows that the edit took place, and that the mode wasn't kept merely because nothing was
  // written.
  EXPECT_EQ(RegistryFile::Parse(Read(path)).Value("New", ""), "v");
}

TEST(RegistryStoreTest, AnEditThatChangesNothingDoesNotRewriteTheFile) {
  test::TempFolder folder("velmora-store");
  const fs::path path = folder.path() / "registry.reg";
  std::ofstream(path) << "REGEDIT4\n\n[Old]\n@=\"kept\"\n";
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  EditRegistry(path, [](RegistryFile& file) { file.Write({"Old", {{"", "kept"}}}); }, true);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // Replacing the file by a rename would give the path another inode number.
  EXPECT_EQ(before.st_ino, after.st_ino);  // the same file: no rename happened
}

TEST(RegistryStoreTest, WithoutCreateAMissingRegistryStaysMissing) {
  test::TempFolder folder("velmora-store");
  const fs::path path = folder.path() / "sub" / "registry.reg";
  bool ran = false;
  // With create false and no file, the edit function isn't called and the parent folder isn't made
  // either.
  EditRegistry(path, [&](RegistryFile&) { ran = true; }, false);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(fs::exists(folder.path() / "sub"));
  fs::create_directories(path.parent_path());
  // The same with the folder in place: only the file is missing now, and it must not be created.
  EditRegistry(path, [&](RegistryFile&) { ran = true; }, false);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(fs::exists(path));
}

TEST(RegistryStoreTest, TheLibraryKnowsWhereItWasLoadedFrom) {
  // Linked into this test program, the "library" is the program itself.
  const std::string path = LibraryFilePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::path(path).is_absolute());
  // Compares the files themselves and not their spelling, so a relative start path or a symbolic
  // link makes no difference.
  EXPECT_TRUE(fs::equivalent(path, fs::absolute(program_invocation_name)));
}

}  // namespace
}  // namespace velmora::server
