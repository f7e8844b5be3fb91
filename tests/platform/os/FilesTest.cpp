// File operations: normal-file look-up, whole reads, exclusive unique names,
// the exclusive frame file written from its start, and the folders.
#include "platform/os/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "platform/Error.h"
#include "tests/support/Failures.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Runs the file helpers against a real file system. Tests that need files work in a TempFolder of
// their own, call the helpers on paths inside it and compare the result with what std::filesystem
// or plain system calls report. Failures go through FailsWith, which pairs a call with the
// ErrorCode it must raise, while the table of system errors checks how errno values become those
// codes. Two tests change environment variables, which the whole process shares, so they save the
// old values first and put them back at the end.
std::string ReadText(const fs::path& path) {
  const auto bytes = files::ReadAll(path.string());
  return std::string(bytes.begin(), bytes.end());
}

// A folder that refuses new files: one made read-only (only binding when we
// are not root), else /sys, which refuses them even to root.
struct UnwritableFolder {
  // Empty when no folder here refuses new files; the caller must check this before using it.
  std::string path;
  // Printed with a failed expectation, to tell which of the two folders was tried.
  std::string why;
};
// Asks the kernel instead of comparing user ids: once write permission is gone, access() tells
// whether this process could still write. Root passes that check and falls through to sysfs, and
// where sysfs is absent the result is empty.
UnwritableFolder FindUnwritableFolder(const TempFolder& scratch) {
  const fs::path read_only = scratch / "read-only";
  fs::create_directory(read_only);
  // Replaces the whole mode with 0500. Read stays so that the caller can list the folder
  // afterwards, and search so that names inside it can still be resolved.
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(read_only.c_str(), W_OK) != 0) return {read_only.string(), "read-only folder"};
  // Root writes into a mode-0555 folder anyway; sysfs refuses new files even
  // to root.
  if (fs::is_directory("/sys/kernel")) return {"/sys/kernel", "sysfs refuses new files"};
  return {};
}

// The table fixes three rules: a link counts as what it points to, a leading dot in the last name
// hides a file, and dots earlier in the path, as in sub/../plain.gif, do not.
TEST(IsNormalFile, RegularVisibleFilesOnly) {
  TempFolder folder;
  folder.Write("plain.gif", Bytes{1});
  folder.Write(".hidden.gif", Bytes{1});
  fs::create_directory(folder / "sub");
  fs::create_symlink(folder / "plain.gif", folder / "link.gif");
  fs::create_symlink(folder / "sub", folder / "dirlink");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

  struct Case {
    std::string name;
    bool normal;
  };
  const Case cases[] = {
      {"plain.gif", true},     {".hidden.gif", false}, {"sub", false},  {"link.gif", true},
      {"dirlink", false},      {"fifo", false},        {"missing", false}, {"sub/../plain.gif", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files::IsNormalFile((folder / c.name).string()), c.normal) << c.name;
  }
  EXPECT_FALSE(files::IsNormalFile(""));
  // A trailing slash leaves no file name at all, only the folder.
  EXPECT_FALSE(files::IsNormalFile(folder.str() + "/"));
}

TEST(ReadAll, WholeFileInOneBuffer) {
  TempFolder folder;
  Bytes bytes(200000);
  // 31 is odd, so the pattern runs through all 256 byte values before it repeats (7, 38, 69, ...).
  // A piece lost or shifted by fewer than 256 bytes therefore shows up in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  folder.Write("big.bin", bytes);
  folder.Write("empty.bin", Bytes{});
  EXPECT_EQ(files::ReadAll((folder / "big.bin").string()), bytes);
  // An empty file is a valid result, an empty buffer, and not an error.
  EXPECT_TRUE(files::ReadAll((folder / "empty.bin").string()).empty());
}

TEST(ReadAll, ErrorsSayWhatWentWrong) {
  TempFolder folder;
  fs::create_directory(folder / "sub");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(FailsWith(ErrorCode::FileNotFound, [&] { files::ReadAll((folder / "missing").string()); }));
  // A missing parent folder is reported just like a missing file.
  EXPECT_TRUE(FailsWith(ErrorCode::FileNotFound, [&] { files::ReadAll((folder / "missing/deeper").string()); }));
  // The folder exists, so the answer is an access error and not "not found".
  EXPECT_TRUE(FailsWith(ErrorCode::FileAccess, [&] { files::ReadAll((folder / "sub").string()); }));
  // A FIFO with no writer must neither block nor be read.
  EXPECT_TRUE(FailsWith(ErrorCode::FileAccess, [&] { files::ReadAll((folder / "fifo").string()); }));
}

TEST(DeleteFileAndPathExists, ReportWhatHappened) {
  TempFolder folder;
  const auto path = folder.Write("a.bin", Bytes{1});
  // The target is never created. PathExists must answer for the link's own name, where fs::exists
  // would follow it and say false.
  fs::create_symlink(folder / "nowhere", folder / "dangling");
  EXPECT_TRUE(files::PathExists(path.string()));
  EXPECT_TRUE(files::PathExists((folder / "dangling").string()));
  EXPECT_FALSE(files::PathExists((folder / "nothing").string()));
  EXPECT_TRUE(files::DeleteFile(path.string()));
  EXPECT_FALSE(fs::exists(path));
  // Deleting a name that is already gone returns false and raises nothing.
  EXPECT_FALSE(files::DeleteFile(path.string()));
}

TEST(Folders, ComponentFolderIsTheFolderOfTheLoadedBinary) {
  // The tests link the library statically: the component file is this program.
  const fs::path program = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(files::ComponentFolder(), program.parent_path().string());
  EXPECT_NE(files::ComponentFolder().back(), '/');
}

TEST(Folders, CurrentFolderAndUserTempFolder) {
  EXPECT_EQ(files::CurrentFolder(), fs::current_path().string());

  const char* saved = std::getenv("TMPDIR");
  // Copied because a later setenv may invalidate the pointer getenv returned; after this, saved is
  // only tested for null.
  const std::string saved_value = saved ? saved : "";
  ::setenv("TMPDIR", "/some/where//", 1);
  EXPECT_EQ(files::UserTempFolder(), "/some/where");
  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR counts as unset, so both cases fall back to /tmp.
  EXPECT_EQ(files::UserTempFolder(), "/tmp");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(files::UserTempFolder(), "/tmp");
  // Nothing to do when it was unset at the start, since the test has just unset it.
  if (saved) ::setenv("TMPDIR", saved_value.c_str(), 1);
}

TEST(CreateUniqueTempFile, NewEmptyPrivateFileWithTheExpectedShape) {
  TempFolder folder;
  struct Case {
    std::string folder_suffix;
    std::string prefix;
    std::string expected_prefix;
  };
  // In order: a plain folder, a folder ending in a slash (which must not be doubled), a prefix cut
  // to three characters, no prefix, and a prefix that ends at its NUL. The last needs the explicit
  // length 4, or the string itself would already stop at "q".
  const Case cases[] = {{"", "p", "p"}, {"/", "p", "p"}, {"", "abcdef", "abc"}, {"", "", ""},
                        {"", std::string("q\0zz", 4), "q"}};
  for (const Case& c : cases) {
    const std::string path = files::CreateUniqueTempFile(folder.str() + c.folder_suffix, c.prefix);
    // The folder's path goes into the pattern, so its special characters are escaped first: "."
    // becomes "\.". The name is then the prefix, one to four upper-case hex digits and .TMP, as in
    // p1A2F.TMP.
    const std::regex shape(std::regex_replace(folder.str(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "/" +
                           c.expected_prefix + "[0-9A-F]{1,4}\\.TMP");
    EXPECT_TRUE(std::regex_match(path, shape)) << path;
    struct stat info {};
    // lstat does not follow links, so a link standing at the name would fail the regular-file
    // check.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    fs::remove(path);
  }
}

TEST(CreateUniqueTempFile, NamesStayUniqueWhileTheFilesExist) {
  TempFolder folder;
  std::set<std::string> names;
  // The files are left in place, so each call has to avoid all earlier names. Were the numbers
  // drawn blindly from 65536 values, 500 draws would repeat about twice on average.
  for (int i = 0; i < 500; ++i) names.insert(files::CreateUniqueTempFile(folder.str(), "p"));
  // The set drops duplicates, so 500 names mean 500 different ones; the folder count then shows
  // that each has its file.
  EXPECT_EQ(names.size(), 500u);
  EXPECT_EQ(folder.Entries().size(), 500u);
}

TEST(CreateUniqueTempFile, MissingOrUnwritableFolderFailsWithoutAFile) {
  TempFolder folder;
  EXPECT_TRUE(FailsWith(ErrorCode::PathNotFound,
                        [&] { files::CreateUniqueTempFile((folder / "missing").string(), "p"); }));
  EXPECT_TRUE(FailsWith(ErrorCode::PathNotFound, [&] { files::CreateUniqueTempFile("", "p"); }));
  folder.Write("file", Bytes{1});
  EXPECT_TRUE(FailsWith(ErrorCode::PathNotFound,
                        [&] { files::CreateUniqueTempFile((folder / "file").string(), "p"); }));
  // A slash in the prefix would move the file into another folder, so it is refused.
  EXPECT_TRUE(FailsWith(ErrorCode::FileAccess, [&] { files::CreateUniqueTempFile(folder.str(), "a/b"); }));

  const UnwritableFolder unwritable = FindUnwritableFolder(folder);
  // Skipping returns from the test here; the checks above have already run and still count.
  if (unwritable.path.empty()) GTEST_SKIP() << "no folder here refuses new files to this user";
  EXPECT_TRUE(FailsWith(ErrorCode::PermissionDenied, [&] { files::CreateUniqueTempFile(unwritable.path, "p"); }))
      << unwritable.why;
  // rfind from position 0 is a prefix test: true for the read-only folder made in the scratch
  // folder, false for /sys/kernel, which has entries of its own.
  if (unwritable.path.rfind(folder.str(), 0) == 0) {
    EXPECT_TRUE(fs::is_empty(unwritable.path));
  }
}

TEST(ExclusiveFile, CreatedOnlyWhenTheNameIsFree) {
  TempFolder folder;
  const std::string path = (folder / "frame.GIF").string();
  {
    files::ExclusiveFile file = files::ExclusiveFile::Create(path);
    EXPECT_TRUE(file.is_open());
    EXPECT_EQ(file.path(), path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The first file is still open here; the check after the block repeats this once it is closed.
    EXPECT_TRUE(FailsWith(ErrorCode::FileAccess, [&] { files::ExclusiveFile::Create(path); }));
  }
  // Still there after close: only the name's owner deletes it.
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(FailsWith(ErrorCode::FileAccess, [&] { files::ExclusiveFile::Create(path); }));

  // A link planted at the name is not followed, not even a dangling one.
  const fs::path target = folder / "target";
  fs::create_symlink(target, folder / "planted.GIF");
  EXPECT_TRUE(FailsWith(ErrorCode::FileAccess,
                        [&] { files::ExclusiveFile::Create((folder / "planted.GIF").string()); }));
  // Had the link been followed, the file would have been created here.
  EXPECT_FALSE(fs::exists(target));
}

TEST(ExclusiveFile, UnlinkedAtCreationLivesOnlyThroughItsDescriptor) {
  TempFolder folder;
  const std::string path = (folder / "frame.GIF").string();
  files::ExclusiveFile file = files::ExclusiveFile::CreateUnlinked(path);
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.path(), path);
  EXPECT_TRUE(folder.Entries().empty()) << "the name stays while the file is open";
  const Bytes bytes = {'G', 'I', 'F', '8', '9', 'a'};
  file.WriteAtStart(bytes);
  // Two bytes more than the file holds: the read must return 6, not fail or claim 8.
  Bytes back(8, 0);
  EXPECT_EQ(files::ReadAt(file.descriptor(), back, 0, path), bytes.size());
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);
  // A read at an offset leaves the file position alone.
  EXPECT_EQ(files::ReadAt(file.descriptor(), std::span(back).first(2), 3, path), 2u);
  EXPECT_EQ(back[0], '8');
  EXPECT_EQ(back[1], '9');
  EXPECT_EQ(::lseek(file.descriptor(), 0, SEEK_CUR), 0);
  // The name is free again for anyone; ours is not reachable through it.
  files::ExclusiveFile other = files::ExclusiveFile::Create(path);
  // Zero bytes: the new file at this name is empty, although the unlinked one still holds its six.
  EXPECT_EQ(files::ReadAt(other.descriptor(), back, 0, path), 0u);
}

TEST(SystemErrors, AreToldByTheNumberThatNamesThem) {
  struct Case {
    int error_number;
    ErrorCode code;
    const char* text;
  };
  // Several errno values share one code.
  const Case cases[] = {{ENOSPC, ErrorCode::DiskFull, "Disk full"},
                        {EDQUOT, ErrorCode::DiskFull, "Disk full"},
                        {EFBIG, ErrorCode::DiskFull, "Disk full"},
                        {EMFILE, ErrorCode::TooManyFiles, "Too many open files"},
                        {ENFILE, ErrorCode::TooManyFiles, "Too many open files"},
                        {ENOMEM, ErrorCode::OutOfMemory, "Out of memory"},
                        {EACCES, ErrorCode::PermissionDenied, "Permission denied"},
                        {EROFS, ErrorCode::PermissionDenied, "Permission denied"},
                        {EIO, ErrorCode::DeviceIO, "Device I/O error"},
                        {EEXIST, ErrorCode::FileAccess, "Path/File access error"}};
  for (const Case& c : cases) {
    try {
      RaiseSystemError(c.error_number, "/some/file");
      // Reached only when nothing was thrown; the remaining cases still run.
      ADD_FAILURE() << "nothing raised";
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), static_cast<std::int32_t>(c.code)) << c.text;
      // The text joins the message, the path and the system's own words, as in "Disk full:
      // /some/file (No space left on device)".
      EXPECT_EQ(error.text(), std::string(c.text) + ": /some/file (" + std::strerror(c.error_number) + ")");
    }
  }
}

TEST(PrivateTempFolder, IsThisUsersAloneAndOnlyOnePerProcess) {
  TempFolder parent;
  const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string runtime = saved_runtime ? saved_runtime : "";
  const char* saved_tmpdir = std::getenv("TMPDIR");
  const std::string tmpdir = saved_tmpdir ? saved_tmpdir : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", parent.str().c_str(), 1);
  // Left by a process that is gone (pid 2^22 + 1 is above any pid_max
  // default but below the limit), and one of a process that runs (ours):
  // only the first is swept, and only because it is empty.
  fs::create_directory(parent / "velmora-4194305-AAAAAA");
  // Sets mode 0700 whatever the umask left, as a private folder has.
  fs::permissions(parent / "velmora-4194305-AAAAAA", fs::perms::owner_all);
  const std::string folder = files::PrivateTempFolder();
  EXPECT_EQ(files::PrivateTempFolder(), folder);
  EXPECT_EQ(fs::path(folder).parent_path(), parent.path());
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_FALSE(fs::exists(parent / "velmora-4194305-AAAAAA"));

  // A runtime folder open to others is not used; a private one is.
  const fs::path open_runtime = parent / "open-runtime";
  fs::create_directory(open_runtime);
  fs::permissions(open_runtime, fs::perms::all);
  ::setenv("XDG_RUNTIME_DIR", open_runtime.c_str(), 1);
  // The runtime folder has mode 0777 here, so the answer stays the folder made under TMPDIR.
  EXPECT_EQ(files::PrivateTempFolder(), folder);
  fs::permissions(open_runtime, fs::perms::owner_all);
  // The same path is accepted once its mode is 0700, and is returned itself, not a subfolder. The
  // earlier answer must not be held on to when the environment changes.
  EXPECT_EQ(files::PrivateTempFolder(), open_runtime.string());

  ::rmdir(folder.c_str());
  if (saved_runtime) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
  if (saved_tmpdir) ::setenv("TMPDIR", tmpdir.c_str(), 1); else ::unsetenv("TMPDIR");
}

TEST(ExclusiveFile, WritesAtTheStartWithoutShortening) {
  TempFolder folder;
  const std::string path = (folder / "frame.GIF").string();
  files::ExclusiveFile file = files::ExclusiveFile::Create(path);
  const std::string longer = "0123456789";
  file.WriteAtStart(std::span(reinterpret_cast<const std::uint8_t*>(longer.data()), longer.size()));
  EXPECT_EQ(ReadText(path), "0123456789");  // visible by name while open

  const Bytes a = {'a', 'b'};
  const Bytes empty;
  const Bytes c = {'c'};
  // The empty part in the middle must not end the write early.
  const std::span<const std::uint8_t> parts[] = {a, empty, c};
  file.WriteAtStart(parts);
  // "ab", nothing and "c" replace the first three of ten bytes; the other seven stay.
  EXPECT_EQ(ReadText(path), "abc3456789");

  files::ExclusiveFile moved = std::move(file);
  EXPECT_FALSE(file.is_open());
  EXPECT_TRUE(moved.is_open());
  moved.Close();
  // A closed file must raise an error, since its descriptor number may by now belong to another
  // file.
  EXPECT_TRUE(FailsWith(ErrorCode::FileAccess, [&] { moved.WriteAtStart(a); }));
}

TEST(ExclusiveFile, GatheredWriteOfManyAndLargeParts) {
  TempFolder folder;
  const std::string path = (folder / "frame.GIF").string();
  files::ExclusiveFile file = files::ExclusiveFile::Create(path);
  std::vector<Bytes> storage;
  std::vector<std::span<const std::uint8_t>> parts;
  Bytes expected;
  for (int i = 0; i < 40; ++i) {  // more parts than one gathered call takes
    // Part i holds i * 1000 + 1 bytes of value i, from 1 byte up to 39001 and 780040 in all, so a
    // part that is lost, repeated or out of order changes the result.
    storage.push_back(Bytes(static_cast<std::size_t>(i * 1000 + 1), static_cast<std::uint8_t>(i)));
  }
  // Spans own nothing, so they are taken only once storage has stopped growing, and storage must
  // outlive the write.
  for (const Bytes& part : storage) {
    parts.push_back(part);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  file.WriteAtStart(parts);
  EXPECT_EQ(files::ReadAll(path), expected);
}

}  // namespace
}  // namespace velmora::test
