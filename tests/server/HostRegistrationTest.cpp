// DllRegisterServer and DllUnregisterServer on the registry file: every
// entry of the identity, nothing else touched, the XDG location, and
// registries that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <utility>

#include "tests/server/HostFixture.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using namespace velmora::com;

constexpr const char* kClassKey = "HKEY_CLASSES_ROOT\\CLSID\\{A259482E-6D90-466A-B56C-E44719897910}";
constexpr const char* kLibraryKey = "HKEY_CLASSES_ROOT\\TypeLib\\{E6C4280E-288E-41E1-B348-A0E583B65166}\\1.1";
constexpr const char* kLibraryId = "{E6C4280E-288E-41E1-B348-A0E583B65166}";

// A registry as another program might have left it, with a comment line, a dword and escaped
// quotes and backslashes. Tests compare it byte for byte, so an edit that rewrote or reformatted
// what it did not own would be noticed.
const std::string kForeign =
    "REGEDIT4\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\Other.Thing]\n"
    "@=\"Other\"\n"
    "\"Flags\"=dword:00000001\n"
    "\n"
    "; the class of the other thing\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}]\n"
    "@=\"Other \\\"quoted\\\" \\\\ name\"\n";

// The path expected in the registry: absolute and without "." or ".." parts, whatever form the
// build gave it in.
std::string LibraryPath() { return fs::absolute(VELMORA_LIBRARY_FILE).lexically_normal().string(); }

// Points HOME somewhere else for as long as it lives.
class ScopedHome {
 public:
  explicit ScopedHome(const fs::path& folder) {
    // The value is copied because setenv may invalidate the pointer getenv returned. An unset HOME
    // leaves `old_` empty, so the destructor can tell it from one that was set to nothing.
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", folder.c_str(), 1);
  }
  ~ScopedHome() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> old_;
};

// Files larger than `bytes` cannot be written while it lives (root cannot
// get round it, unlike permissions).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error the library can report.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit is lowered. Lowering the hard limit as well would keep an ordinary user
    // from raising it again in the destructor. The limit holds for the whole process, so tests
    // keep this object alive only around the call under test.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

// Sorted because the order of a directory_iterator is unspecified. Folders are listed as well as
// files, so a leftover of either kind shows up.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Takes the pending error out of the library and frees its strings. Without one it returns an
// empty text. Ask right after the failing call, since a later successful call may clear the error
// and a second request finds nothing.
std::string TakeErrorText() {
  EXCEPINFO info{};
  if (Library().VelmoraGetErrorInfo(&info) != S_OK) return {};
  const std::string text = TextOf(info.bstrDescription);
  Library().SysFreeString(info.bstrSource);
  Library().SysFreeString(info.bstrDescription);
  return text;
}

class RegistrationTest : public HostTest {
 protected:
  fs::path RegistryFile() const { return config_ / "velmora" / "registry.reg"; }

  // The order of these three matters, as each is built from the one before. Nothing here creates
  // the config folder itself, and one test relies on it being absent.
  TempFolder folder_{"velmora-registry"};
  fs::path config_ = folder_.path() / "config";
  ScopedConfigHome home_{config_};
};

TEST_F(RegistrationTest, WritesEveryEntryOfTheIdentity) {
  ASSERT_EQ(Library().DllRegisterServer(), S_OK);
  const RegistryReader registry(ReadWholeFile(RegistryFile()));
  const std::string library = LibraryPath();
  const std::string folder = fs::path(library).parent_path().string();
  // An empty name stands for the key's default value, written as "@" in the file.
  const struct {
    std::string key;
    std::string name;
    std::string value;
  } kEntries[] = {
      {kClassKey, "", "Kestrix"},
      {std::string(kClassKey) + "\\InprocServer32", "", library},
      {std::string(kClassKey) + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {std::string(kClassKey) + "\\ProgID", "", "Velmora.Kestrix"},
      {std::string(kClassKey) + "\\MiscStatus", "", "131473"},
      {std::string(kClassKey) + "\\ToolboxBitmap32", "", library + ", 30000"},
      {std::string(kClassKey) + "\\TypeLib", "", kLibraryId},
      {std::string(kClassKey) + "\\Version", "", "1.1"},
      {"HKEY_CLASSES_ROOT\\Velmora.Kestrix", "", "Kestrix"},
      {"HKEY_CLASSES_ROOT\\Velmora.Kestrix\\CLSID", "", "{A259482E-6D90-466A-B56C-E44719897910}"},
      {kLibraryKey, "", "Velmora"},
      {std::string(kLibraryKey) + "\\0\\linux64", "", library},
      {std::string(kLibraryKey) + "\\FLAGS", "", "2"},
      {std::string(kLibraryKey) + "\\HELPDIR", "", folder},
      {"HKEY_CLASSES_ROOT\\Interface\\{432F55B6-D75E-475A-9840-E99978CE69B1}", "", "_Kestrix"},
      {"HKEY_CLASSES_ROOT\\Interface\\{432F55B6-D75E-475A-9840-E99978CE69B1}\\TypeLib", "", kLibraryId},
      {"HKEY_CLASSES_ROOT\\Interface\\{432F55B6-D75E-475A-9840-E99978CE69B1}\\TypeLib", "Version", "1.1"},
      {"HKEY_CLASSES_ROOT\\Interface\\{53330BBA-E40D-429E-B2ED-F71E56FD9DDB}", "", "_Kestrix"},
      {"HKEY_CLASSES_ROOT\\Interface\\{53330BBA-E40D-429E-B2ED-F71E56FD9DDB}\\TypeLib", "", kLibraryId},
      {"HKEY_CLASSES_ROOT\\Interface\\{7019B754-9D90-46CC-93A1-0072515BF52A}", "", "__Kestrix"},
      {"HKEY_CLASSES_ROOT\\Interface\\{7019B754-9D90-46CC-93A1-0072515BF52A}\\TypeLib", "", kLibraryId},
      {"HKEY_CLASSES_ROOT\\Interface\\{375E7FFF-B1B1-43D2-8790-BF4AFC613A03}", "", "__Kestrix"},
      {"HKEY_CLASSES_ROOT\\Interface\\{375E7FFF-B1B1-43D2-8790-BF4AFC613A03}\\TypeLib", "", kLibraryId},
  };
  for (const auto& entry : kEntries) {
    EXPECT_EQ(registry.Value(entry.key, entry.name), entry.value) << entry.key << " " << entry.name;
  }
  // This key has no value, so the table above cannot cover it and only its presence is checked.
  EXPECT_TRUE(registry.HasKey(std::string(kClassKey) + "\\Control"));
  EXPECT_EQ(registry.key_count(), 22u);  // the 21 keys with values, and Control
  // What ToolboxBitmap32 names is there to be had from the library.
  const std::uint8_t* bitmap = nullptr;
  UINT size = 0;
  // 30000 is the number that follows the library path in the ToolboxBitmap32 value.
  EXPECT_EQ(Library().VelmoraGetResource(30000, &bitmap, &size), S_OK);
  ASSERT_EQ(Library().DllUnregisterServer(), S_OK);
}

TEST_F(RegistrationTest, RegisteringAgainChangesNothing) {
  ASSERT_EQ(Library().DllRegisterServer(), S_OK);
  const std::string once = ReadWholeFile(RegistryFile());
  ASSERT_EQ(Library().DllRegisterServer(), S_OK);
  // Comparing the bytes also catches duplicate entries and a changed order, which looking up
  // values would miss.
  EXPECT_EQ(ReadWholeFile(RegistryFile()), once);
  ASSERT_EQ(Library().DllUnregisterServer(), S_OK);
}

TEST_F(RegistrationTest, UnregisteringRemovesExactlyItsOwnEntries) {
  WriteWholeFile(RegistryFile(), kForeign);
  ASSERT_EQ(Library().DllRegisterServer(), S_OK);
  const std::string registered = ReadWholeFile(RegistryFile());
  // New entries have to be added behind what was there, leaving the start of the file as it was.
  EXPECT_EQ(registered.substr(0, kForeign.size()), kForeign);
  ASSERT_EQ(Library().DllUnregisterServer(), S_OK);
  EXPECT_EQ(ReadWholeFile(RegistryFile()), kForeign);
}

TEST_F(RegistrationTest, WhatOthersAddedToTheClassKeysStays) {
  ASSERT_EQ(Library().DllRegisterServer(), S_OK);
  // Another tool adds a value to the class key and a subkey below it.
  std::string text = ReadWholeFile(RegistryFile());
  // Finds the place by the exact text registration writes: the key line followed directly by its
  // default value. If that layout changes, the search fails at the ASSERT and the test does not
  // edit the wrong place.
  const std::string header = std::string("[") + kClassKey + "]\n@=\"Kestrix\"\n";
  const auto at = text.find(header);
  ASSERT_NE(at, std::string::npos);
  // Inserted directly below the default value, so the new value belongs to the class key and not
  // to the section after it.
  text.insert(at + header.size(), "\"Comment\"=\"kept\"\n");
  text += std::string("[") + kClassKey + "\\Implemented Categories]\n@=\"\"\n";
  WriteWholeFile(RegistryFile(), text);

  ASSERT_EQ(Library().DllUnregisterServer(), S_OK);
  const RegistryReader registry(ReadWholeFile(RegistryFile()));
  EXPECT_EQ(registry.Value(kClassKey, "Comment"), "kept");
  // The key has to stay for the sake of the added value, but its own default value goes.
  EXPECT_EQ(registry.Value(kClassKey), std::nullopt);
  EXPECT_TRUE(registry.HasKey(std::string(kClassKey) + "\\Implemented Categories"));
  EXPECT_FALSE(registry.HasKey(std::string(kClassKey) + "\\InprocServer32"));
  EXPECT_FALSE(registry.HasKey("HKEY_CLASSES_ROOT\\Velmora.Kestrix"));
  EXPECT_FALSE(registry.HasKey(kLibraryKey));
  // The two keys left are the class key, kept for its added value, and the subkey that was added
  // below it.
  EXPECT_EQ(registry.key_count(), 2u);
}

TEST_F(RegistrationTest, UnregisteringWhatIsNotThereChangesNothingAndSaysSo) {
  ASSERT_EQ(Library().DllUnregisterServer(), S_FALSE);
  EXPECT_FALSE(fs::exists(config_));  // nothing created
  WriteWholeFile(RegistryFile(), kForeign);
  ASSERT_EQ(Library().DllUnregisterServer(), S_FALSE);
  EXPECT_EQ(ReadWholeFile(RegistryFile()), kForeign);
  // A full round brings the file back to the state where there is nothing to remove, so the last
  // call answers S_FALSE like the first.
  ASSERT_EQ(Library().DllRegisterServer(), S_OK);
  ASSERT_EQ(Library().DllUnregisterServer(), S_OK);
  ASSERT_EQ(Library().DllUnregisterServer(), S_FALSE);
}

TEST_F(RegistrationTest, AFileThatOnlyRegistrationMadeGoesWithTheRegistration) {
  ASSERT_EQ(Library().DllRegisterServer(), S_OK);
  // The ten characters are the eight of "REGEDIT4" and two line ends.
  EXPECT_EQ(ReadWholeFile(RegistryFile()).substr(0, 10), "REGEDIT4\n\n");
  ASSERT_EQ(Library().DllUnregisterServer(), S_OK);
  EXPECT_FALSE(fs::exists(RegistryFile()));
  // The folder stays behind, but empty: no temporary file may be left in it.
  EXPECT_TRUE(FolderEntries(config_ / "velmora").empty());
}

TEST_F(RegistrationTest, WithoutXdgConfigHomeTheRegistryIsInHomeConfig) {
  const fs::path home = folder_.path() / "home";
  fs::create_directories(home);
  const ScopedHome scoped_home(home);
  // Unset, empty and relative all have to count as no setting, since the XDG rules call for an
  // absolute path. The cast gives the three elements one common type, without which the list would
  // not compile.
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    if (xdg) {
      ::setenv("XDG_CONFIG_HOME", xdg, 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    ASSERT_EQ(Library().DllRegisterServer(), S_OK) << (xdg ? xdg : "unset");
    const fs::path registry = home / ".config" / "velmora" / "registry.reg";
    EXPECT_TRUE(RegistryReader(ReadWholeFile(registry)).Value("HKEY_CLASSES_ROOT\\Velmora.Kestrix\\CLSID"));
    ASSERT_EQ(Library().DllUnregisterServer(), S_OK);
    EXPECT_FALSE(fs::exists(registry));
  }
  // Had the relative path been used, the registry would have been written below the current
  // folder.
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

TEST_F(RegistrationTest, ARegistryFolderThatCannotBeMadeFailsTheRegistration) {
  // An ordinary file stands where the config folder should be, so no folder can be made below it.
  // Unlike missing permissions, this stops root as well.
  WriteWholeFile(config_ / "placeholder", "");
  const fs::path not_a_folder = config_ / "placeholder";
  const ScopedConfigHome file_as_home(not_a_folder);
  EXPECT_EQ(Library().DllRegisterServer(), SELFREG_E_TYPELIB);
  EXPECT_NE(TakeErrorText().find("placeholder"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(not_a_folder), "");
  EXPECT_EQ(Library().DllUnregisterServer(), S_FALSE);  // nothing was ever registered there
}

TEST_F(RegistrationTest, ARegistryThatIsNotAFileFailsTheRegistration) {
  fs::create_directories(RegistryFile());
  EXPECT_EQ(Library().DllRegisterServer(), SELFREG_E_TYPELIB);
  EXPECT_NE(TakeErrorText().find("registry.reg"), std::string::npos);
  // Unlike a registry that is absent, which gives S_FALSE, one that is present but cannot be read
  // is a failure.
  EXPECT_EQ(Library().DllUnregisterServer(), SELFREG_E_CLASS);
  EXPECT_TRUE(fs::is_directory(RegistryFile()));
}

TEST_F(RegistrationTest, ARegistryThatCannotBeWrittenStaysAsItWas) {
  WriteWholeFile(RegistryFile(), kForeign);
  {
    // The old content plus 16 bytes fits under the limit, but not with the new entries added.
    const ScopedFileSizeLimit limit(kForeign.size() + 16);  // the registered file is much larger
    EXPECT_EQ(Library().DllRegisterServer(), SELFREG_E_TYPELIB);
  }
  EXPECT_NE(TakeErrorText().find("cannot write"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(RegistryFile()), kForeign);
  // The failed attempt must not leave a half-written temporary file beside the registry.
  EXPECT_EQ(FolderEntries(RegistryFile().parent_path()), std::vector<std::string>{"registry.reg"});

  ASSERT_EQ(Library().DllRegisterServer(), S_OK);
  const std::string registered = ReadWholeFile(RegistryFile());
  {
    // Unregistering writes back the foreign entries, which are well over 16 bytes, so even the
    // smaller file cannot be written.
    const ScopedFileSizeLimit limit(16);
    EXPECT_EQ(Library().DllUnregisterServer(), SELFREG_E_CLASS);
  }
  EXPECT_EQ(ReadWholeFile(RegistryFile()), registered);
  EXPECT_EQ(FolderEntries(RegistryFile().parent_path()), std::vector<std::string>{"registry.reg"});
  ASSERT_EQ(Library().DllUnregisterServer(), S_OK);
  EXPECT_EQ(ReadWholeFile(RegistryFile()), kForeign);
}

TEST_F(RegistrationTest, EveryFailureNamesTheRegistryFileAndTheCause) {
  // No folder to find it in.
  {
    // An empty HOME together with an unset XDG_CONFIG_HOME leaves no place for the registry. Both
    // causes have to be arranged, as either one alone could still give a folder.
    const ScopedHome no_home("");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Library().DllRegisterServer(), SELFREG_E_TYPELIB);
    const std::string why = TakeErrorText();
    EXPECT_NE(why.find("registry.reg"), std::string::npos) << why;
    EXPECT_NE(why.find("HOME"), std::string::npos) << why;
  }
  ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  // A folder in the way of the file: the file, and what is wrong with it.
  fs::create_directories(RegistryFile());
  EXPECT_EQ(Library().DllRegisterServer(), SELFREG_E_TYPELIB);
  const std::string why = TakeErrorText();
  // Looks for the full path and not just the name, so that the message tells the user which file
  // to look at.
  EXPECT_NE(why.find(RegistryFile().string()), std::string::npos) << why;
  EXPECT_NE(why.find("a folder"), std::string::npos) << why;
}

TEST_F(RegistrationTest, AUtf16RegistryIsRefusedAndLeftUntouched) {
  for (const std::string& bom : {std::string("\xFF\xFE"), std::string("\xFE\xFF")}) {
    std::string text = bom;
    for (char c : std::string("REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\Other]\r\n@=\"x\"\r\n")) {
      // Widens each ASCII character to two bytes in the order the mark announces: 'R' becomes 52
      // 00 after FF FE, and 00 52 after FE FF.
      text += bom[0] == '\xFF' ? std::string{c, '\0'} : std::string{'\0', c};
    }
    WriteWholeFile(RegistryFile(), text);
    EXPECT_EQ(Library().DllRegisterServer(), SELFREG_E_TYPELIB);
    const std::string why = TakeErrorText();
    EXPECT_NE(why.find(RegistryFile().string()), std::string::npos) << why;
    EXPECT_NE(why.find("UTF-16"), std::string::npos) << why;
    EXPECT_EQ(Library().DllUnregisterServer(), SELFREG_E_CLASS);
    // Adding single-byte text to a UTF-16 file would spoil it for its other readers, so after both
    // refusals the bytes have to be the same.
    EXPECT_EQ(ReadWholeFile(RegistryFile()), text);
    EXPECT_EQ(FolderEntries(RegistryFile().parent_path()), std::vector<std::string>{"registry.reg"});
  }
}

TEST_F(RegistrationTest, ARegistryThatIsAFifoFailsAtOnceInsteadOfWaiting) {
  fs::create_directories(RegistryFile().parent_path());
  ASSERT_EQ(::mkfifo(RegistryFile().c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits until somebody opens it for writing, and nobody does
  // here. Running the call on another thread lets the test notice the wait without hanging itself.
  auto registering = std::async(std::launch::async, [] { return Library().DllRegisterServer(); });
  if (registering.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Let the waiting open go, so that the test can end.
    const int writer = ::open(RegistryFile().c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "registering waited on a FIFO";
  }
  EXPECT_EQ(registering.get(), SELFREG_E_TYPELIB);
  auto unregistering = std::async(std::launch::async, [] {
    const HRESULT hr = Library().DllUnregisterServer();
    // The text is taken on the thread where the call failed, right after it.
    return std::pair{hr, TakeErrorText()};
  });
  ASSERT_EQ(unregistering.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto [hr, why] = unregistering.get();
  EXPECT_EQ(hr, SELFREG_E_CLASS);
  EXPECT_NE(why.find(RegistryFile().string()), std::string::npos) << why;
  EXPECT_NE(why.find("FIFO"), std::string::npos) << why;
}

TEST_F(RegistrationTest, TemporaryFilesAnEarlierEditLeftAreSweptAndNothingElse) {
  WriteWholeFile(RegistryFile(), kForeign);
  const fs::path folder = RegistryFile().parent_path();
  // This name and the next one have the form that is swept: the registry's name, a dot and six
  // letters or digits. The others each miss it in one way: "short" has five characters, "toolong1"
  // has eight, "ab-de9" contains a hyphen, and F0LDER fits the form but is a folder.
  WriteWholeFile(folder / "registry.reg.aB3dE9", "left by an edit that was killed");
  WriteWholeFile(folder / "registry.reg.Zz0Zz0", "");
  WriteWholeFile(folder / "registry.reg.short", "not ours");
  WriteWholeFile(folder / "registry.reg.toolong1", "not ours");
  WriteWholeFile(folder / "registry.reg.ab-de9", "not ours");
  fs::create_directories(folder / "registry.reg.F0LDER");
  ASSERT_EQ(Library().DllRegisterServer(), S_OK);
  // Sorted by byte value, so the capital F comes before the small letters.
  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"registry.reg", "registry.reg.F0LDER",
                                                             "registry.reg.ab-de9", "registry.reg.short",
                                                             "registry.reg.toolong1"}));
  ASSERT_EQ(Library().DllUnregisterServer(), S_OK);
  EXPECT_EQ(ReadWholeFile(RegistryFile()), kForeign);
}

TEST_F(RegistrationTest, ANewRegistryHonoursTheUmaskAndAnOldOneKeepsItsMode) {
  for (const mode_t mask : {mode_t{077}, mode_t{022}, mode_t{002}}) {
    const mode_t old_mask = ::umask(mask);
    // The result is kept and checked only after the umask is back, so a failing ASSERT cannot
    // leave the changed mask to later tests.
    const HRESULT hr = Library().DllRegisterServer();
    ::umask(old_mask);
    ASSERT_EQ(hr, S_OK);
    struct stat status {};
    ASSERT_EQ(::stat(RegistryFile().c_str(), &status), 0);
    // The expected modes are 0600 for umask 077, 0644 for 022 and 0664 for 002.
    EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask) << "umask " << mask;
    // Removes the file altogether, as it holds nothing but the registration, so the next mask
    // again meets a registry that has to be created.
    ASSERT_EQ(Library().DllUnregisterServer(), S_OK);
  }
  WriteWholeFile(RegistryFile(), kForeign);
  // Under umask 077 a newly made file would get 0600. Finding 0640 afterwards therefore shows that
  // the old mode was carried over, even if the edit put a new file in its place.
  ASSERT_EQ(::chmod(RegistryFile().c_str(), 0640), 0);
  const mode_t old_mask = ::umask(077);
  EXPECT_EQ(Library().DllRegisterServer(), S_OK);
  ::umask(old_mask);
  struct stat status {};
  ASSERT_EQ(::stat(RegistryFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  ASSERT_EQ(Library().DllUnregisterServer(), S_OK);
}

}  // namespace
}  // namespace velmora::test
