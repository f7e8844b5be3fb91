// The member table against the interface it describes: names, dispatch ids,
// kinds and parameters, the order of the dual interface's table of
// functions, and which function each entry calls. Also the standard order
// of the other interfaces' tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/Automation.h"
#include "server/MemberTable.h"
#include "server/Text.h"

namespace velmora::server {
namespace {

using namespace velmora::com;

// The slot of a virtual function in its table, from the representation g++
// gives a pointer to a virtual member function (one plus the byte offset).
template <class Function>
std::ptrdiff_t SlotOf(Function member) {
  // Two machine words: the first holds the tagged table offset, the second what is added to the
  // object pointer before a call. The slot follows from the first alone.
  struct Representation {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  } representation{};
  static_assert(sizeof(member) == sizeof(representation));
  // A member pointer can't be cast to an integer, so its bytes are copied; the size check above
  // ensures that the copy fills both words exactly.
  std::memcpy(&representation, &member, sizeof representation);
  EXPECT_EQ(representation.pointer % 2, 1u) << "not a virtual function";
  // With 8-byte pointers, the fourth function lies at byte 24 and is represented as 25, so (25 -
  // 1) / 8 gives slot 3.
  return static_cast<std::ptrdiff_t>((representation.pointer - 1) / sizeof(void*));
}

TEST(MemberTableTest, DescribesEveryMemberOfTheInterfaceInOrder) {
  const struct {
    std::u16string name;
    // Ids don't follow the table's order: BackColor, 0x68030001, stands before TimerStatus,
    // 0x68030000. Position and id are therefore checked separately.
    DISPID id;
    MemberKind kind;
    std::vector<std::u16string> parameters;
    // Runs parallel to parameters and is read with the same index, so a new row needs as many
    // types as names.
    std::vector<ValueType> types;
    // Counted from the start of the whole table, inherited functions included, and derived from
    // the compiler's layout instead of typed in.
    std::ptrdiff_t slot;
  } kExpected[] = {
      {u"CopyTransImage", 0x60030002, MemberKind::Method, {}, {}, SlotOf(&_Kestrix::CopyTransImage)},
      {u"LoadFile", 0x60030003, MemberKind::Method, {u"FileName", u"DoNotStart"},
       {ValueType::Text, ValueType::Boolean}, SlotOf(&_Kestrix::LoadFile)},
      {u"StopAnimate", 0x60030006, MemberKind::Method, {u"StopAtFirstFrame", u"StopAtOnce"},
       {ValueType::Boolean, ValueType::Boolean}, SlotOf(&_Kestrix::StopAnimate)},
      {u"RestartAnimate", 0x60030007, MemberKind::Method, {}, {}, SlotOf(&_Kestrix::RestartAnimate)},
      {u"NextFrame", 0x60030008, MemberKind::Method, {}, {}, SlotOf(&_Kestrix::NextFrame)},
      {u"BackColor", 0x68030001, MemberKind::PropertyPut, {u"NewColor"}, {ValueType::Color},
       SlotOf(&_Kestrix::put_BackColor)},
      {u"TimerStatus", 0x68030000, MemberKind::PropertyGet, {}, {}, SlotOf(&_Kestrix::get_TimerStatus)},
      {u"FinishCycleFast", 0x6003000C, MemberKind::Method, {}, {}, SlotOf(&_Kestrix::FinishCycleFast)},
  };
  const auto members = KestrixMembers();
  // Ends the test on a difference, since the loop below indexes kExpected up to the size of
  // members.
  ASSERT_EQ(members.size(), std::size(kExpected));
  for (std::size_t i = 0; i < members.size(); ++i) {
    const MemberSpec& member = members[i];
    const auto& expected = kExpected[i];
    // Narrows each UTF-16 unit to one char, which keeps these names intact because they are plain
    // ASCII.
    const std::string label(expected.name.begin(), expected.name.end());
    EXPECT_EQ(member.name, expected.name) << label;
    EXPECT_EQ(member.dispid, expected.id) << label;
    EXPECT_EQ(member.kind, expected.kind) << label;
    ASSERT_EQ(member.parameters.size(), expected.parameters.size()) << label;
    for (std::size_t p = 0; p < expected.parameters.size(); ++p) {
      EXPECT_EQ(member.parameters[p].name, expected.parameters[p]) << label;
      EXPECT_EQ(member.parameters[p].type, expected.types[p]) << label;
    }
    EXPECT_EQ(member.has_result, expected.kind == MemberKind::PropertyGet) << label;
    // The table's order is the order of the functions after IDispatch.
    EXPECT_EQ(kFirstMemberSlot + MemberIndex(member), expected.slot) << label;
    // Addresses are compared, so both lookups must return the entry in the table itself; an equal
    // copy would fail.
    EXPECT_EQ(FindMember(member.dispid), &member);
    EXPECT_EQ(FindMember(member.name), &member);
  }
  // Id 0 is Automation's DISPID_VALUE, the default member. The table has none, so the lookup must
  // give null.
  EXPECT_EQ(FindMember(0), nullptr);
  EXPECT_EQ(FindMember(u"Click"), nullptr);
}

// A dual interface that records which of its functions ran, and with what.
class RecordingControl final : public _Kestrix {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The test keeps the object on the stack, so the counts are constants and Release deletes
  // nothing.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Entries must call the member functions directly: one that went through Invoke would return
  // E_NOTIMPL and leave ran empty.
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT CopyTransImage() override { return Ran(__func__); }
  HRESULT LoadFile(BSTR FileName, VARIANT_BOOL DoNotStart) override {
    // Keeps the pointer without copying the characters, so it is valid only as long as the
    // caller's string.
    text = FileName;
    // The text is parameter 0, so a zero fills its place and DoNotStart lands at index 1, where
    // the test looks for it.
    booleans = {0, DoNotStart};  // by parameter position
    return Ran(__func__);
  }
  HRESULT StopAnimate(VARIANT_BOOL StopAtFirstFrame, VARIANT_BOOL StopAtOnce) override {
    booleans = {StopAtFirstFrame, StopAtOnce};
    return Ran(__func__);
  }
  HRESULT RestartAnimate() override { return Ran(__func__); }
  HRESULT NextFrame() override { return Ran(__func__); }
  HRESULT put_BackColor(OLE_COLOR NewColor) override {
    color = NewColor;
    return Ran(__func__);
  }
  HRESULT get_TimerStatus(VARIANT_BOOL* Status) override {
    *Status = VARIANT_TRUE;
    return Ran(__func__);
  }
  HRESULT FinishCycleFast() override { return Ran(__func__); }

  std::string ran;
  BSTR text = nullptr;
  std::vector<VARIANT_BOOL> booleans;  // by parameter position
  OLE_COLOR color = 0;

 private:
  HRESULT Ran(const char* name) {
    ran = name;
    // S_FALSE is a success code other than S_OK, so an entry that replaced the result with S_OK
    // would be noticed.
    return S_FALSE;  // a result of its own, to see it passed back
  }
};

TEST(MemberTableTest, EachEntryCallsItsOwnFunctionWithItsArguments) {
  for (const MemberSpec& member : KestrixMembers()) {
    // A fresh recorder for each member, so that nothing recorded by an earlier call can satisfy a
    // later check.
    RecordingControl control;
    OLECHAR file_name[] = u"frames.gif";
    // Each argument gets a text, a boolean and a color whatever its type, so the entry itself must
    // pick the right field.
    std::vector<CoercedArgument> arguments(member.parameters.size());
    for (std::size_t p = 0; p < arguments.size(); ++p) {
      arguments[p].text = file_name;
      // Parameter 0 gets -1 and parameter 1 gets -2. An entry that swapped StopAnimate's two
      // flags, or turned them into plain VARIANT_TRUE, would fail.
      arguments[p].boolean = static_cast<VARIANT_BOOL>(-1 - static_cast<int>(p));  // told apart by position
      arguments[p].color = 0x00ABCDEF;
    }
    VARIANT result;
    // Sets the type to VT_EMPTY, which the last check relies on to see that a member without a
    // result left it alone.
    VariantInit(&result);
    EXPECT_EQ(member.call(control, arguments, &result), S_FALSE);
    // The table holds the bare property name, while __func__ gives the C++ one: BackColor is
    // recorded as put_BackColor.
    std::string expected(member.name.begin(), member.name.end());
    if (member.kind == MemberKind::PropertyPut) expected = "put_" + expected;
    if (member.kind == MemberKind::PropertyGet) expected = "get_" + expected;
    EXPECT_EQ(control.ran, expected);
    for (std::size_t p = 0; p < member.parameters.size(); ++p) {
      switch (member.parameters[p].type) {
        case ValueType::Text: EXPECT_EQ(control.text, file_name) << expected; break;
        case ValueType::Boolean:
          // If the wrong function ran, booleans may be empty or too short; stopping here avoids
          // reading past its end.
          ASSERT_LT(p, control.booleans.size()) << expected;
          EXPECT_EQ(control.booleans[p], arguments[p].boolean) << expected;
          break;
        case ValueType::Color: EXPECT_EQ(control.color, 0x00ABCDEFu) << expected; break;
      }
    }
    if (member.has_result) {
      EXPECT_EQ(result.vt, VariantTypeOf(member.result_type));
      EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    } else {
      EXPECT_EQ(result.vt, VT_EMPTY);
    }
  }
}

TEST(InterfaceLayoutTest, TablesFollowTheStandardOrder) {
  // IUnknown's functions take slots 0 to 2, so the first function an interface adds to them is at
  // slot 3, as the lines below show.
  EXPECT_EQ(SlotOf(&IUnknown::QueryInterface), 0);
  EXPECT_EQ(SlotOf(&IUnknown::AddRef), 1);
  EXPECT_EQ(SlotOf(&IUnknown::Release), 2);
  EXPECT_EQ(SlotOf(&IClassFactory::CreateInstance), 3);
  EXPECT_EQ(SlotOf(&IClassFactory::LockServer), 4);
  EXPECT_EQ(SlotOf(&IDispatch::GetTypeInfoCount), 3);
  EXPECT_EQ(SlotOf(&IDispatch::GetTypeInfo), 4);
  EXPECT_EQ(SlotOf(&IDispatch::GetIDsOfNames), 5);
  EXPECT_EQ(SlotOf(&IDispatch::Invoke), 6);
  EXPECT_EQ(SlotOf(&IConnectionPointContainer::EnumConnectionPoints), 3);
  EXPECT_EQ(SlotOf(&IConnectionPointContainer::FindConnectionPoint), 4);
  EXPECT_EQ(SlotOf(&IConnectionPoint::GetConnectionInterface), 3);
  EXPECT_EQ(SlotOf(&IConnectionPoint::GetConnectionPointContainer), 4);
  EXPECT_EQ(SlotOf(&IConnectionPoint::Advise), 5);
  EXPECT_EQ(SlotOf(&IConnectionPoint::Unadvise), 6);
  EXPECT_EQ(SlotOf(&IConnectionPoint::EnumConnections), 7);
  EXPECT_EQ(SlotOf(&IEnumConnections::Next), 3);
  EXPECT_EQ(SlotOf(&IEnumConnections::Clone), 6);
  EXPECT_EQ(SlotOf(&ITypeInfo::GetTypeAttr), 3);
  EXPECT_EQ(SlotOf(&ITypeInfo::Invoke), 11);
  // Checking a late function also fixes how many come before it: one added or left out would shift
  // this slot.
  EXPECT_EQ(SlotOf(&ITypeInfo::ReleaseVarDesc), 21);
  EXPECT_EQ(SlotOf(&ITypeLib::GetTypeInfoCount), 3);
  EXPECT_EQ(SlotOf(&ITypeLib::ReleaseTLibAttr), 12);
  // An interface is one table pointer and nothing else.
  EXPECT_EQ(sizeof(_Kestrix), sizeof(void*));
  EXPECT_EQ(sizeof(IKestrixSite), sizeof(void*));
  EXPECT_EQ(SlotOf(&IKestrixSite::SetHost), 3);
  EXPECT_EQ(SlotOf(&IKestrixSite::GetTimeUntilNextTick), 11);
}

// The numbers hold for 8-byte pointers. DISPPARAMS, for instance, is two pointers and two 4-byte
// counts: 16 + 4 + 4 = 24, with the last count at byte 20.
TEST(InterfaceLayoutTest, RecordsHaveTheirStandardSizes) {
  EXPECT_EQ(sizeof(GUID), 16u);
  EXPECT_EQ(sizeof(VARIANT), 24u);
  EXPECT_EQ(offsetof(VARIANT, bstrVal), 8u);
  EXPECT_EQ(sizeof(DISPPARAMS), 24u);
  EXPECT_EQ(offsetof(DISPPARAMS, cNamedArgs), 20u);
  EXPECT_EQ(sizeof(EXCEPINFO), 64u);
  EXPECT_EQ(offsetof(EXCEPINFO, bstrSource), 8u);
  // Two 16-bit fields padded to 8 bytes, then three string pointers, put this field at 8 + 3 * 8 =
  // 32.
  EXPECT_EQ(offsetof(EXCEPINFO, dwHelpContext), 32u);
  EXPECT_EQ(offsetof(EXCEPINFO, scode), 56u);
  EXPECT_EQ(sizeof(CONNECTDATA), 16u);
  EXPECT_EQ(sizeof(TYPEDESC), 16u);
  EXPECT_EQ(sizeof(ELEMDESC), 32u);
  EXPECT_EQ(offsetof(FUNCDESC, oVft), 40u);
  EXPECT_EQ(offsetof(FUNCDESC, elemdescFunc), 48u);
  EXPECT_EQ(sizeof(FUNCDESC), 88u);
  EXPECT_EQ(offsetof(TYPEATTR, typekind), 44u);
  EXPECT_EQ(offsetof(TYPEATTR, tdescAlias), 64u);
  EXPECT_EQ(sizeof(TYPEATTR), 96u);
  // The identifiers' text form is the registry's.
  EXPECT_EQ(kKestrixClassId.Data1, 0xA259482Eu);
  // Data1 is the first group of the text form and Data4[7] its last two digits, so the two checks
  // cover both ends of the id.
  EXPECT_EQ(kKestrixClassId.Data4[7], 0x10);
  EXPECT_EQ(IID_IDispatch.Data1, 0x00020400u);
  EXPECT_EQ(IID_IDispatch.Data4[0], 0xC0);
}

}  // namespace
}  // namespace velmora::server
