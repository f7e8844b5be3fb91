// VARIANT life cycle and conversion for hosts and for Invoke's argument
// coercion. Conversions follow what an automation host expects: numbers
// convert into each other with range checks (reals round to nearest, halves to
// even), booleans are -1 / 0 and any non-zero number is True, text parses as a
// number (or "True"/"False" for a boolean) and numbers print as text.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "server/Automation.h"
#include "server/Text.h"

namespace velmora::com {
namespace {

// A source value read out of a VARIANT, whatever its tag.
struct SourceValue {
  // The kind selects which one field below holds the value; the others keep their defaults and
  // mean nothing. An Empty source uses none of them.
  enum class Kind { Empty, Integer, Real, Boolean, Text } kind = Kind::Empty;
  std::int64_t integer = 0;
  double real = 0;
  bool boolean = false;
  std::u16string_view text;
};

// Reduces the many VARIANT tags to five kinds, so each converter below handles kinds instead of
// tags. It runs before anything is written to a destination, and a failure here means the value
// can't take part in any conversion.
HRESULT ReadSource(const VARIANT& value, SourceValue& out) {
  const bool by_reference = (value.vt & VT_BYREF) != 0;
  const VARTYPE base = value.vt & static_cast<VARTYPE>(~VT_BYREF);
  // One test covers every by-reference case below, because the typed pointers share storage with
  // byref. No case may dereference before it.
  if (by_reference && !value.byref) return E_POINTER;
  using Kind = SourceValue::Kind;
  switch (base) {
    case VT_EMPTY:
      // An empty value has no storage to point at, so the by-reference form is an invalid tag, not
      // an empty source.
      if (by_reference) return DISP_E_BADVARTYPE;
      out.kind = Kind::Empty;
      return S_OK;
    case VT_I2:
      out.kind = Kind::Integer;
      out.integer = by_reference ? *value.piVal : value.iVal;
      return S_OK;
    case VT_I4:
      out.kind = Kind::Integer;
      out.integer = by_reference ? *value.plVal : value.lVal;
      return S_OK;
    case VT_UI4:
      out.kind = Kind::Integer;
      out.integer = by_reference ? *value.pulVal : value.ulVal;
      return S_OK;
    case VT_UI1:
      out.kind = Kind::Integer;
      out.integer = by_reference ? *value.pbVal : value.bVal;
      return S_OK;
    case VT_R4:
      out.kind = Kind::Real;
      out.real = by_reference ? *value.pfltVal : value.fltVal;
      return S_OK;
    case VT_R8:
      out.kind = Kind::Real;
      out.real = by_reference ? *value.pdblVal : value.dblVal;
      return S_OK;
    case VT_BOOL:
      out.kind = Kind::Boolean;
      // Any non-zero stored value counts as true, not just -1, so a host that writes 1 still
      // converts to True and, as a number, to -1.
      out.boolean = (by_reference ? *value.pboolVal : value.boolVal) != 0;
      return S_OK;
    case VT_BSTR:
      out.kind = Kind::Text;
      // The text is a view into the caller's string, not a copy. The source VARIANT must stay
      // alive and uncleared until the conversion has finished.
      out.text = server::BstrText(by_reference ? *value.pbstrVal : value.bstrVal);
      return S_OK;
    case VT_VARIANT:
      if (!by_reference) return DISP_E_BADVARTYPE;
      if ((value.pvarVal->vt & VT_TYPEMASK) == VT_VARIANT) return DISP_E_BADVARTYPE;  // one level only
      // The inner variant may itself refer to a plain value by reference. The test above stops a
      // variant that refers to another variant, so the recursion goes no deeper than one call.
      return ReadSource(*value.pvarVal, out);
    case VT_NULL:
    case VT_ERROR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // These tags are known but carry no value that converts, hence a type mismatch; the default
      // branch reports tags this reader doesn't recognise as bad types.
      return DISP_E_TYPEMISMATCH;
    default:
      return DISP_E_BADVARTYPE;
  }
}

// ASCII text without surrounding spaces; empty optional for other characters.
std::optional<std::string> AsciiOf(std::u16string_view text) {
  std::string ascii;
  for (char16_t unit : text) {
    // Must come before the narrowing cast: U+0131 would otherwise lose its high byte and pass as
    // the digit 1.
    if (unit >= 0x80) return std::nullopt;
    ascii.push_back(static_cast<char>(unit));
  }
  const auto first = ascii.find_first_not_of(' ');
  // Text that is empty or all spaces gives an empty string, which ParseNumber then refuses, so a
  // blank string is a type mismatch and not zero.
  if (first == std::string::npos) return std::string();
  const auto last = ascii.find_last_not_of(' ');
  return ascii.substr(first, last - first + 1);
}

// A number from text: an integer when the whole text is one, else a real.
HRESULT ParseNumber(std::u16string_view text, SourceValue& out) {
  const auto ascii = AsciiOf(text);
  if (!ascii || ascii->empty()) return DISP_E_TYPEMISMATCH;
  const char* begin = ascii->data();
  const char* end = begin + ascii->size();
  if (*begin == '+') ++begin;  // from_chars takes no plus sign
  std::int64_t integer = 0;
  auto [integer_end, integer_error] = std::from_chars(begin, end, integer);
  // Both conditions matter. "12.5" parses as 12 but stops at the point, and twenty nines overflow
  // 64 bits; each falls through to the real parse below.
  if (integer_error == std::errc() && integer_end == end) {
    out.kind = SourceValue::Kind::Integer;
    out.integer = integer;
    return S_OK;
  }
  double real = 0;
  auto [real_end, real_error] = std::from_chars(begin, end, real);
  if (real_error == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  // Trailing characters refuse the whole text, so "12abc" is a mismatch and not 12.
  if (real_error != std::errc() || real_end != end) return DISP_E_TYPEMISMATCH;
  out.kind = SourceValue::Kind::Real;
  out.real = real;
  return S_OK;
}

// The source as an integer in [low, high], reals rounded halves to even.
HRESULT ToInteger(const SourceValue& source, std::int64_t low, std::int64_t high, std::int64_t& out) {
  using Kind = SourceValue::Kind;
  switch (source.kind) {
    case Kind::Empty: out = 0; break;
    case Kind::Boolean: out = source.boolean ? -1 : 0; break;
    case Kind::Integer: out = source.integer; break;
    case Kind::Real: {
      if (!std::isfinite(source.real)) return DISP_E_OVERFLOW;
      // Rounding comes before the range check, using the default rounding mode: 2.5 gives 2 and
      // 3.5 gives 4. For a 16-bit target 32767.4 becomes 32767 and fits, while 32767.5 becomes
      // 32768 and overflows.
      const double rounded = std::nearbyint(source.real);
      // Checked while still a double, since casting a value outside the 64-bit range is undefined.
      // The limits passed in are at most 32 bits wide, so they are exact as doubles.
      if (rounded < static_cast<double>(low) || rounded > static_cast<double>(high)) return DISP_E_OVERFLOW;
      out = static_cast<std::int64_t>(rounded);
      return S_OK;
    }
    case Kind::Text: {
      SourceValue number;
      if (const HRESULT hr = ParseNumber(source.text, number); Failed(hr)) return hr;
      // ParseNumber yields only Integer or Real, so this recurses once; "2.5" therefore rounds
      // just as the real 2.5 does.
      return ToInteger(number, low, high, out);
    }
  }
  // On overflow `out` already holds the unfitting value, so callers must test the result before
  // using it.
  return (out < low || out > high) ? DISP_E_OVERFLOW : S_OK;
}

HRESULT ToReal(const SourceValue& source, double& out) {
  using Kind = SourceValue::Kind;
  switch (source.kind) {
    case Kind::Empty: out = 0; return S_OK;
    case Kind::Boolean: out = source.boolean ? -1 : 0; return S_OK;
    case Kind::Integer: out = static_cast<double>(source.integer); return S_OK;
    case Kind::Real: out = source.real; return S_OK;
    case Kind::Text: {
      SourceValue number;
      if (const HRESULT hr = ParseNumber(source.text, number); Failed(hr)) return hr;
      return ToReal(number, out);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ToBoolean(const SourceValue& source, bool& out) {
  using Kind = SourceValue::Kind;
  switch (source.kind) {
    case Kind::Empty: out = false; return S_OK;
    case Kind::Boolean: out = source.boolean; return S_OK;
    case Kind::Integer: out = source.integer != 0; return S_OK;
    case Kind::Real: out = source.real != 0; return S_OK;
    case Kind::Text: {
      // Text with a non-ASCII character skips the word test and is then refused by ParseNumber.
      // Trimming lets " True " match.
      if (const auto ascii = AsciiOf(source.text)) {
        const std::u16string word(ascii->begin(), ascii->end());
        if (server::EqualsIgnoringCase(word, u"True")) {
          out = true;
          return S_OK;
        }
        if (server::EqualsIgnoringCase(word, u"False")) {
          out = false;
          return S_OK;
        }
      }
      SourceValue number;
      if (const HRESULT hr = ParseNumber(source.text, number); Failed(hr)) return hr;
      // Reached for numeric text: "0" gives false, "0.5" gives true because the real is compared
      // with zero without rounding.
      return ToBoolean(number, out);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ToText(const SourceValue& source, std::u16string& out) {
  using Kind = SourceValue::Kind;
  char buffer[64];
  std::to_chars_result printed{buffer, std::errc()};
  switch (source.kind) {
    case Kind::Empty: out.clear(); return S_OK;
    case Kind::Text: out.assign(source.text); return S_OK;
    case Kind::Boolean: out = source.boolean ? u"True" : u"False"; return S_OK;
    case Kind::Integer: printed = std::to_chars(buffer, buffer + sizeof buffer, source.integer); break;
    case Kind::Real: printed = std::to_chars(buffer, buffer + sizeof buffer, source.real); break;
  }
  // Only the two numeric kinds get here; the others have returned above.
  if (printed.ec != std::errc()) return DISP_E_OVERFLOW;
  // Widens each char to one UTF-16 unit, which is correct because to_chars writes only ASCII.
  out.assign(buffer, printed.ptr);
  return S_OK;
}

// Writes the converted value into `out` (an empty VARIANT).
HRESULT Convert(const SourceValue& source, VARTYPE type, VARIANT& out) {
  std::int64_t integer = 0;
  HRESULT hr = S_OK;
  switch (type) {
    case VT_EMPTY:
      // Only an empty source converts to empty; `out` already has that tag, so nothing is written.
      if (source.kind != SourceValue::Kind::Empty) return DISP_E_TYPEMISMATCH;
      return S_OK;
    case VT_I2:
      hr = ToInteger(source, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max(),
                     integer);
      if (Succeeded(hr)) out.iVal = static_cast<std::int16_t>(integer);
      break;
    case VT_I4:
      hr = ToInteger(source, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                     integer);
      if (Succeeded(hr)) out.lVal = static_cast<std::int32_t>(integer);
      break;
    case VT_UI4:
      hr = ToInteger(source, 0, std::numeric_limits<std::uint32_t>::max(), integer);
      if (Succeeded(hr)) out.ulVal = static_cast<std::uint32_t>(integer);
      break;
    case VT_R4: {
      double real = 0;
      hr = ToReal(source, real);
      // Narrowing a finite double beyond the float range is undefined, so 1e300 is refused here.
      // Infinities and NaN have float forms and pass through.
      if (Succeeded(hr) && std::isfinite(real) && std::fabs(real) > std::numeric_limits<float>::max()) {
        hr = DISP_E_OVERFLOW;
      }
      if (Succeeded(hr)) out.fltVal = static_cast<float>(real);
      break;
    }
    case VT_R8:
      hr = ToReal(source, out.dblVal);
      break;
    case VT_BOOL: {
      bool boolean = false;
      hr = ToBoolean(source, boolean);
      if (Succeeded(hr)) out.boolVal = boolean ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: {
      std::u16string text;
      hr = ToText(source, text);
      if (Succeeded(hr)) {
        out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!out.bstrVal) hr = E_OUTOFMEMORY;
      }
      break;
    }
    default:
      // VT_UI1 ends here too: it can be read as a source but isn't offered as a target.
      return DISP_E_BADVARTYPE;
  }
  // The tag is set last and only on success, so a failed conversion leaves `out` tagged empty with
  // nothing to free.
  if (Succeeded(hr)) out.vt = type;
  return hr;
}

}  // namespace

extern "C" {

// Overwrites without releasing, so it is for fresh storage or a value whose contents are already
// freed or handed on. On a live string or object it would lose the reference.
void VariantInit(VARIANT* value) {
  if (!value) return;
  std::memset(value, 0, sizeof *value);
  value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (!value) return E_POINTER;
  // A by-reference value doesn't own what it points at, so it is only reset and the target is left
  // untouched.
  if ((value->vt & VT_BYREF) == 0) {
    switch (value->vt) {
      case VT_BSTR: SysFreeString(value->bstrVal); break;
      case VT_DISPATCH:
        if (value->pdispVal) value->pdispVal->Release();
        break;
      case VT_UNKNOWN:
        if (value->punkVal) value->punkVal->Release();
        break;
      case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_UI4: case VT_UI1:
      case VT_R4: case VT_R8: case VT_BOOL: case VT_ERROR:
        break;
      default:
        return DISP_E_BADVARTYPE;  // not a type this library can free; left alone
    }
  }
  VariantInit(value);
  return S_OK;
}

// Builds an owning copy first and clears the destination afterwards, so a failed allocation or
// unsupported tag leaves the destination as it was. By-reference values are copied as pointers,
// and both variants then share the target.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (!destination || !source) return E_POINTER;
  if (destination == source) return S_OK;
  VARIANT copy = *source;
  if ((source->vt & VT_BYREF) == 0) {
    switch (source->vt) {
      case VT_BSTR:
        if (source->bstrVal) {
          // Copies by byte length, so embedded nulls and an odd trailing byte survive.
          copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                               SysStringByteLen(source->bstrVal));
          if (!copy.bstrVal) return E_OUTOFMEMORY;
        }
        break;
      case VT_DISPATCH:
        // The bitwise copy holds the same pointer, so it needs its own reference. Taking it before
        // the destination is cleared keeps the object alive even if the destination held the last
        // one.
        if (source->pdispVal) source->pdispVal->AddRef();
        break;
      case VT_UNKNOWN:
        if (source->punkVal) source->punkVal->AddRef();
        break;
      case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_UI4: case VT_UI1:
      case VT_R4: case VT_R8: case VT_BOOL: case VT_ERROR:
        break;
      default:
        return DISP_E_BADVARTYPE;
    }
  }
  if (const HRESULT hr = VariantClear(destination); Failed(hr)) {
    // Gives back the string or reference just acquired, since the copy won't reach the
    // destination.
    VariantClear(&copy);
    return hr;
  }
  *destination = copy;
  return S_OK;
}

// Reads the source, converts into a local, then replaces the destination. Destination and source
// may be the same variant, and a failure at any step leaves the destination unchanged.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type) {
  (void)flags;  // no conversion here consults an object's default value
  if (!destination || !source) return E_POINTER;
  SourceValue value;
  if (const HRESULT hr = ReadSource(*source, value); Failed(hr)) return hr;
  VARIANT converted;
  VariantInit(&converted);
  // Text is converted before the destination (possibly the source) is cleared.
  if (const HRESULT hr = Convert(value, type, converted); Failed(hr)) return hr;
  if (const HRESULT hr = VariantClear(destination); Failed(hr)) {
    VariantClear(&converted);
    return hr;
  }
  *destination = converted;
  return S_OK;
}

}  // extern "C"

}  // namespace velmora::com
