// The Invoke run.
#include "fuzz/InvokeRun.h"

#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "server/Automation.h"

namespace velmora::fuzzing {
namespace {

using namespace velmora::com;

// Turns a byte string into one to four IDispatch::Invoke calls on a single control and runs
// conversions on the arguments of each. Reader hands out the bytes and yields zeros once they run
// out, so input of any length, even none, can be decoded. MakeArgument builds the VARIANTs and
// parks what they point at in a Storage that lives for one call. RunInvoke ties these together,
// then releases the control and asks the library whether it still holds objects.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint8_t Byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
  std::uint32_t Dword() { return Word() | (static_cast<std::uint32_t>(Word()) << 16); }
  std::uint64_t Qword() { return Dword() | (static_cast<std::uint64_t>(Dword()) << 32); }
  bool empty() const { return at_ >= bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

constexpr std::array<DISPID, 14> kDispids = {
    0x60030002, 0x60030003, 0x60030006, 0x60030007, 0x60030008, 0x68030001, 0x68030000,
    0x6003000C, DISPID_VALUE, DISPID_UNKNOWN, DISPID_PROPERTYPUT, 1, 2, 0x60030004};

// MakeArgument takes the pick modulo 22, so a pick of 37 gives entry 15, VT_ARRAY | VT_I4.
constexpr std::array<VARTYPE, 22> kTypes = {
    VT_EMPTY, VT_NULL,  VT_I2,   VT_I4,    VT_R4,      VT_R8,     VT_BSTR,         VT_DISPATCH,
    VT_ERROR, VT_BOOL,  VT_VARIANT, VT_UNKNOWN, VT_UI1, VT_UI4, VT_HRESULT, VT_ARRAY | VT_I4,
    VT_BYREF | VT_I2, VT_BYREF | VT_I4, VT_BYREF | VT_R8, VT_BYREF | VT_BSTR, VT_BYREF | VT_BOOL,
    VT_BYREF | VT_VARIANT};

constexpr std::array<VARTYPE, 9> kTargets = {VT_EMPTY, VT_I2, VT_I4, VT_UI4, VT_R4, VT_R8, VT_BOOL, VT_BSTR, VT_NULL};

// What the arguments point at, kept for the whole call.
struct Storage {
  // Deques, because push_back leaves earlier elements where they are; a vector could move them and
  // leave the pointers in finished arguments dangling.
  std::deque<std::uint64_t> numbers;
  std::deque<BSTR> texts;
  std::deque<VARIANT> variants;
  // The strings are freed here and nowhere else, so an argument must not go through VariantClear:
  // that would free its string twice.
  ~Storage() {
    for (BSTR text : texts) SysFreeString(text);
  }
};

BSTR MakeText(Reader& in, Storage& storage) {
  std::u16string text(in.Byte() % 12, u'\0');
  for (char16_t& unit : text) {
    const std::uint8_t pick = in.Byte();
    // Mostly letters, digits and punctuation; now and then any code unit.
    unit = pick < 200 ? static_cast<char16_t>(u' ' + pick % 95) : static_cast<char16_t>(in.Word());
  }
  // The length is passed along, so a zero unit inside the text does not cut it short.
  BSTR made = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  storage.texts.push_back(made);
  return made;
}

VARIANT MakeArgument(Reader& in, Storage& storage, int depth) {
  VARIANT value;
  VariantInit(&value);
  const std::uint8_t pick = in.Byte();
  value.vt = pick < 240 ? kTypes[pick % kTypes.size()] : in.Word();  // now and then any tag
  const bool null_reference = (in.Byte() & 7) == 0;
  // Only the by-reference bit is masked off: both forms of a type share a case, while arrays keep
  // their bit and reach the default.
  switch (value.vt & ~VT_BYREF) {
    case VT_BSTR:
      if (value.vt & VT_BYREF) {
        storage.numbers.push_back(0);
        // The 64-bit cell serves as room for the BSTR pointer. MakeText adds to texts only, so the
        // slot stays put.
        BSTR* slot = reinterpret_cast<BSTR*>(&storage.numbers.back());
        *slot = MakeText(in, storage);
        value.pbstrVal = null_reference ? nullptr : slot;
      } else {
        value.bstrVal = (in.Byte() & 3) == 0 ? nullptr : MakeText(in, storage);
      }
      return value;
    case VT_VARIANT:
      if (value.vt & VT_BYREF) {
        // Nesting ends at depth 2, whose target is an empty VARIANT. The inner call does its own
        // push_back first, so back() is this argument's target.
        storage.variants.push_back(depth < 2 ? MakeArgument(in, storage, depth + 1) : VARIANT{});
        value.pvarVal = null_reference ? nullptr : &storage.variants.back();
      }
      return value;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      value.punkVal = nullptr;  // a null object: there is no other to give
      return value;
    default:
      break;
  }
  if (value.vt & VT_BYREF) {
    storage.numbers.push_back(in.Qword());
    value.byref = null_reference ? nullptr : &storage.numbers.back();
  } else {
    value.llVal = static_cast<std::int64_t>(in.Qword());
  }
  return value;
}

}  // namespace

std::string RunInvoke(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  IClassFactory* factory = nullptr;
  if (DllGetClassObject(kKestrixClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) {
    return "no class factory";
  }
  IDispatch* control = nullptr;
  const HRESULT made = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control));
  factory->Release();
  if (made != S_OK || !control) return "no control";

  // Empty input makes no call at all and only checks creation and release.
  for (int call = 0, calls = in.Byte() % 4 + 1; call < calls && !in.empty(); ++call) {
    Storage storage;
    const std::uint8_t pick = in.Byte();
    const DISPID member = pick < 240 ? kDispids[pick % kDispids.size()] : static_cast<DISPID>(in.Dword());
    const WORD flags = in.Word();
    const UINT count = in.Byte() % 7;
    // Named arguments are part of the total in DISPPARAMS, so their number stays within 0 to
    // count.
    const UINT named = count == 0 ? 0 : in.Byte() % (count + 1);
    std::vector<VARIANT> arguments;
    for (UINT i = 0; i < count; ++i) arguments.push_back(MakeArgument(in, storage, 0));
    std::vector<DISPID> names;
    for (UINT i = 0; i < named; ++i) {
      const std::uint8_t name = in.Byte();
      names.push_back(name < 200 ? static_cast<DISPID>(name % 3) : name < 240 ? DISPID_PROPERTYPUT
                                                                               : static_cast<DISPID>(in.Dword()));
    }
    const std::uint8_t pointers = in.Byte();
    DISPPARAMS params{arguments.empty() ? nullptr : arguments.data(), names.empty() ? nullptr : names.data(), count,
                      named};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception;
    // Zeroed so that the three frees below get null, which SysFreeString accepts, when Invoke
    // leaves the structure alone.
    std::memset(&exception, 0, sizeof exception);
    UINT bad_argument = 0;
    control->Invoke(member, IID_NULL, 0, flags, (pointers & 1) ? nullptr : &params, (pointers & 2) ? nullptr : &result,
                    (pointers & 4) ? nullptr : &exception, (pointers & 8) ? nullptr : &bad_argument);
    VariantClear(&result);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);

    // Every argument through every conversion, into a fresh value and in place.
    for (VARIANT& argument : arguments) {
      for (VARTYPE target : kTargets) {
        VARIANT converted;
        VariantInit(&converted);
        VariantChangeType(&converted, &argument, 0, target);
        VariantClear(&converted);
      }
    }
    if (!arguments.empty()) {
      VARIANT copy;
      VariantInit(&copy);
      // Converting in place releases the old value, so it runs on a copy with its own string, not
      // on the argument whose string Storage frees.
      if (VariantCopy(&copy, &arguments.front()) == S_OK) {
        VariantChangeType(&copy, &copy, 0, kTargets[in.Byte() % kTargets.size()]);
        VariantClear(&copy);
      }
    }
  }
  control->Release();
  if (DllCanUnloadNow() != S_OK) return "an object of the library is still alive after the control was released";
  return {};
}

}  // namespace velmora::fuzzing
