// The member table of _Kestrix.
#include "server/MemberTable.h"

#include "server/Text.h"

namespace velmora::server {
namespace {

using com::_Kestrix;
using com::HRESULT;
using com::VARIANT;
using Arguments = std::span<const CoercedArgument>;

// Describes the members of _Kestrix as constant rows, each pairing a name, dispatch identifier and
// parameter list with a small function that makes the call. Lookups by identifier or name return
// pointers into this static table, which stay valid and can be turned back into row numbers. The
// functions call the ordinary interface methods, so a call made through the table meets the same
// thread and error checks as a direct one.
constexpr ParameterSpec kLoadFileParameters[] = {
    {u"FileName", ValueType::Text},
    {u"DoNotStart", ValueType::Boolean},
};
constexpr ParameterSpec kStopAnimateParameters[] = {
    {u"StopAtFirstFrame", ValueType::Boolean},
    {u"StopAtOnce", ValueType::Boolean},
};
constexpr ParameterSpec kBackColorParameters[] = {
    {u"NewColor", ValueType::Color},
};

// The indexes used in a row's function follow its parameter list, and the field read must suit the
// listed type: LoadFile takes arguments[0].text for FileName and arguments[1].boolean for
// DoNotStart. Change both together.
constexpr MemberSpec kMembers[] = {
    {u"CopyTransImage", com::kDispidCopyTransImage, MemberKind::Method, {}, false, ValueType::Boolean,
     [](_Kestrix& control, Arguments, VARIANT*) -> HRESULT { return control.CopyTransImage(); }},
    {u"LoadFile", com::kDispidLoadFile, MemberKind::Method, kLoadFileParameters, false, ValueType::Boolean,
     [](_Kestrix& control, Arguments arguments, VARIANT*) -> HRESULT {
       return control.LoadFile(arguments[0].text, arguments[1].boolean);
     }},
    {u"StopAnimate", com::kDispidStopAnimate, MemberKind::Method, kStopAnimateParameters, false,
     ValueType::Boolean,
     [](_Kestrix& control, Arguments arguments, VARIANT*) -> HRESULT {
       return control.StopAnimate(arguments[0].boolean, arguments[1].boolean);
     }},
    {u"RestartAnimate", com::kDispidRestartAnimate, MemberKind::Method, {}, false, ValueType::Boolean,
     [](_Kestrix& control, Arguments, VARIANT*) -> HRESULT { return control.RestartAnimate(); }},
    {u"NextFrame", com::kDispidNextFrame, MemberKind::Method, {}, false, ValueType::Boolean,
     [](_Kestrix& control, Arguments, VARIANT*) -> HRESULT { return control.NextFrame(); }},
    {u"BackColor", com::kDispidBackColor, MemberKind::PropertyPut, kBackColorParameters, false,
     ValueType::Color,
     [](_Kestrix& control, Arguments arguments, VARIANT*) -> HRESULT {
       return control.put_BackColor(arguments[0].color);
     }},
    {u"TimerStatus", com::kDispidTimerStatus, MemberKind::PropertyGet, {}, true, ValueType::Boolean,
     [](_Kestrix& control, Arguments, VARIANT* result) -> HRESULT {
       // The status goes to a local first, so the result is written only on success, and a caller
       // that passes no result still gets the HRESULT.
       com::VARIANT_BOOL status = com::VARIANT_FALSE;
       const HRESULT hr = control.get_TimerStatus(&status);
       if (com::Succeeded(hr) && result) {
         result->vt = com::VT_BOOL;
         result->boolVal = status;
       }
       return hr;
     }},
    {u"FinishCycleFast", com::kDispidFinishCycleFast, MemberKind::Method, {}, false, ValueType::Boolean,
     [](_Kestrix& control, Arguments, VARIANT*) -> HRESULT { return control.FinishCycleFast(); }},
};

// Runs at compile time, so a row with too many parameters stops the build; exactly
// kMaxMemberParameters still fits.
consteval bool ParametersFit() {
  for (const MemberSpec& spec : kMembers) {
    if (spec.parameters.size() > kMaxMemberParameters) return false;
  }
  return true;
}
static_assert(ParametersFit(), "a member has more parameters than Invoke makes room for");

}  // namespace

std::span<const MemberSpec> KestrixMembers() noexcept { return kMembers; }

// Null means that no row has this identifier.
const MemberSpec* FindMember(com::DISPID dispid) noexcept {
  for (const MemberSpec& spec : kMembers) {
    if (spec.dispid == dispid) return &spec;
  }
  return nullptr;
}

const MemberSpec* FindMember(std::u16string_view name) noexcept {
  for (const MemberSpec& spec : kMembers) {
    // Case does not matter, so "loadfile" finds LoadFile.
    if (EqualsIgnoringCase(spec.name, name)) return &spec;
  }
  return nullptr;
}

// The argument must be a row of the table itself, not a copy, because the index is a pointer
// difference: NextFrame gives 4.
int MemberIndex(const MemberSpec& spec) noexcept { return static_cast<int>(&spec - kMembers); }

com::VARTYPE VariantTypeOf(ValueType type) noexcept {
  switch (type) {
    case ValueType::Text: return com::VT_BSTR;
    case ValueType::Boolean: return com::VT_BOOL;
    // Unsigned, so a colour with its top bit set does not turn negative.
    case ValueType::Color: return com::VT_UI4;
  }
  return com::VT_EMPTY;
}

}  // namespace velmora::server
