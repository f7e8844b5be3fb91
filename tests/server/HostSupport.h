// Test helpers for a host that uses libvelmora.so the way a real host does:
// the library loaded with dlopen, every function looked up with dlsym, every
// object reached through its table of functions. Nothing here links against
// the library. Also: a reader of the .reg registry file written
// independently of the library's own, a recording event sink, recording host
// callbacks and small VARIANT builders.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "server/Automation.h"

namespace velmora::test {

namespace com = velmora::com;

// --- The library, as dlopen gives it ---

struct VelmoraApi {
  // LoadedLibrary fills these by name. A function added here needs its own Bind line there;
  // without one the pointer stays null and a call through it crashes.
  com::DllRegisterServerFunction DllRegisterServer = nullptr;
  com::DllUnregisterServerFunction DllUnregisterServer = nullptr;
  com::DllGetClassObjectFunction DllGetClassObject = nullptr;
  com::DllCanUnloadNowFunction DllCanUnloadNow = nullptr;
  com::SysAllocStringFunction SysAllocString = nullptr;
  com::SysAllocStringLenFunction SysAllocStringLen = nullptr;
  com::SysAllocStringByteLenFunction SysAllocStringByteLen = nullptr;
  com::SysFreeStringFunction SysFreeString = nullptr;
  com::SysStringLenFunction SysStringLen = nullptr;
  com::SysStringByteLenFunction SysStringByteLen = nullptr;
  com::VariantInitFunction VariantInit = nullptr;
  com::VariantClearFunction VariantClear = nullptr;
  com::VariantCopyFunction VariantCopy = nullptr;
  com::VariantChangeTypeFunction VariantChangeType = nullptr;
  com::VelmoraGetTypeLibraryFunction VelmoraGetTypeLibrary = nullptr;
  com::VelmoraGetErrorInfoFunction VelmoraGetErrorInfo = nullptr;
  com::VelmoraGetResourceFunction VelmoraGetResource = nullptr;
  com::VelmoraGetFileVersionFunction VelmoraGetFileVersion = nullptr;
};

class LoadedLibrary {
 public:
  // RTLD_NOW resolves the library's undefined symbols during the load, so a missing dependency
  // shows up here and not at a later call. RTLD_LOCAL keeps its exports out of the scope used by
  // libraries loaded afterwards.
  explicit LoadedLibrary(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) throw std::runtime_error(std::string("dlopen failed: ") + ::dlerror());
    Bind(api_.DllRegisterServer, "DllRegisterServer");
    Bind(api_.DllUnregisterServer, "DllUnregisterServer");
    Bind(api_.DllGetClassObject, "DllGetClassObject");
    Bind(api_.DllCanUnloadNow, "DllCanUnloadNow");
    Bind(api_.SysAllocString, "SysAllocString");
    Bind(api_.SysAllocStringLen, "SysAllocStringLen");
    Bind(api_.SysAllocStringByteLen, "SysAllocStringByteLen");
    Bind(api_.SysFreeString, "SysFreeString");
    Bind(api_.SysStringLen, "SysStringLen");
    Bind(api_.SysStringByteLen, "SysStringByteLen");
    Bind(api_.VariantInit, "VariantInit");
    Bind(api_.VariantClear, "VariantClear");
    Bind(api_.VariantCopy, "VariantCopy");
    Bind(api_.VariantChangeType, "VariantChangeType");
    Bind(api_.VelmoraGetTypeLibrary, "VelmoraGetTypeLibrary");
    Bind(api_.VelmoraGetErrorInfo, "VelmoraGetErrorInfo");
    Bind(api_.VelmoraGetResource, "VelmoraGetResource");
    Bind(api_.VelmoraGetFileVersion, "VelmoraGetFileVersion");
  }
  ~LoadedLibrary() {
    if (handle_) ::dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  const VelmoraApi& api() const { return api_; }
  void* handle() const { return handle_; }

 private:
  template <class Function>
  void Bind(Function& slot, const char* name) {
    void* symbol = ::dlsym(handle_, name);
    if (!symbol) throw std::runtime_error(std::string("missing export ") + name);
    // A POSIX loader hands out functions as object pointers.
    static_assert(sizeof(Function) == sizeof(void*));
    // C++ supports a cast from an object pointer to a function pointer only conditionally, so the
    // bytes are copied; the size check above keeps the copy whole.
    std::memcpy(&slot, &symbol, sizeof slot);
  }

  void* handle_;
  VelmoraApi api_;
};

// The built library under test (CMake passes its path).
inline const VelmoraApi& Library() {
  // Loaded at the first call and shared from then on; other threads wait while one constructs it.
  // If the constructor throws, the next call tries again.
  static LoadedLibrary library(VELMORA_LIBRARY_FILE);
  return library.api();
}

// --- Interface pointers and texts owned by the host ---

using com::ComPtr;

// Asks `from` for another interface; empty when it does not answer.
template <class Wanted, class From>
ComPtr<Wanted> Query(From* from, const com::IID& iid) {
  ComPtr<Wanted> wanted;
  // Only S_OK counts: any other code, even one COM regards as a success, gives an empty pointer.
  if (from->QueryInterface(iid, wanted.Out()) != com::S_OK) wanted.Reset();
  return wanted;
}

// Widens each char to one UTF-16 unit without decoding, so the input has to be plain ASCII.
inline std::u16string Utf16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Gives one char for each UTF-16 unit, so lengths match the input. A unit outside ASCII becomes
// '?', and a surrogate pair therefore becomes two of them.
inline std::string Ascii(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  return out;
}

// A BSTR made and freed by the library's own allocator.
class HostBstr {
 public:
  explicit HostBstr(std::u16string_view text)
      : text_(Library().SysAllocStringLen(text.data(), static_cast<com::UINT>(text.size()))) {}
  // The temporary UTF-16 string lives until the delegated constructor has returned, so the view is
  // still valid while the allocation reads it.
  explicit HostBstr(std::string_view ascii) : HostBstr(std::u16string_view(Utf16(ascii))) {}
  ~HostBstr() { Library().SysFreeString(text_); }
  HostBstr(const HostBstr&) = delete;
  HostBstr& operator=(const HostBstr&) = delete;
  com::BSTR get() const { return text_; }

 private:
  com::BSTR text_;
};

// Asks the library for the length instead of searching for a terminator, so embedded nulls
// survive. The BSTR is not freed; that stays with the caller.
inline std::string TextOf(com::BSTR text) {
  if (!text) return {};
  return Ascii(std::u16string_view(text, Library().SysStringLen(text)));
}

// --- VARIANT builders ---

inline com::VARIANT Empty() {
  // The other builders start from this value and then set vt and one union member. The two must
  // agree, because a reader picks the member by vt.
  com::VARIANT value;
  Library().VariantInit(&value);
  return value;
}
inline com::VARIANT BoolArg(bool flag) {
  com::VARIANT value = Empty();
  value.vt = com::VT_BOOL;
  // VARIANT_TRUE is -1, all bits set, and not the 1 a C++ bool converts to.
  value.boolVal = flag ? com::VARIANT_TRUE : com::VARIANT_FALSE;
  return value;
}
inline com::VARIANT I2Arg(std::int16_t number) {
  com::VARIANT value = Empty();
  value.vt = com::VT_I2;
  value.iVal = number;
  return value;
}
inline com::VARIANT I4Arg(std::int32_t number) {
  com::VARIANT value = Empty();
  value.vt = com::VT_I4;
  value.lVal = number;
  return value;
}
inline com::VARIANT UI4Arg(std::uint32_t number) {
  com::VARIANT value = Empty();
  value.vt = com::VT_UI4;
  value.ulVal = number;
  return value;
}
inline com::VARIANT R8Arg(double number) {
  com::VARIANT value = Empty();
  value.vt = com::VT_R8;
  value.dblVal = number;
  return value;
}
// Borrows the BSTR: the caller keeps it alive and frees it.
inline com::VARIANT TextArg(const HostBstr& text) {
  com::VARIANT value = Empty();
  value.vt = com::VT_BSTR;
  value.bstrVal = text.get();
  return value;
}
// Automation marks an omitted optional argument with a VT_ERROR value holding
// DISP_E_PARAMNOTFOUND, so the arguments around it keep their positions.
inline com::VARIANT MissingArg() {
  com::VARIANT value = Empty();
  value.vt = com::VT_ERROR;
  value.scode = com::DISP_E_PARAMNOTFOUND;
  return value;
}

// What one Invoke gave back. Frees the result and the exception's texts.
struct InvokeOutcome {
  // Starts as a failure, and bad_argument as an index no real argument has, so a field the call
  // left untouched can be told from a written one.
  com::HRESULT hr = com::E_FAIL;
  com::VARIANT result{};
  com::EXCEPINFO exception{};
  com::UINT bad_argument = 0xFFFFFFFF;

  // Use a fresh outcome for each call: InvokeInto and InvokeNamedInto free nothing that an earlier
  // call left in it.
  InvokeOutcome() { Library().VariantInit(&result); }
  // The caller of Invoke owns these texts. Those the callee did not set are still null from the
  // zero initialisation of `exception`.
  ~InvokeOutcome() {
    Library().VariantClear(&result);
    Library().SysFreeString(exception.bstrSource);
    Library().SysFreeString(exception.bstrDescription);
    Library().SysFreeString(exception.bstrHelpFile);
  }
  InvokeOutcome(const InvokeOutcome&) = delete;
  InvokeOutcome& operator=(const InvokeOutcome&) = delete;
};

// Calls `member` with `arguments` in their natural order (this helper puts
// them last-first, as DISPPARAMS wants). `named` gives the dispatch ids of
// the first arguments in DISPPARAMS order, when they are passed by name.
inline void InvokeInto(InvokeOutcome& out, com::IDispatch* object, com::DISPID member, com::WORD flags,
                       std::vector<com::VARIANT> arguments, std::vector<com::DISPID> named = {}) {
  // Arguments A, B, C become the array C, B, A. An id in `named` belongs to the array entry at the
  // same index, so a single id names C, the last argument, which is the form a property put needs
  // for its value.
  std::vector<com::VARIANT> reversed(arguments.rbegin(), arguments.rend());
  com::DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), named.empty() ? nullptr : named.data(),
                         static_cast<com::UINT>(reversed.size()), static_cast<com::UINT>(named.size())};
  out.hr = object->Invoke(member, com::IID_NULL, 0, flags, &params, &out.result, &out.exception, &out.bad_argument);
}

// Calls `member` with every argument passed by name, in DISPPARAMS order.
inline void InvokeNamedInto(InvokeOutcome& out, com::IDispatch* object, com::DISPID member, com::WORD flags,
                            std::vector<std::pair<com::DISPID, com::VARIANT>> named) {
  std::vector<com::VARIANT> arguments;
  std::vector<com::DISPID> ids;
  // Id and value are pushed together and not reversed, because the id at an index says which
  // parameter the value there is for. Both counts come out equal, which leaves no positional
  // argument.
  for (const auto& [id, value] : named) {
    ids.push_back(id);
    arguments.push_back(value);
  }
  com::DISPPARAMS params{arguments.data(), ids.data(), static_cast<com::UINT>(arguments.size()),
                         static_cast<com::UINT>(ids.size())};
  out.hr = object->Invoke(member, com::IID_NULL, 0, flags, &params, &out.result, &out.exception, &out.bad_argument);
}

// The dispatch ids of a member and its parameters, by name.
inline std::vector<com::DISPID> IdsOfNames(com::IDispatch* object, const std::vector<std::u16string>& names,
                                           com::HRESULT* hr_out = nullptr) {
  std::vector<com::OLECHAR*> pointers;
  // GetIDsOfNames takes pointers to writable text, so it gets copies. The pointers are taken once
  // the vector has its final size; growing it later could leave them dangling.
  std::vector<std::u16string> copies = names;
  for (std::u16string& name : copies) pointers.push_back(name.data());
  // 12345 marks an id that the call did not write.
  std::vector<com::DISPID> ids(names.size(), 12345);
  const com::HRESULT hr =
      object->GetIDsOfNames(com::IID_NULL, pointers.data(), static_cast<com::UINT>(pointers.size()), 0, ids.data());
  if (hr_out) *hr_out = hr;
  return ids;
}

// --- A recording event sink ---

struct MouseUpRecord {
  std::vector<com::VARTYPE> types;  // in natural order: Button, Shift, x, y
  std::int16_t button = 0;
  std::int16_t shift = 0;
  float x = 0;
  float y = 0;
};

// The test owns this sink, not its reference count: Release only counts down and deletes nothing.
// The sink therefore has to outlive each connection made to it, and the count shows whether the
// references taken were given back.
class RecordingSink final : public com::IDispatch {
 public:
  // The sink answers IUnknown, IDispatch and, when given, `events_id`.
  explicit RecordingSink(std::optional<com::IID> events_id = com::kKestrixEventsId, bool answers_dispatch = true)
      : events_id_(events_id), answers_dispatch_(answers_dispatch) {}
  ~RecordingSink() = default;

  // Each accepted id gets the same IDispatch pointer, since an event interface used through Invoke
  // needs no functions beyond IDispatch's. Success adds a reference that the caller must release.
  com::HRESULT QueryInterface(com::REFIID riid, void** object) override {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    // Without an events id, or with answers_dispatch off, the sink refuses that interface, so a
    // test can choose which one is available.
    const bool match = riid == com::IID_IUnknown || (answers_dispatch_ && riid == com::IID_IDispatch) ||
                       (events_id_ && riid == *events_id_);
    if (!match) return com::E_NOINTERFACE;
    AddRef();
    *object = static_cast<com::IDispatch*>(this);
    return com::S_OK;
  }
  com::ULONG AddRef() override { return ++references; }
  com::ULONG Release() override { return --references; }
  com::HRESULT GetTypeInfoCount(com::UINT* count) override {
    *count = 0;
    return com::S_OK;
  }
  com::HRESULT GetTypeInfo(com::UINT, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(com::REFIID, com::LPOLESTR*, com::UINT, com::LCID, com::DISPID*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT Invoke(com::DISPID member, com::REFIID, com::LCID, com::WORD flags, com::DISPPARAMS* params,
                      com::VARIANT*, com::EXCEPINFO* exception, com::UINT*) override {
    ++invocations;
    last_member = member;
    last_flags = flags;
    if (member == com::kDispidMouseUp && params && params->cArgs == 4 && params->cNamedArgs == 0) {
      MouseUpRecord record;
      // rgvarg holds the last argument first: index 3 is Button, 2 is Shift, 1 is x and 0 is y.
      // Counting down records the types in natural order.
      for (int i = 3; i >= 0; --i) record.types.push_back(params->rgvarg[i].vt);
      record.button = *params->rgvarg[3].piVal;
      record.shift = *params->rgvarg[2].piVal;
      record.x = *params->rgvarg[1].pfltVal;
      record.y = *params->rgvarg[0].pfltVal;
      // Stored before the overwrite below, so the record keeps the values that arrived.
      mouse_ups.push_back(record);
      if (overwrite_arguments) {
        // A handler that writes into its by-reference arguments.
        *params->rgvarg[3].piVal = 111;
        *params->rgvarg[2].piVal = 222;
        *params->rgvarg[1].pfltVal = -1.5f;
        *params->rgvarg[0].pfltVal = -2.5f;
      }
    }
    // Runs after the event is recorded but before Invoke returns, so a test can act on the control
    // while it is still firing.
    if (on_invoke) on_invoke();
    if (fail_with_exception && exception) {
      // Allocated by the library because the caller of Invoke takes the text over and frees it
      // with SysFreeString.
      exception->bstrDescription = Library().SysAllocString(u"sink failed");
      exception->scode = com::E_FAIL;
      return com::DISP_E_EXCEPTION;
    }
    return com::S_OK;
  }

  // Starts at zero because the test itself holds no counted reference; zero again means that takes
  // and releases balanced.
  long references = 0;
  int invocations = 0;
  com::DISPID last_member = 0;
  com::WORD last_flags = 0;
  std::vector<MouseUpRecord> mouse_ups;
  bool overwrite_arguments = true;
  bool fail_with_exception = false;
  std::function<void()> on_invoke;

 private:
  std::optional<com::IID> events_id_;
  bool answers_dispatch_;
};

// --- Recording host callbacks ---

struct PresentedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  // Rows follow each other without padding. x has to be below width: in an image 3 wide, At(3, 0)
  // is index 3, the first pixel of the next row. An index past the end throws std::out_of_range.
  std::uint32_t At(int x, int y) const { return pixels.at(static_cast<std::size_t>(y * width + x)); }
};

// The callbacks carry the address of this object, so it must stay in place and live for as long as
// they can be called.
struct HostRecorder {
  int presents = 0;
  PresentedImage last;
  std::vector<std::pair<double, double>> extents;
  std::vector<MouseUpRecord> mouse_ups;
  std::function<void()> on_present;

  // The lambdas capture nothing, which lets them convert to plain function pointers; `user` brings
  // the recorder back. The default of 15 twips per pixel equals 96 pixels per inch, a twip being
  // 1/1440 inch.
  com::KestrixHostCallbacks Callbacks(double twips_x = 15, double twips_y = 15) {
    com::KestrixHostCallbacks callbacks{};
    callbacks.struct_size = sizeof callbacks;
    callbacks.user = this;
    callbacks.present = [](void* user, const com::KestrixImage* image) {
      auto& self = *static_cast<HostRecorder*>(user);
      ++self.presents;
      self.last.width = image->width;
      self.last.height = image->height;
      self.last.pixels.clear();
      // Copied row by row to drop a gap between rows. With width 3 and stride 4, row 1 starts at
      // source index 4 and lands at index 3 of the copy.
      for (int y = 0; y < image->height; ++y) {
        const std::uint32_t* row = image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride_pixels;
        self.last.pixels.insert(self.last.pixels.end(), row, row + image->width);
      }
      if (self.on_present) self.on_present();
    };
    callbacks.extent_changed = [](void* user, double width_twips, double height_twips) {
      static_cast<HostRecorder*>(user)->extents.emplace_back(width_twips, height_twips);
    };
    callbacks.mouse_up = [](void* user, std::int16_t* button, std::int16_t* shift, float* x, float* y) {
      auto& self = *static_cast<HostRecorder*>(user);
      self.mouse_ups.push_back({{}, *button, *shift, *x, *y});
      *button = -7;  // written back; must change nothing
      *x = 1000;
    };
    callbacks.twips_per_pixel_x = twips_x;
    callbacks.twips_per_pixel_y = twips_y;
    return callbacks;
  }
};

// --- The registry file, read the way a host reads it ---

class RegistryReader {
 public:
  // Goes line by line while `key` remembers the section that value lines belong to. Names are
  // lowercased here and again on lookup, so they compare without regard to ASCII case.
  explicit RegistryReader(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::string key;
    while (std::getline(lines, line)) {
      // getline removes only the line feed; a carriage return left behind would hide the closing
      // bracket of a key line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        key = Lower(line.substr(1, line.size() - 2));
        // Creates the entry even when no value follows, so HasKey also finds an empty key.
        keys_[key];
        continue;
      }
      if (key.empty() || line.empty() || line[0] == ';') continue;
      std::size_t at = 0;
      std::string name;
      // @ is the key's default value, stored under the empty name that Value uses when given none.
      if (line[0] == '@') {
        at = 1;
      } else if (line[0] == '"') {
        name = Quoted(line, at);
      } else {
        continue;
      }
      // When the closing quote is missing, Quoted leaves `at` past the end, hence the bounds check
      // before the character is read.
      if (at >= line.size() || line[at] != '=') continue;
      ++at;
      // Only quoted texts are kept; for a value of another form, such as dword:, Value answers
      // nullopt.
      if (at < line.size() && line[at] == '"') keys_[key][Lower(name)] = Quoted(line, at);
    }
  }

  bool HasKey(const std::string& key) const { return keys_.count(Lower(key)) != 0; }
  std::optional<std::string> Value(const std::string& key, const std::string& name = "") const {
    const auto found = keys_.find(Lower(key));
    if (found == keys_.end()) return std::nullopt;
    const auto value = found->second.find(Lower(name));
    if (value == found->second.end()) return std::nullopt;
    return value->second;
  }
  std::size_t key_count() const { return keys_.size(); }

 private:
  static std::string Lower(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }
  // Expects `at` on the opening quote and moves it behind the closing one. A backslash makes the
  // next character literal, so a doubled backslash reads as one and an escaped quote does not end
  // the text.
  static std::string Quoted(const std::string& line, std::size_t& at) {
    std::string out;
    for (++at; at < line.size() && line[at] != '"'; ++at) {
      if (line[at] == '\\' && at + 1 < line.size()) ++at;
      out.push_back(line[at]);
    }
    ++at;
    return out;
  }

  std::map<std::string, std::map<std::string, std::string>> keys_;
};

// A GUID from "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", as a host parses it.
inline std::optional<com::GUID> GuidFromRegistryText(const std::string& text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  std::string digits;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != '-') digits.push_back(text[i]);
  }
  if (digits.size() != 32) return std::nullopt;
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
  };
  com::GUID guid{};
  // The first three fields are numbers written most significant digit first, while Data4 is a
  // plain run of bytes. {01020304-0506-0708-090A-0B0C0D0E0F10} gives Data1 0x01020304, Data2
  // 0x0506, Data3 0x0708 and a Data4 that starts 09 0A.
  guid.Data1 =
      (std::uint32_t{byte(0)} << 24) | (std::uint32_t{byte(1)} << 16) | (std::uint32_t{byte(2)} << 8) | byte(3);
  guid.Data2 = static_cast<std::uint16_t>((byte(4) << 8) | byte(5));
  guid.Data3 = static_cast<std::uint16_t>((byte(6) << 8) | byte(7));
  for (std::size_t i = 0; i < 8; ++i) guid.Data4[i] = byte(8 + i);
  return guid;
}

// A file that cannot be opened gives an empty text and not an error.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

// Points XDG_CONFIG_HOME somewhere else for as long as it lives.
class ScopedConfigHome {
 public:
  // The old value is copied because setenv may invalidate the pointer getenv returned. The
  // environment belongs to the whole process, so no other thread should be reading it while this
  // is created or destroyed.
  explicit ScopedConfigHome(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  ~ScopedConfigHome() {
    if (old_) {
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

 private:
  // Holds no value when the variable was unset, which differs from a variable set to an empty
  // text.
  std::optional<std::string> old_;
};

// A control made through the class factory, with the interfaces a host uses.
struct HostedControl {
  // Three counted references to one control, each of which has to be released before the control
  // can go.
  ComPtr<com::IDispatch> dispatch;
  ComPtr<com::_Kestrix> dual;
  ComPtr<com::IKestrixSite> site;

  static HostedControl Create() {
    HostedControl control;
    ComPtr<com::IClassFactory> factory;
    EXPECT_EQ(Library().DllGetClassObject(com::kKestrixClassId, com::IID_IClassFactory, factory.Out()), com::S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, com::IID_IDispatch, control.dispatch.Out()), com::S_OK);
    if (control.dispatch) {
      control.dual = Query<com::_Kestrix>(control.dispatch.get(), com::kKestrixInterfaceId);
      control.site = Query<com::IKestrixSite>(control.dispatch.get(), com::kKestrixSiteId);
    }
    EXPECT_TRUE(control.dual);
    EXPECT_TRUE(control.site);
    return control;
  }
};

}  // namespace velmora::test
