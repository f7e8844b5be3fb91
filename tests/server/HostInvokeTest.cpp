// Late-bound calls as hosts make them: argument counts, coercion of argument
// types, named arguments, kinds of call, unknown members and names.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/server/HostFixture.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

using namespace velmora::com;

using InvokeTest = HostTest;

// Sends raw Invoke and GetIDsOfNames calls to a control and compares the status, the index of the
// refused argument and the result. Cases builds a table that one test runs in order against a
// single control, so a row meets the state left by the rows before it. Rows create their arguments
// when they run, but texts and by-reference targets are only pointed to and have to outlive the
// call. Further tests cover optional out pointers, stored error details and name lookup. This
// constant marks rows without an index to check, because 0 is a real index.
constexpr UINT kNoArgument = 0xFFFFFFFF;

// One call and its expected outcome. Arguments are stored as they are sent, so LoadFile(FileName,
// DoNotStart) has DoNotStart at index 0 and FileName at index 1.
struct InvokeCase {
  const char* label;
  DISPID member;
  WORD flags;
  // Arguments in DISPPARAMS order (last argument first), and named ids.
  std::function<std::vector<VARIANT>()> arguments;
  // Entry i names arguments[i]; the arguments after the named ones are positional. With {1} and
  // {true, file}, true goes to parameter 1 and the file name fills parameter 0.
  std::vector<DISPID> named;
  HRESULT expected;
  // An index into arguments as sent, not a parameter number: a bad FileName in a two-argument
  // LoadFile is reported as 1 although it is parameter 0.
  UINT bad_argument = kNoArgument;  // checked when not kNoArgument
};

// Texts the cases borrow; they live for the whole test program.
const HostBstr& NoSuchFile() {
  // Calls that pass this path still expect S_OK: the rows test coercion, and LoadFile does not
  // report the absent file through its return value.
  static const HostBstr text("/nonexistent/velmora/none.gif");
  return text;
}
const HostBstr& Word(const char* ascii) {
  // Holding pointers keeps the returned references valid: when the vector grows it moves the
  // pointers, not the texts. Each call adds a new entry, even for a word it already holds.
  static std::vector<std::unique_ptr<HostBstr>> kept;
  kept.push_back(std::make_unique<HostBstr>(std::string_view(ascii)));
  return *kept.back();
}

// The target has to be a variable of exactly the given type, such as a BSTR* for VT_BSTR, because
// the callee reads through the pointer according to vt. A null target is allowed and builds the
// row that expects a type mismatch.
VARIANT ByReference(VARTYPE type, void* target) {
  VARIANT value = Empty();
  value.vt = static_cast<VARTYPE>(VT_BYREF | type);
  value.byref = target;
  return value;
}

// Has the type of an object but holds none, so there is no reference to count. It is refused as a
// file name because of its type.
VARIANT NullDispatch() {
  VARIANT value = Empty();
  value.vt = VT_DISPATCH;
  value.pdispVal = nullptr;
  return value;
}

// Null is a value the host did pass, so it gives a type mismatch, where MissingArg gives
// DISP_E_PARAMNOTOPTIONAL for the same parameter.
VARIANT Null() {
  VARIANT value = Empty();
  value.vt = VT_NULL;
  return value;
}

std::vector<InvokeCase> Cases() {
  // These three are static because the by-reference arguments keep their addresses, and the rows
  // run after Cases has returned.
  static VARIANT_BOOL true_value = VARIANT_TRUE;
  static BSTR file_text = NoSuchFile().get();
  // A VARIANT that holds the text, so that a by-reference VT_VARIANT argument has to be followed
  // through two levels to reach the string.
  static VARIANT inner_text = TextArg(NoSuchFile());
  const auto file = [] { return TextArg(NoSuchFile()); };
  // Some rows depend on small differences. The colour -1 is accepted because its bits, 0xFFFFFFFF,
  // fit 32 bits, while 3e10 exceeds 4294967295 and overflows. With the names {1, 1} the first
  // takes parameter 1 and the second, at index 1, is refused. With two file names and the name
  // {0}, the positional one already fills parameter 0, so the named one at index 0 is refused. A
  // property value may come with DISPID_PROPERTYPUT or with no name, but not with a parameter
  // number.
  return {
      // Counts.
      {"LoadFile without arguments", kDispidLoadFile, DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; }, {},
       DISP_E_BADPARAMCOUNT},
      {"LoadFile with three arguments", kDispidLoadFile, DISPATCH_METHOD,
       [=] { return std::vector<VARIANT>{BoolArg(false), BoolArg(false), file()}; }, {}, DISP_E_BADPARAMCOUNT},
      {"NextFrame with an argument", kDispidNextFrame, DISPATCH_METHOD,
       [] { return std::vector<VARIANT>{I4Arg(1)}; }, {}, DISP_E_BADPARAMCOUNT},
      {"TimerStatus read with an argument", kDispidTimerStatus, DISPATCH_PROPERTYGET,
       [] { return std::vector<VARIANT>{I4Arg(1)}; }, {}, DISP_E_BADPARAMCOUNT},
      {"BackColor written without a value", kDispidBackColor, DISPATCH_PROPERTYPUT,
       [] { return std::vector<VARIANT>{}; }, {}, DISP_E_BADPARAMCOUNT},
      {"BackColor written with two values", kDispidBackColor, DISPATCH_PROPERTYPUT,
       [] { return std::vector<VARIANT>{I4Arg(1), I4Arg(2)}; }, {DISPID_PROPERTYPUT}, DISP_E_BADPARAMCOUNT},
      // Coercion of FileName.
      {"a number is a file name", kDispidLoadFile, DISPATCH_METHOD,
       [] { return std::vector<VARIANT>{BoolArg(false), I4Arg(5)}; }, {}, S_OK},
      {"an object is not a file name", kDispidLoadFile, DISPATCH_METHOD,
       [] { return std::vector<VARIANT>{BoolArg(false), NullDispatch()}; }, {}, DISP_E_TYPEMISMATCH, 1},
      {"a file name by reference", kDispidLoadFile, DISPATCH_METHOD,
       [] { return std::vector<VARIANT>{ByReference(VT_BOOL, &true_value), ByReference(VT_BSTR, &file_text)}; }, {},
       S_OK},
      {"a file name inside a variant by reference", kDispidLoadFile, DISPATCH_METHOD,
       [] { return std::vector<VARIANT>{BoolArg(true), ByReference(VT_VARIANT, &inner_text)}; }, {}, S_OK},
      {"a null by-reference pointer", kDispidLoadFile, DISPATCH_METHOD,
       [] { return std::vector<VARIANT>{BoolArg(true), ByReference(VT_BSTR, nullptr)}; }, {}, DISP_E_TYPEMISMATCH,
       1},
      // Coercion of Booleans.
      {"DoNotStart from VT_I2", kDispidLoadFile, DISPATCH_METHOD,
       [=] { return std::vector<VARIANT>{I2Arg(-1), file()}; }, {}, S_OK},
      {"DoNotStart from VT_I4", kDispidLoadFile, DISPATCH_METHOD,
       [=] { return std::vector<VARIANT>{I4Arg(0), file()}; }, {}, S_OK},
      {"DoNotStart from the text True", kDispidLoadFile, DISPATCH_METHOD,
       [=] { return std::vector<VARIANT>{TextArg(Word("true")), file()}; }, {}, S_OK},
      {"DoNotStart from other text", kDispidLoadFile, DISPATCH_METHOD,
       [=] { return std::vector<VARIANT>{TextArg(Word("perhaps")), file()}; }, {}, DISP_E_TYPEMISMATCH, 0},
      {"DoNotStart from Null", kDispidLoadFile, DISPATCH_METHOD, [=] { return std::vector<VARIANT>{Null(), file()}; },
       {}, DISP_E_TYPEMISMATCH, 0},
      {"DoNotStart missing", kDispidLoadFile, DISPATCH_METHOD,
       [=] { return std::vector<VARIANT>{MissingArg(), file()}; }, {}, DISP_E_PARAMNOTOPTIONAL, 0},
      {"StopAtFirstFrame missing", kDispidStopAnimate, DISPATCH_METHOD,
       [] { return std::vector<VARIANT>{BoolArg(true), MissingArg()}; }, {}, DISP_E_PARAMNOTOPTIONAL, 1},
      // Coercion of colours.
      {"a colour from VT_I4", kDispidBackColor, DISPATCH_PROPERTYPUT,
       [] { return std::vector<VARIANT>{I4Arg(0x00FF00)}; }, {DISPID_PROPERTYPUT}, S_OK},
      {"a colour from negative VT_I4 bits", kDispidBackColor, DISPATCH_PROPERTYPUT,
       [] { return std::vector<VARIANT>{I4Arg(-1)}; }, {DISPID_PROPERTYPUT}, S_OK},
      {"a colour from VT_UI4", kDispidBackColor, DISPATCH_PROPERTYPUT,
       [] { return std::vector<VARIANT>{UI4Arg(0xFFFFFFFF)}; }, {DISPID_PROPERTYPUT}, S_OK},
      {"a colour too large for 32 bits", kDispidBackColor, DISPATCH_PROPERTYPUT,
       [] { return std::vector<VARIANT>{R8Arg(3e10)}; }, {DISPID_PROPERTYPUT}, DISP_E_OVERFLOW, 0},
      {"a colour from words", kDispidBackColor, DISPATCH_PROPERTYPUT,
       [] { return std::vector<VARIANT>{TextArg(Word("red"))}; }, {DISPID_PROPERTYPUT}, DISP_E_TYPEMISMATCH, 0},
      {"a colour written without the property-put name", kDispidBackColor, DISPATCH_PROPERTYPUT,
       [] { return std::vector<VARIANT>{I4Arg(0)}; }, {}, S_OK},
      // Named arguments.
      {"a parameter number that does not exist", kDispidLoadFile, DISPATCH_METHOD,
       [=] { return std::vector<VARIANT>{BoolArg(false), file()}; }, {5}, DISP_E_PARAMNOTFOUND, 0},
      {"the same parameter named twice", kDispidLoadFile, DISPATCH_METHOD,
       [=] { return std::vector<VARIANT>{BoolArg(false), BoolArg(false)}; }, {1, 1}, DISP_E_PARAMNOTFOUND, 1},
      {"a named parameter also given by position", kDispidLoadFile, DISPATCH_METHOD,
       [=] { return std::vector<VARIANT>{file(), file()}; }, {0}, DISP_E_PARAMNOTFOUND, 0},
      {"the last parameter named, the first by position", kDispidLoadFile, DISPATCH_METHOD,
       [=] { return std::vector<VARIANT>{BoolArg(true), file()}; }, {1}, S_OK},
      {"a property value named as a parameter", kDispidBackColor, DISPATCH_PROPERTYPUT,
       [] { return std::vector<VARIANT>{I4Arg(0)}; }, {0}, DISP_E_PARAMNOTFOUND, 0},
      {"a method given the property-put name", kDispidStopAnimate, DISPATCH_METHOD,
       [] { return std::vector<VARIANT>{BoolArg(true), BoolArg(true)}; }, {DISPID_PROPERTYPUT}, DISP_E_PARAMNOTFOUND,
       0},
      // Kinds of call.
      {"BackColor read", kDispidBackColor, DISPATCH_PROPERTYGET, [] { return std::vector<VARIANT>{}; }, {},
       DISP_E_MEMBERNOTFOUND},
      {"BackColor set by reference", kDispidBackColor, DISPATCH_PROPERTYPUTREF,
       [] { return std::vector<VARIANT>{I4Arg(0)}; }, {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND},
      {"TimerStatus written", kDispidTimerStatus, DISPATCH_PROPERTYPUT,
       [] { return std::vector<VARIANT>{BoolArg(true)}; }, {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND},
      {"TimerStatus called as a method", kDispidTimerStatus, DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; },
       {}, DISP_E_MEMBERNOTFOUND},
      {"TimerStatus read as method or property", kDispidTimerStatus,
       static_cast<WORD>(DISPATCH_METHOD | DISPATCH_PROPERTYGET), [] { return std::vector<VARIANT>{}; }, {}, S_OK},
      {"NextFrame read as a property", kDispidNextFrame, DISPATCH_PROPERTYGET, [] { return std::vector<VARIANT>{}; },
       {}, DISP_E_MEMBERNOTFOUND},
      {"NextFrame called as method or property", kDispidNextFrame,
       static_cast<WORD>(DISPATCH_METHOD | DISPATCH_PROPERTYGET), [] { return std::vector<VARIANT>{}; }, {}, S_OK},
      {"no kind of call at all", kDispidNextFrame, 0, [] { return std::vector<VARIANT>{}; }, {},
       DISP_E_MEMBERNOTFOUND},
      // Members that do not exist.
      {"dispatch id 0", 0, DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; }, {}, DISP_E_MEMBERNOTFOUND},
      {"the MouseUp event's id", kDispidMouseUp, DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; }, {},
       DISP_E_MEMBERNOTFOUND},
      {"an id between the members", 0x60030004, DISPATCH_METHOD, [] { return std::vector<VARIANT>{}; }, {},
       DISP_E_MEMBERNOTFOUND},
  };
}

TEST_F(InvokeTest, ArgumentsAreCountedCoercedAndMatched) {
  HostedControl control = HostedControl::Create();
  for (const InvokeCase& entry : Cases()) {
    // DISPPARAMS only points at its arrays, so both vectors must stay alive and unchanged until
    // Invoke returns. The names are copied because the structure takes a non-const pointer and the
    // row is const.
    std::vector<VARIANT> arguments = entry.arguments();
    std::vector<DISPID> named = entry.named;
    DISPPARAMS params{arguments.empty() ? nullptr : arguments.data(), named.empty() ? nullptr : named.data(),
                      static_cast<UINT>(arguments.size()), static_cast<UINT>(named.size())};
    // A new outcome for each row, so an index or result from an earlier call cannot satisfy a
    // later check.
    InvokeOutcome outcome;
    outcome.hr = control.dispatch->Invoke(entry.member, IID_NULL, 0, entry.flags, &params, &outcome.result,
                                          &outcome.exception, &outcome.bad_argument);
    EXPECT_EQ(outcome.hr, entry.expected) << entry.label;
    // Only failures tied to a particular argument have an index to compare; a wrong argument
    // count, for example, does not.
    if (entry.bad_argument != kNoArgument) {
      EXPECT_EQ(outcome.bad_argument, entry.bad_argument) << entry.label;
    }
  }
}

TEST_F(InvokeTest, ResultsGoWhereTheHostAsks) {
  HostedControl control = HostedControl::Create();
  InvokeOutcome method;
  method.result.vt = VT_I4;  // whatever the host left there is overwritten, not freed
  InvokeInto(method, control.dispatch.get(), kDispidNextFrame, DISPATCH_METHOD, {});
  EXPECT_EQ(method.hr, S_OK);
  // NextFrame returns nothing, yet the result is still written: VT_EMPTY replaces the VT_I4 set
  // above.
  EXPECT_EQ(method.result.vt, VT_EMPTY);

  InvokeOutcome status;
  InvokeInto(status, control.dispatch.get(), kDispidTimerStatus, DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(status.hr, S_OK);
  EXPECT_EQ(status.result.vt, VT_BOOL);
  EXPECT_EQ(status.result.boolVal, VARIANT_FALSE);

  // Without a place for the result, or for the exception, the call still runs.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(control.dispatch->Invoke(kDispidTimerStatus, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr,
                                     nullptr),
            S_OK);
  EXPECT_EQ(control.dispatch->Invoke(kDispidNextFrame, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr,
                                     nullptr),
            E_POINTER);
  // The interface identifier of Invoke is reserved and has to be IID_NULL; any real one is
  // refused.
  EXPECT_EQ(control.dispatch->Invoke(kDispidNextFrame, IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr,
                                     nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

TEST_F(InvokeTest, AFailingMemberWithoutExceptionInfoLeavesItsErrorForTheHost) {
  HostedControl control = HostedControl::Create();
  TempFolder folder("velmora-invoke");
  // The header declares 10000 x 10000 pixels, 100 million in all, while the only image is 1 x 1.
  // The file stays tiny, and it is the declared size that makes loading fail.
  GifBuilder gif(10000, 10000);
  gif.GlobalPalette({{0, 0, 0}, {255, 255, 255}});
  gif.Image({.width = 1, .height = 1, .indices = Fill(1, 1)});
  const auto path = gif.Trailer().WriteTo(folder.path() / "huge.gif");
  // A named variable, because the argument below borrows its text and the call needs it intact.
  const HostBstr name(path.string());
  std::vector<VARIANT> arguments = {BoolArg(true), TextArg(name)};
  DISPPARAMS params{arguments.data(), nullptr, 2, 0};
  // The exception pointer is null, so the caller gets only DISP_E_EXCEPTION and has to fetch the
  // details separately, as done below.
  EXPECT_EQ(control.dispatch->Invoke(kDispidLoadFile, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                     nullptr),
            DISP_E_EXCEPTION);
  EXCEPINFO info{};
  // An ASSERT, since the fields checked and freed below mean nothing if no error was stored.
  ASSERT_EQ(Library().VelmoraGetErrorInfo(&info), S_OK);
  EXPECT_EQ(TextOf(info.bstrDescription), "Out of memory");
  // The code has its top bit set and is negative as a signed value, so it is compared as unsigned.
  EXPECT_EQ(static_cast<std::uint32_t>(info.scode), 0x800A0007u);
  // The caller owns the returned strings and gives them back through the library's own
  // SysFreeString, so that the same allocator frees them.
  Library().SysFreeString(info.bstrSource);
  Library().SysFreeString(info.bstrDescription);
}

// names[0] is the member and the rest are its parameters; ids holds the expected answer at the
// same positions, also when the lookup as a whole fails.
struct NamesCase {
  const char* label;
  std::vector<std::u16string> names;
  HRESULT expected;
  std::vector<DISPID> ids;
};

TEST_F(InvokeTest, NamesAreFoundWithoutRegardToCase) {
  HostedControl control = HostedControl::Create();
  // A parameter's id is its place in the declaration, not in the request: StopAtOnce before
  // StopAtFirstFrame gives 1, 0. One unknown parameter fails the call, but the known ones still
  // get their ids. An unknown member leaves its parameters unknown too, since there is no member
  // to look them up in.
  const NamesCase cases[] = {
      {"a member", {u"nextframe"}, S_OK, {kDispidNextFrame}},
      {"a member and both its parameters",
       {u"STOPANIMATE", u"stopatonce", u"StopAtFirstFrame"},
       S_OK,
       {kDispidStopAnimate, 1, 0}},
      {"the property-put's value", {u"BackColor", u"newcolor"}, S_OK, {kDispidBackColor, 0}},
      {"an unknown member", {u"Play", u"FileName"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
      {"an event is not a member", {u"MouseUp"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {"another member's parameter", {u"NextFrame", u"FileName"}, DISP_E_UNKNOWNNAME,
       {kDispidNextFrame, DISPID_UNKNOWN}},
      {"one unknown parameter among known ones",
       {u"LoadFile", u"DoNotStart", u"Speed", u"FileName"},
       DISP_E_UNKNOWNNAME,
       {kDispidLoadFile, 1, DISPID_UNKNOWN, 0}},
      {"a name with a trailing space", {u"LoadFile "}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {"a name that only starts like a member", {u"Load"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
  };
  for (const NamesCase& entry : cases) {
    HRESULT hr = S_OK;
    // This statement also fills hr, so it has to come before the check of hr.
    EXPECT_EQ(IdsOfNames(control.dispatch.get(), entry.names, &hr), entry.ids) << entry.label;
    EXPECT_EQ(hr, entry.expected) << entry.label;
  }
}

TEST_F(InvokeTest, BadNameRequestsAreRefused) {
  HostedControl control = HostedControl::Create();
  // A mutable string, because GetIDsOfNames takes non-const character pointers.
  std::u16string name = u"NextFrame";
  OLECHAR* names[] = {name.data()};
  DISPID id = 0;
  EXPECT_EQ(control.dispatch->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
  // Asking for zero names is an error, not an empty success.
  EXPECT_EQ(control.dispatch->GetIDsOfNames(IID_NULL, names, 0, 0, &id), E_INVALIDARG);
  EXPECT_EQ(control.dispatch->GetIDsOfNames(IID_NULL, nullptr, 1, 0, &id), E_POINTER);
  EXPECT_EQ(control.dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, nullptr), E_POINTER);
  // A null entry inside a valid array is treated as a name nobody knows, unlike a null array,
  // which gives E_POINTER. The id was 0 before, so DISPID_UNKNOWN shows it was written.
  OLECHAR* null_name[] = {nullptr};
  EXPECT_EQ(control.dispatch->GetIDsOfNames(IID_NULL, null_name, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
}

}  // namespace
}  // namespace velmora::test
