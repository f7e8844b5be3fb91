// The descriptions of the library's types, from the member and event tables.
#include "server/TypeDescription.h"

#include "server/EventTable.h"
#include "server/KestrixInterfaces.h"
#include "server/MemberTable.h"

namespace velmora::server {
namespace {

using namespace velmora::com;

// Slot numbers become byte offsets through this, so the offsets follow the pointer size of the
// build.
constexpr WORD kPointerBytes = sizeof(void*);

INVOKEKIND InvokeKindOf(MemberKind kind) {
  switch (kind) {
    case MemberKind::Method: return INVOKE_FUNC;
    case MemberKind::PropertyGet: return INVOKE_PROPERTYGET;
    case MemberKind::PropertyPut: return INVOKE_PROPERTYPUT;
  }
  // Reached only by a value that is none of the enumerators above.
  return INVOKE_FUNC;
}

TypeDescription DescribeInterface() {
  TypeDescription type{u"_Kestrix",
                       kKestrixInterfaceId,
                       TKIND_DISPATCH,
                       static_cast<WORD>(TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE |
                                         TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE),
                       {},
                       {},
                       std::nullopt,
                       0};
  for (const MemberSpec& member : KestrixMembers()) {
    // The offset is the member's slot times the pointer size. With 8-byte pointers, the member at
    // index 2 lies 16 bytes after the one at index 0, whose slot is kFirstMemberSlot.
    FunctionDescription function{member.name,
                                 member.dispid,
                                 InvokeKindOf(member.kind),
                                 {},
                                 member.has_result ? VariantTypeOf(member.result_type) : VT_VOID,
                                 static_cast<std::int16_t>((kFirstMemberSlot + MemberIndex(member)) * kPointerBytes)};
    for (const ParameterSpec& parameter : member.parameters) {
      // Marked as passed by value, which the type info reports as a plain input parameter.
      function.parameters.push_back({parameter.name, VariantTypeOf(parameter.type), false});
    }
    type.functions.push_back(std::move(function));
  }
  // Counts the slots before the first member as well, so the size ends one pointer after the last
  // member's offset.
  type.vtable_size_bytes = static_cast<WORD>((kFirstMemberSlot + KestrixMembers().size()) * kPointerBytes);
  return type;
}

// Events have no slots of their own: each one gets offset 0, and the table size covers just the
// slots before the first member.
TypeDescription DescribeEvents() {
  TypeDescription type{u"__Kestrix",
                       kKestrixEventsId,
                       TKIND_DISPATCH,
                       static_cast<WORD>(TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE),
                       {},
                       {},
                       std::nullopt,
                       static_cast<WORD>(kFirstMemberSlot * kPointerBytes)};
  for (const EventSpec& event : kKestrixEvents) {
    FunctionDescription function{event.name, event.dispid, INVOKE_FUNC, {}, VT_VOID, 0};
    for (const EventParameterSpec& parameter : event.parameters) {
      // Marked as by reference, so the type info describes a pointer to this type, for input and
      // output, and the event's receiver can change the value.
      function.parameters.push_back({parameter.name, parameter.type, true});
    }
    type.functions.push_back(std::move(function));
  }
  return type;
}

// The order of the two implemented types is what GetRefTypeOfImplType and GetImplTypeFlags index:
// 0 is the default interface, 1 the default event source.
TypeDescription DescribeClass() {
  return TypeDescription{u"Kestrix",
                         kKestrixClassId,
                         TKIND_COCLASS,
                         TYPEFLAG_FCONTROL,
                         {},
                         {{kKestrixInterfaceType, IMPLTYPEFLAG_FDEFAULT},
                          {kKestrixEventsType, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}},
                         std::nullopt,
                         0};
}

// An alias carries no functions. It has an identifier of its own and refers to _Kestrix by its
// index in the library.
TypeDescription DescribeAlias() {
  return TypeDescription{u"Kestrix___v0", kKestrixInterfaceEarlierId, TKIND_ALIAS, TYPEFLAG_FHIDDEN, {}, {},
                         kKestrixInterfaceType, 0};
}

}  // namespace

// The order must match TypeIndex, because an HREFTYPE is used directly as an index into this list.
// Swapping two entries would make the class and the alias refer to the wrong types.
std::vector<TypeDescription> DescribeVelmoraTypes() {
  std::vector<TypeDescription> types;
  types.push_back(DescribeInterface());
  types.push_back(DescribeEvents());
  types.push_back(DescribeClass());
  types.push_back(DescribeAlias());
  return types;
}

}  // namespace velmora::server
