// The type library as a host reads it: the library's attributes, the
// members of _Kestrix in their order with dispatch ids, kinds, parameters
// and table offsets, the events, the class and the alias.
#include <gtest/gtest.h>

#include "tests/server/HostFixture.h"

namespace velmora::test {
namespace {

using namespace velmora::com;

// Each test asks VelmoraGetTypeLibrary for the type library and reaches every type description
// from there, as a host's object browser would.
class TypeLibraryTest : public HostTest {
 protected:
  void SetUp() override { ASSERT_EQ(Library().VelmoraGetTypeLibrary(library_.Receive()), S_OK); }
  void TearDown() override {
    // Released before the base class tears down; as a member it would otherwise hold its reference
    // until the fixture is destroyed.
    library_.Reset();
    HostTest::TearDown();
  }

  // A failed lookup is recorded and gives an empty pointer, so callers assert on the result before
  // they use it.
  ComPtr<ITypeInfo> Info(const GUID& guid) {
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(library_->GetTypeInfoOfGuid(guid, info.Receive()), S_OK);
    return info;
  }

  ComPtr<ITypeLib> library_;
};

// GetNames puts the member first and its parameters after it. Each BSTR belongs to the caller and
// is freed once its text is copied. Eight places are enough for the longest list here, MouseUp
// with five.
std::vector<std::string> NamesOf(ITypeInfo* info, MEMBERID member) {
  BSTR names[8] = {};
  UINT count = 0;
  EXPECT_EQ(info->GetNames(member, names, 8, &count), S_OK);
  std::vector<std::string> out;
  for (UINT i = 0; i < count; ++i) {
    out.push_back(TextOf(names[i]));
    Library().SysFreeString(names[i]);
  }
  return out;
}

TEST_F(TypeLibraryTest, TheLibraryIsVelmoraOneOneForControls) {
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->guid, kVelmoraTypeLibraryId);
  EXPECT_EQ(attributes->lcid, 0u);
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 1);
  EXPECT_EQ(attributes->wLibFlags, LIBFLAG_FCONTROL);
  // The attributes belong to the type library and may not be read after this, so the checks come
  // first.
  library_->ReleaseTLibAttr(attributes);
  BSTR name = nullptr;
  BSTR help = nullptr;
  // Index -1 asks about the library itself and not one of its types.
  ASSERT_EQ(library_->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(TextOf(name), "Velmora");
  EXPECT_EQ(TextOf(help), "Velmora");
  Library().SysFreeString(name);
  Library().SysFreeString(help);

  const struct {
    const char* name;
    TYPEKIND kind;
    const GUID* guid;
  } kTypes[] = {
      {"_Kestrix", TKIND_DISPATCH, &kKestrixInterfaceId},
      {"__Kestrix", TKIND_DISPATCH, &kKestrixEventsId},
      {"Kestrix", TKIND_COCLASS, &kKestrixClassId},
      {"Kestrix___v0", TKIND_ALIAS, &kKestrixInterfaceEarlierId},
  };
  // Fatal on a mismatch, because the loop uses the table's positions as type indexes; the order of
  // kTypes is checked too.
  ASSERT_EQ(library_->GetTypeInfoCount(), std::size(kTypes));
  for (UINT i = 0; i < std::size(kTypes); ++i) {
    TYPEKIND kind = -1;
    EXPECT_EQ(library_->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, kTypes[i].kind) << kTypes[i].name;
    BSTR type_name = nullptr;
    EXPECT_EQ(library_->GetDocumentation(static_cast<std::int32_t>(i), &type_name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(TextOf(type_name), kTypes[i].name);
    Library().SysFreeString(type_name);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(library_->GetTypeInfo(i, info.Receive()), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type->guid, *kTypes[i].guid) << kTypes[i].name;
    EXPECT_EQ(type->typekind, kTypes[i].kind);
    info->ReleaseTypeAttr(type);
    ComPtr<ITypeLib> container;
    // 99 is no valid index, so a call that leaves it unwritten fails the check below.
    UINT index = 99;
    EXPECT_EQ(info->GetContainingTypeLib(container.Receive(), &index), S_OK);
    EXPECT_EQ(container.get(), library_.get());
    EXPECT_EQ(index, i);
  }
  ComPtr<ITypeInfo> none;
  // Index 4 is the first one past the four types. The next two identifiers have no type
  // description either; of the earlier identifiers only the interface's has one, through the
  // alias.
  EXPECT_EQ(library_->GetTypeInfo(4, none.Receive()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(library_->GetTypeInfoOfGuid(kKestrixEventsEarlierId, none.Receive()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(library_->GetTypeInfoOfGuid(kKestrixSiteId, none.Receive()), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibraryTest, TheInterfaceListsItsMembersInTableOrder) {
  ComPtr<ITypeInfo> info = Info(kKestrixInterfaceId);
  ASSERT_TRUE(info);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
  // The mask limits the check to these four flags; others may be set or clear.
  EXPECT_EQ(type->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FHIDDEN | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION),
            TYPEFLAG_FDUAL | TYPEFLAG_FHIDDEN | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION);
  // Fifteen slots: three of IUnknown, four of IDispatch and the eight members listed below.
  EXPECT_EQ(type->cbSizeVft, 15 * sizeof(void*));
  // Copied out because `type` may not be read once it is released.
  const WORD function_count = type->cFuncs;
  info->ReleaseTypeAttr(type);

  // The rows follow the table of functions and not the ids: BackColor, 0x68030001, stands before
  // TimerStatus, 0x68030000. Moving a row changes the offset expected for it.
  const struct {
    std::vector<std::string> names;  // the member, then its parameters
    DISPID id;
    INVOKEKIND kind;
    std::vector<VARTYPE> parameters;
    VARTYPE result;
  } kMembers[] = {
      {{"CopyTransImage"}, 0x60030002, INVOKE_FUNC, {}, VT_VOID},
      {{"LoadFile", "FileName", "DoNotStart"}, 0x60030003, INVOKE_FUNC, {VT_BSTR, VT_BOOL}, VT_VOID},
      {{"StopAnimate", "StopAtFirstFrame", "StopAtOnce"}, 0x60030006, INVOKE_FUNC, {VT_BOOL, VT_BOOL}, VT_VOID},
      {{"RestartAnimate"}, 0x60030007, INVOKE_FUNC, {}, VT_VOID},
      {{"NextFrame"}, 0x60030008, INVOKE_FUNC, {}, VT_VOID},
      {{"BackColor", "NewColor"}, 0x68030001, INVOKE_PROPERTYPUT, {VT_UI4}, VT_VOID},
      {{"TimerStatus"}, 0x68030000, INVOKE_PROPERTYGET, {}, VT_BOOL},
      {{"FinishCycleFast"}, 0x6003000C, INVOKE_FUNC, {}, VT_VOID},
  };
  ASSERT_EQ(function_count, std::size(kMembers));
  // With 8-byte pointers LoadFile, at i = 1, is expected at offset (7 + 1) * 8 = 64.
  for (UINT i = 0; i < std::size(kMembers); ++i) {
    const auto& expected = kMembers[i];
    FUNCDESC* function = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
    EXPECT_EQ(function->memid, expected.id) << expected.names[0];
    EXPECT_EQ(function->invkind, expected.kind) << expected.names[0];
    EXPECT_EQ(function->funckind, FUNC_DISPATCH);
    // Its place in the table of functions, after IUnknown's three and IDispatch's four.
    EXPECT_EQ(function->oVft, static_cast<std::int16_t>((7 + i) * sizeof(void*))) << expected.names[0];
    EXPECT_EQ(function->elemdescFunc.tdesc.vt, expected.result);
    EXPECT_EQ(function->cParamsOpt, 0);
    // Fatal on a mismatch, so that the loop does not read past the parameter array.
    ASSERT_EQ(function->cParams, static_cast<std::int16_t>(expected.parameters.size()));
    for (std::size_t p = 0; p < expected.parameters.size(); ++p) {
      EXPECT_EQ(function->lprgelemdescParam[p].tdesc.vt, expected.parameters[p]) << expected.names[0] << " " << p;
    }
    info->ReleaseFuncDesc(function);
    EXPECT_EQ(NamesOf(info.get(), expected.id), expected.names);
  }
  FUNCDESC* beyond = nullptr;
  EXPECT_EQ(info->GetFuncDesc(8, &beyond), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibraryTest, TheEventsAreMouseUpByReferenceAndClick) {
  ComPtr<ITypeInfo> info = Info(kKestrixEventsId);
  ASSERT_TRUE(info);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
  EXPECT_EQ(type->cFuncs, 2);
  EXPECT_NE(type->wTypeFlags & TYPEFLAG_FHIDDEN, 0);
  // Not dual: the events have no table entries of their own and are reached through
  // IDispatch::Invoke alone.
  EXPECT_EQ(type->wTypeFlags & TYPEFLAG_FDUAL, 0);
  info->ReleaseTypeAttr(type);
  FUNCDESC* mouse_up = nullptr;
  ASSERT_EQ(info->GetFuncDesc(0, &mouse_up), S_OK);
  EXPECT_EQ(mouse_up->memid, 1);
  ASSERT_EQ(mouse_up->cParams, 4);
  const VARTYPE pointed_at[] = {VT_I2, VT_I2, VT_R4, VT_R4};
  for (int p = 0; p < 4; ++p) {
    // A by-reference parameter is described in two steps: VT_PTR here, and the type it points to
    // behind lptdesc, which is therefore checked for null before it is followed.
    const ELEMDESC& parameter = mouse_up->lprgelemdescParam[p];
    EXPECT_EQ(parameter.tdesc.vt, VT_PTR);
    ASSERT_NE(parameter.tdesc.lptdesc, nullptr);
    EXPECT_EQ(parameter.tdesc.lptdesc->vt, pointed_at[p]);
    EXPECT_EQ(parameter.paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
  }
  EXPECT_EQ(NamesOf(info.get(), 1), (std::vector<std::string>{"MouseUp", "Button", "Shift", "x", "y"}));
  FUNCDESC* click = nullptr;
  ASSERT_EQ(info->GetFuncDesc(1, &click), S_OK);
  EXPECT_EQ(click->memid, 2);
  EXPECT_EQ(click->cParams, 0);
  EXPECT_EQ(NamesOf(info.get(), 2), std::vector<std::string>{"Click"});
}

TEST_F(TypeLibraryTest, TheClassIsAControlWithItsDefaultInterfaceAndEvents) {
  ComPtr<ITypeInfo> info = Info(kKestrixClassId);
  ASSERT_TRUE(info);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
  // Compared whole and not masked, so an extra flag such as hidden would fail.
  EXPECT_EQ(type->wTypeFlags, TYPEFLAG_FCONTROL);
  EXPECT_EQ(type->wMajorVerNum, 1);
  EXPECT_EQ(type->wMinorVerNum, 1);
  ASSERT_EQ(type->cImplTypes, 2);
  info->ReleaseTypeAttr(type);
  // FSOURCE marks the interface that the control calls and its host implements. Both entries are
  // defaults, one for each direction.
  const struct {
    const GUID* guid;
    std::int32_t flags;
  } kImplemented[] = {
      {&kKestrixInterfaceId, IMPLTYPEFLAG_FDEFAULT},
      {&kKestrixEventsId, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
  };
  for (UINT i = 0; i < 2; ++i) {
    HREFTYPE reference = 0;
    // The class gives out only a reference number for each interface; GetRefTypeInfo on the same
    // type info turns it into a description.
    ASSERT_EQ(info->GetRefTypeOfImplType(i, &reference), S_OK);
    ComPtr<ITypeInfo> implemented;
    ASSERT_EQ(info->GetRefTypeInfo(reference, implemented.Receive()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(implemented->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, *kImplemented[i].guid);
    implemented->ReleaseTypeAttr(attributes);
    std::int32_t flags = 0;
    EXPECT_EQ(info->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, kImplemented[i].flags);
  }
  HREFTYPE reference = 0;
  EXPECT_EQ(info->GetRefTypeOfImplType(2, &reference), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibraryTest, TheAliasNamesTheEarlierIdentifierOfTheInterface) {
  ComPtr<ITypeInfo> info = Info(kKestrixInterfaceEarlierId);
  ASSERT_TRUE(info);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
  EXPECT_EQ(type->typekind, TKIND_ALIAS);
  EXPECT_NE(type->wTypeFlags & TYPEFLAG_FHIDDEN, 0);
  // hreftype shares its storage with other members and means something only for VT_USERDEFINED, so
  // this check is fatal.
  ASSERT_EQ(type->tdescAlias.vt, VT_USERDEFINED);
  const HREFTYPE reference = type->tdescAlias.hreftype;
  info->ReleaseTypeAttr(type);
  ComPtr<ITypeInfo> aliased;
  ASSERT_EQ(info->GetRefTypeInfo(reference, aliased.Receive()), S_OK);
  BSTR name = nullptr;
  // MEMBERID_NIL asks for the name of the type itself and not of a member.
  ASSERT_EQ(aliased->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(TextOf(name), "_Kestrix");
  Library().SysFreeString(name);
}

TEST_F(TypeLibraryTest, TypeInfosFindNamesAndCallAndCreateControls) {
  ComPtr<ITypeInfo> interface_info = Info(kKestrixInterfaceId);
  // Spelled in the wrong case on purpose: the lookup has to ignore case for the member and the
  // parameter alike.
  std::u16string names[] = {u"stopanimate", u"STOPATONCE"};
  OLECHAR* pointers[] = {names[0].data(), names[1].data()};
  MEMBERID ids[2] = {};
  EXPECT_EQ(interface_info->GetIDsOfNames(pointers, 2, ids), S_OK);
  EXPECT_EQ(ids[0], kDispidStopAnimate);
  // A parameter's id is its position counted from zero: StopAtFirstFrame is 0 and StopAtOnce is 1.
  EXPECT_EQ(ids[1], 1);

  ComPtr<ITypeInfo> class_info = Info(kKestrixClassId);
  ComPtr<IDispatch> control;
  ASSERT_EQ(class_info->CreateInstance(nullptr, IID_IDispatch, control.Out()), S_OK);
  ComPtr<_Kestrix> dual = Query<_Kestrix>(control.get(), kKestrixInterfaceId);
  ASSERT_TRUE(dual);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result = Empty();
  // The type info makes the call on the object it is given, so it gets the _Kestrix pointer whose
  // members it describes. No file has been loaded, hence the timer is off.
  EXPECT_EQ(interface_info->Invoke(dual.get(), kDispidTimerStatus, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                   nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_FALSE);

  // Serves only as some outer object, to show that a control cannot be made part of another.
  RecordingSink outer;
  void* object = nullptr;
  EXPECT_EQ(class_info->CreateInstance(&outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  // Only the class can create objects, and, as the next call shows, only an interface can invoke
  // members.
  EXPECT_EQ(interface_info->CreateInstance(nullptr, IID_IUnknown, &object), TYPE_E_WRONGTYPEKIND);
  EXPECT_EQ(class_info->Invoke(dual.get(), kDispidTimerStatus, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                               nullptr),
            TYPE_E_WRONGTYPEKIND);
}

TEST_F(TypeLibraryTest, IsNameAnswersInTheLibrarysOwnCase) {
  // IsName writes the library's own spelling back into the buffer it is given, so the text must be
  // writable. The length stays the same because only the case changes.
  std::u16string name = u"timerSTATUS";
  BOOL found = 0;
  EXPECT_EQ(library_->IsName(name.data(), 0, &found), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(name, u"TimerStatus");
  std::u16string parameter = u"donotstart";
  EXPECT_EQ(library_->IsName(parameter.data(), 0, &found), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(parameter, u"DoNotStart");
  std::u16string unknown = u"Speed";
  // An unknown name is an answer and not an error: the call succeeds and has to set `found`, still
  // true from before, to false.
  EXPECT_EQ(library_->IsName(unknown.data(), 0, &found), S_OK);
  EXPECT_FALSE(found);
}

TEST_F(TypeLibraryTest, AHeldTypeInfoKeepsTheLibraryLoaded) {
  ComPtr<ITypeInfo> info = Info(kKestrixEventsId);
  // Leaves `info` as the one reference this test still holds, so it alone has to keep the library
  // from unloading.
  library_.Reset();
  EXPECT_EQ(Library().DllCanUnloadNow(), S_FALSE);
  ComPtr<ITypeLib> container;
  // The index is optional, and the type library can be reached again although its own pointer was
  // released.
  EXPECT_EQ(info->GetContainingTypeLib(container.Receive(), nullptr), S_OK);
  EXPECT_EQ(container->GetTypeInfoCount(), 4u);
}

}  // namespace
}  // namespace velmora::test
