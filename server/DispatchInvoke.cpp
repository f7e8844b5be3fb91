// Late-bound calls of _Kestrix from the member table.
#include "server/DispatchInvoke.h"

#include <array>
#include <optional>

#include "server/Automation.h"
#include "server/Boundary.h"
#include "server/MemberTable.h"
#include "server/Text.h"

namespace velmora::server {
namespace {

using namespace velmora::com;

WORD FlagsAccepted(MemberKind kind) {
  switch (kind) {
    case MemberKind::Method: return DISPATCH_METHOD;
    case MemberKind::PropertyGet: return DISPATCH_PROPERTYGET;
    case MemberKind::PropertyPut: return DISPATCH_PROPERTYPUT;
  }
  return 0;
}

// A VARIANT that is cleared when it goes.
class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&value_); }
  ~OwnedVariant() { VariantClear(&value_); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  VARIANT& get() { return value_; }

 private:
  VARIANT value_;
};

// The argument as passed, looking through one VT_BYREF|VT_VARIANT.
const VARIANT& Unwrapped(const VARIANT& argument) {
  if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal) return *argument.pvarVal;
  return argument;
}

bool IsMissing(const VARIANT& argument) { return argument.vt == VT_ERROR && argument.scode == DISP_E_PARAMNOTFOUND; }

// Coerces one argument; the failure is the DISP_E code to report for it.
HRESULT Coerce(const VARIANT& passed, ValueType type, OwnedVariant& holder, CoercedArgument& out) {
  const VARIANT& argument = Unwrapped(passed);
  if (IsMissing(argument)) return DISP_E_PARAMNOTOPTIONAL;
  HRESULT hr = S_OK;
  switch (type) {
    case ValueType::Text:
      hr = VariantChangeType(&holder.get(), &argument, 0, VT_BSTR);
      if (Succeeded(hr)) {
        if (!FileNameToPath(BstrText(holder.get().bstrVal))) return DISP_E_TYPEMISMATCH;
        out.text = holder.get().bstrVal;
      }
      break;
    case ValueType::Boolean:
      hr = VariantChangeType(&holder.get(), &argument, 0, VT_BOOL);
      if (Succeeded(hr)) out.boolean = holder.get().boolVal != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case ValueType::Color: {
      // Colours come as VT_I4 as often as VT_UI4: the bits are the colour.
      const VARTYPE base = argument.vt & static_cast<VARTYPE>(~VT_BYREF);
      const VARTYPE through = (base == VT_UI4) ? VT_UI4 : VT_I4;
      hr = VariantChangeType(&holder.get(), &argument, 0, through);
      if (Succeeded(hr)) out.color = through == VT_UI4 ? holder.get().ulVal : static_cast<OLE_COLOR>(holder.get().lVal);
      break;
    }
  }
  // Out of memory and out of range keep their own codes; any other failure
  // (a wrong type, a null by-reference pointer) is a type mismatch.
  if (hr == E_OUTOFMEMORY || hr == DISP_E_OVERFLOW) return hr;
  return Failed(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

}  // namespace

HRESULT NamesToDispatchIds(LPOLESTR* names, UINT name_count, DISPID* dispids) noexcept {
  if (name_count == 0) return E_INVALIDARG;
  if (!names || !dispids) return E_POINTER;
  for (UINT i = 0; i < name_count; ++i) dispids[i] = DISPID_UNKNOWN;
  const MemberSpec* member = FindMember(TerminatedText(names[0]));
  if (!member) return DISP_E_UNKNOWNNAME;
  dispids[0] = member->dispid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < name_count; ++i) {
    const std::u16string_view name = TerminatedText(names[i]);
    for (std::size_t p = 0; p < member->parameters.size(); ++p) {
      if (EqualsIgnoringCase(member->parameters[p].name, name)) dispids[i] = static_cast<DISPID>(p);
    }
    if (dispids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT InvokeMember(_Kestrix& control, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* exception, UINT* bad_argument) {
  const MemberSpec* spec = FindMember(member);
  if (!spec) return DISP_E_MEMBERNOTFOUND;
  // Reading a write-only property, writing a read-only one, or calling a
  // property as a method: the interface has no such accessor.
  if ((flags & FlagsAccepted(spec->kind)) == 0) return DISP_E_MEMBERNOTFOUND;
  if (!params) return E_POINTER;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  if (params->cArgs > 0 && !params->rgvarg) return E_POINTER;
  if (params->cNamedArgs > 0 && !params->rgdispidNamedArgs) return E_POINTER;

  const std::size_t parameter_count = spec->parameters.size();
  const UINT named_count = params->cNamedArgs;
  const UINT positional_count = params->cArgs - named_count;
  const auto report_argument = [&](UINT index) {
    if (bad_argument) *bad_argument = index;
  };

  if (params->cArgs != parameter_count) return DISP_E_BADPARAMCOUNT;

  // Which rgvarg slot holds each parameter: positional ones last to first,
  // named ones by their parameter number (a put's value by DISPID_PROPERTYPUT).
  std::array<std::optional<UINT>, kMaxMemberParameters> slot_of_parameter{};
  for (UINT i = 0; i < positional_count; ++i) slot_of_parameter[i] = params->cArgs - 1 - i;
  for (UINT j = 0; j < named_count; ++j) {
    const DISPID name = params->rgdispidNamedArgs[j];
    const bool known = spec->kind == MemberKind::PropertyPut
                           ? name == DISPID_PROPERTYPUT
                           : name >= 0 && static_cast<std::size_t>(name) < parameter_count;
    const std::size_t parameter = spec->kind == MemberKind::PropertyPut ? 0 : static_cast<std::size_t>(name);
    if (!known || slot_of_parameter[parameter]) {  // unknown, or given twice
      report_argument(j);
      return DISP_E_PARAMNOTFOUND;
    }
    slot_of_parameter[parameter] = j;
  }

  std::array<OwnedVariant, kMaxMemberParameters> holders;
  std::array<CoercedArgument, kMaxMemberParameters> arguments{};
  for (std::size_t p = 0; p < parameter_count; ++p) {
    const UINT slot = *slot_of_parameter[p];
    const HRESULT hr = Coerce(params->rgvarg[slot], spec->parameters[p].type, holders[p], arguments[p]);
    if (Failed(hr)) {
      if (hr != E_OUTOFMEMORY) report_argument(slot);
      return hr;
    }
  }

  if (result) VariantInit(result);
  ClearError();
  const HRESULT hr = spec->call(control, std::span(arguments.data(), parameter_count), result);
  if (Succeeded(hr)) return hr;
  if (!HasError()) return hr;  // a failure of the boundary itself: out of memory, say
  if (exception) {
    const std::optional<ErrorRecord> error = TakeError();
    FillExceptionInfo(*exception, *error);
  }
  return DISP_E_EXCEPTION;
}

}  // namespace velmora::server
