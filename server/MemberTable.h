// The one description of _Kestrix's members: names, dispatch identifiers,
// kinds, parameters and how each is called through the dual interface's table
// of functions. GetIDsOfNames, Invoke and the type library all read it, and
// its order is the order of the functions after IDispatch.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "server/KestrixInterfaces.h"

namespace velmora::server {

enum class MemberKind { Method, PropertyGet, PropertyPut };

// The automation types of the members' values.
enum class ValueType {
  Text,     // BSTR
  Boolean,  // VARIANT_BOOL, True = -1
  Color,    // OLE_COLOR
};

struct ParameterSpec {
  std::u16string_view name;
  ValueType type;
};

// An argument already coerced to its parameter's type.
struct CoercedArgument {
  com::BSTR text = nullptr;  // owned by the caller of the member
  com::VARIANT_BOOL boolean = com::VARIANT_FALSE;
  com::OLE_COLOR color = 0;
};

struct MemberSpec {
  std::u16string_view name;
  com::DISPID dispid;
  MemberKind kind;
  std::span<const ParameterSpec> parameters;
  bool has_result;         // property gets
  ValueType result_type;   // when has_result
  // Calls the member on `control` with its arguments in declaration order;
  // a property get writes its value into `result` when it is not null.
  com::HRESULT (*call)(com::_Kestrix& control, std::span<const CoercedArgument> arguments, com::VARIANT* result);
};

// Functions of IUnknown and IDispatch that come before the members.
inline constexpr int kFirstMemberSlot = 7;
// The most parameters a member has (Invoke keeps its arguments in arrays this long).
inline constexpr std::size_t kMaxMemberParameters = 2;

std::span<const MemberSpec> KestrixMembers() noexcept;
const MemberSpec* FindMember(com::DISPID dispid) noexcept;
const MemberSpec* FindMember(std::u16string_view name) noexcept;  // case-insensitive
// The position of `spec` in the table (its slot is kFirstMemberSlot + that).
int MemberIndex(const MemberSpec& spec) noexcept;

com::VARTYPE VariantTypeOf(ValueType type) noexcept;

}  // namespace velmora::server
