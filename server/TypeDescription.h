// What Velmora's type library says about each of its types, derived from the
// member table and the event table: the records that ITypeInfo hands out are
// built from these descriptions.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "server/ComTypeInfo.h"

namespace velmora::server {

struct ParameterDescription {
  std::u16string_view name;
  com::VARTYPE type;
  bool by_reference;
};

struct FunctionDescription {
  std::u16string_view name;
  com::MEMBERID member;
  com::INVOKEKIND invoke_kind;
  std::vector<ParameterDescription> parameters;
  com::VARTYPE result_type;        // VT_VOID for none
  std::int16_t vtable_offset_bytes;  // in the dual interface's table; 0 for events
};

struct ImplementedType {
  com::HREFTYPE reference;  // index of the type in the library
  std::int32_t flags;       // IMPLTYPEFLAG_...
};

struct TypeDescription {
  std::u16string_view name;
  com::GUID guid;
  com::TYPEKIND kind;
  com::WORD flags;  // TYPEFLAG_...
  std::vector<FunctionDescription> functions;
  std::vector<ImplementedType> implemented;   // a coclass's interfaces
  std::optional<com::HREFTYPE> alias_of;      // an alias's type
  com::WORD vtable_size_bytes;
};

// The library's types by index (the HREFTYPE of each is its index).
enum TypeIndex : com::HREFTYPE {
  kKestrixInterfaceType = 0,  // _Kestrix
  kKestrixEventsType = 1,     // __Kestrix
  kKestrixClassType = 2,      // Kestrix
  kKestrixAliasType = 3,      // Kestrix___v0
  kTypeCount = 4,
};

std::vector<TypeDescription> DescribeVelmoraTypes();

inline constexpr std::u16string_view kLibraryName = u"Velmora";
inline constexpr std::u16string_view kLibraryHelpString = u"Velmora";
inline constexpr com::WORD kLibraryMajorVersion = 1;
inline constexpr com::WORD kLibraryMinorVersion = 1;

}  // namespace velmora::server
