// BSTR allocation and VARIANT conversion, copying and clearing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "server/Automation.h"

namespace velmora::com {
namespace {

// The BSTR pointer addresses the text itself; the length sits in the four bytes in front of it and
// counts bytes, not characters. "abc" is three two-byte units, so the prefix holds 6, and the
// closing zero is not counted.
TEST(BstrTest, HoldsItsLengthBeforeAndAZeroAfterTheText) {
  BSTR text = SysAllocString(u"abc");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(SysStringByteLen(text), 6u);
  EXPECT_EQ(text[3], 0);
  std::uint32_t prefix = 0;
  // Copied out as bytes, since the prefix lies before the address the pointer gives and is not an
  // OLECHAR.
  std::memcpy(&prefix, reinterpret_cast<const char*>(text) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  SysFreeString(text);
}

TEST(BstrTest, KeepsEmbeddedZerosAndOddByteLengths) {
  const OLECHAR with_zero[] = {u'a', 0, u'b'};
  // The length is passed explicitly because a scan for the end would stop at the zero after the
  // first letter.
  BSTR text = SysAllocStringLen(with_zero, 3);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(text[2], u'b');
  SysFreeString(text);

  // The bytes are stored as they are, without widening. Three bytes hold one whole two-byte unit,
  // so the character length rounds down to 1 while the byte length stays 3.
  BSTR bytes = SysAllocStringByteLen("xyz", 3);
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  EXPECT_EQ(SysStringLen(bytes), 1u);
  // Five bytes are compared: the three given and a two-byte zero straight after them, even at an
  // odd length.
  EXPECT_EQ(std::memcmp(bytes, "xyz\0\0", 5), 0);
  SysFreeString(bytes);

  BSTR blank = SysAllocStringLen(nullptr, 4);  // room for four, zeroed
  ASSERT_NE(blank, nullptr);
  // Runs to 4 inclusive, so the terminator after the four characters is checked too.
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(blank[i], 0);
  SysFreeString(blank);
}

// A null BSTR reads as length zero and may be freed, yet allocating from null text gives null
// while allocating from empty text gives a real string that must be freed.
TEST(BstrTest, NullAndHugeRequests) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);  // empty, but a real BSTR
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
  // Lengths whose byte count does not fit the prefix give nothing, at once.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

// A VARIANT as "TYPE:value", for readable comparisons.
std::string Describe(const VARIANT& value) {
  std::ostringstream out;
  switch (value.vt) {
    case VT_EMPTY: out << "EMPTY"; break;
    case VT_I2: out << "I2:" << value.iVal; break;
    case VT_I4: out << "I4:" << value.lVal; break;
    case VT_UI4: out << "UI4:" << value.ulVal; break;
    case VT_R4: out << "R4:" << value.fltVal; break;
    case VT_R8: out << "R8:" << value.dblVal; break;
    case VT_BOOL: out << "BOOL:" << value.boolVal; break;
    case VT_BSTR: {
      out << "BSTR:";
      // Each unit is narrowed to one char, so this suits only the plain ASCII texts the tests
      // expect.
      for (UINT i = 0; i < SysStringLen(value.bstrVal); ++i) out << static_cast<char>(value.bstrVal[i]);
      break;
    }
    // A type without a case prints its number, so an unexpected result type is readable in the
    // failure message.
    default: out << "vt " << value.vt;
  }
  return out.str();
}

// `fill` must write the union member that belongs to `type`. The result is returned as plain
// fields and takes no ownership of a pointer put in it.
VARIANT Of(VARTYPE type, std::function<void(VARIANT&)> fill) {
  VARIANT value;
  VariantInit(&value);
  value.vt = type;
  fill(value);
  return value;
}

// A BSTR variant; the table's texts live for the whole test program.
VARIANT Text(const char16_t* text) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  // This list owns the strings, and the variants only borrow them, so they must not be passed to
  // VariantClear or the text would be freed twice. Growth of the list moves the owners, not the
  // strings, so pointers handed out earlier stay valid.
  static std::vector<std::unique_ptr<OLECHAR, void (*)(OLECHAR*)>> kept;
  kept.emplace_back(SysAllocString(text), [](OLECHAR* b) { SysFreeString(b); });
  value.bstrVal = kept.back().get();
  return value;
}

// One row of the conversion table. Copying a row copies the pointer in `source`, not the text or
// variable behind it.
struct ConversionCase {
  const char* label;
  VARIANT source;
  VARTYPE target;
  HRESULT expected;
  std::string value;  // Describe() of the result, when it succeeds
};

std::vector<ConversionCase> ConversionCases() {
  // Static because the by-reference rows keep the addresses of these two after the function has
  // returned.
  static std::int16_t by_reference_i2 = -3;
  static VARIANT inner = Text(u"8");
  // Halves go to the even neighbour, for text as well: 2.5 gives 2, 3.5 gives 4 and "4.5" gives 4.
  // True is -1, and 0.1 becomes True because it is tested against zero without rounding first.
  // Text that is no number is a type mismatch, while a number too large is an overflow. An object
  // is a mismatch as source but a bad type as target.
  return {
      {"I4 to I2", Of(VT_I4, [](VARIANT& v) { v.lVal = 5; }), VT_I2, S_OK, "I2:5"},
      {"I4 beyond I2", Of(VT_I4, [](VARIANT& v) { v.lVal = 70000; }), VT_I2, DISP_E_OVERFLOW, ""},
      {"negative I4 to UI4", Of(VT_I4, [](VARIANT& v) { v.lVal = -1; }), VT_UI4, DISP_E_OVERFLOW, ""},
      {"UI4 beyond I4", Of(VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000u; }), VT_I4, DISP_E_OVERFLOW, ""},
      {"R8 half rounds to even (down)", Of(VT_R8, [](VARIANT& v) { v.dblVal = 2.5; }), VT_I4, S_OK, "I4:2"},
      {"R8 half rounds to even (up)", Of(VT_R8, [](VARIANT& v) { v.dblVal = 3.5; }), VT_I4, S_OK, "I4:4"},
      {"negative R8 half", Of(VT_R8, [](VARIANT& v) { v.dblVal = -2.5; }), VT_I4, S_OK, "I4:-2"},
      {"R8 not a number", Of(VT_R8, [](VARIANT& v) { v.dblVal = std::nan(""); }), VT_I4, DISP_E_OVERFLOW, ""},
      {"R8 beyond R4", Of(VT_R8, [](VARIANT& v) { v.dblVal = 1e40; }), VT_R4, DISP_E_OVERFLOW, ""},
      {"R4 to R8", Of(VT_R4, [](VARIANT& v) { v.fltVal = 1.5f; }), VT_R8, S_OK, "R8:1.5"},
      {"BOOL True to I4", Of(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), VT_I4, S_OK, "I4:-1"},
      {"I2 zero to BOOL", Of(VT_I2, [](VARIANT& v) { v.iVal = 0; }), VT_BOOL, S_OK, "BOOL:0"},
      {"I4 two to BOOL", Of(VT_I4, [](VARIANT& v) { v.lVal = 2; }), VT_BOOL, S_OK, "BOOL:-1"},
      {"small R8 to BOOL", Of(VT_R8, [](VARIANT& v) { v.dblVal = 0.1; }), VT_BOOL, S_OK, "BOOL:-1"},
      {"text with spaces to I4", Text(u" 42 "), VT_I4, S_OK, "I4:42"},
      {"text with a plus sign", Text(u"+7"), VT_I4, S_OK, "I4:7"},
      {"decimal text to I4", Text(u"4.5"), VT_I4, S_OK, "I4:4"},
      {"exponent text to I2", Text(u"1e3"), VT_I2, S_OK, "I2:1000"},
      {"words to I4", Text(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"empty text to I4", Text(u""), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"hexadecimal text", Text(u"0x10"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"text beyond I4", Text(u"99999999999"), VT_I4, DISP_E_OVERFLOW, ""},
      {"wide digits", Text(u"\uFF14\uFF12"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"TRUE to BOOL", Text(u"TRUE"), VT_BOOL, S_OK, "BOOL:-1"},
      {"false to BOOL", Text(u"false"), VT_BOOL, S_OK, "BOOL:0"},
      {"number text to BOOL", Text(u"2"), VT_BOOL, S_OK, "BOOL:-1"},
      {"yes to BOOL", Text(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
      {"I4 to text", Of(VT_I4, [](VARIANT& v) { v.lVal = -5; }), VT_BSTR, S_OK, "BSTR:-5"},
      {"R8 to text", Of(VT_R8, [](VARIANT& v) { v.dblVal = 0.1; }), VT_BSTR, S_OK, "BSTR:0.1"},
      {"BOOL to text", Of(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), VT_BSTR, S_OK, "BSTR:True"},
      {"Empty to text", Of(VT_EMPTY, [](VARIANT&) {}), VT_BSTR, S_OK, "BSTR:"},
      {"Empty to I4", Of(VT_EMPTY, [](VARIANT&) {}), VT_I4, S_OK, "I4:0"},
      {"Empty to Empty", Of(VT_EMPTY, [](VARIANT&) {}), VT_EMPTY, S_OK, "EMPTY"},
      {"I4 to Empty", Of(VT_I4, [](VARIANT& v) { v.lVal = 1; }), VT_EMPTY, DISP_E_TYPEMISMATCH, ""},
      {"Null to I4", Of(VT_NULL, [](VARIANT&) {}), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"an object to text", Of(VT_DISPATCH, [](VARIANT& v) { v.pdispVal = nullptr; }), VT_BSTR, DISP_E_TYPEMISMATCH,
       ""},
      {"an error code to I4", Of(VT_ERROR, [](VARIANT& v) { v.scode = DISP_E_PARAMNOTFOUND; }), VT_I4,
       DISP_E_TYPEMISMATCH, ""},
      {"an unknown source type", Of(0x7F, [](VARIANT&) {}), VT_I4, DISP_E_BADVARTYPE, ""},
      {"an array source", Of(VT_ARRAY | VT_I4, [](VARIANT&) {}), VT_I4, DISP_E_BADVARTYPE, ""},
      {"an object as target", Of(VT_I4, [](VARIANT& v) { v.lVal = 1; }), VT_DISPATCH, DISP_E_BADVARTYPE, ""},
      {"I2 by reference", Of(VT_BYREF | VT_I2, [](VARIANT& v) { v.piVal = &by_reference_i2; }), VT_I4, S_OK, "I4:-3"},
      {"a variant by reference", Of(VT_BYREF | VT_VARIANT, [](VARIANT& v) { v.pvarVal = &inner; }), VT_I4, S_OK,
       "I4:8"},
      {"a null reference", Of(VT_BYREF | VT_I4, [](VARIANT& v) { v.plVal = nullptr; }), VT_I4, E_POINTER, ""},
  };
}

TEST(VariantTest, ChangeTypeConvertsAsAnAutomationHostExpects) {
  for (const ConversionCase& entry : ConversionCases()) {
    // A fresh empty result for each row, so the check after a failure can tell that nothing was
    // written.
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = VariantChangeType(&result, &entry.source, 0, entry.target);
    EXPECT_EQ(hr, entry.expected) << entry.label;
    // Rows that fail carry an empty `value`, so the text is compared only on success.
    if (Succeeded(hr)) {
      EXPECT_EQ(Describe(result), entry.value) << entry.label;
    } else {
      EXPECT_EQ(result.vt, VT_EMPTY) << entry.label << ": a failed conversion leaves the destination alone";
    }
    // Frees the string that a conversion to text allocated. The row's source is left uncleared
    // because its text belongs to the list in Text().
    VariantClear(&result);
  }
}

// Source and destination are the same variant here, so the conversion must finish reading the old
// text before freeing it.
TEST(VariantTest, ChangeTypeInPlaceFreesWhatItReplaces) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(u"12");
  ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_I4), S_OK);
  EXPECT_EQ(Describe(value), "I4:12");
  ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Describe(value), "BSTR:12");
  ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_BSTR), S_OK);  // text to text copies first
  EXPECT_EQ(Describe(value), "BSTR:12");
  // A failure leaves the value as it was.
  EXPECT_EQ(VariantChangeType(&value, &value, 0, VT_DISPATCH), DISP_E_BADVARTYPE);
  EXPECT_EQ(Describe(value), "BSTR:12");
  // Leaves `value` empty and owning nothing, so it can serve as the valid argument in the two null
  // checks.
  EXPECT_EQ(VariantClear(&value), S_OK);
  EXPECT_EQ(VariantChangeType(nullptr, &value, 0, VT_I4), E_POINTER);
  EXPECT_EQ(VariantChangeType(&value, nullptr, 0, VT_I4), E_POINTER);
}

// Counts references, to see VariantCopy and VariantClear keep them right.
class CountedObject final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++references; }
  // Only counts and does not delete, so the object can live on the stack and its count can be read
  // after the last release.
  ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // Starts at one for the reference the test itself holds.
  long references = 1;
};

TEST(VariantTest, CopyDuplicatesTextAndSharesObjects) {
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"kestrel");
  VARIANT copy;
  VariantInit(&copy);
  copy.vt = VT_BSTR;
  copy.bstrVal = SysAllocString(u"replaced");  // freed by the copy
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  // Different addresses show the text was duplicated, so each variant can be cleared on its own.
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(Describe(copy), "BSTR:kestrel");
  // Copying onto itself must not free the text before it has been duplicated.
  EXPECT_EQ(VariantCopy(&copy, &copy), S_OK);
  EXPECT_EQ(Describe(copy), "BSTR:kestrel");

  CountedObject object;
  VARIANT held;
  VariantInit(&held);
  held.vt = VT_DISPATCH;
  // Stored without AddRef: `held` borrows the test's own reference, which is why it is not cleared
  // at the end.
  held.pdispVal = &object;
  // Replaces the text `copy` owned and adds a reference, so the count goes from 1 to 2; clearing
  // the copy brings it back to 1.
  ASSERT_EQ(VariantCopy(&copy, &held), S_OK);
  EXPECT_EQ(object.references, 2);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(object.references, 1);
  EXPECT_EQ(copy.vt, VT_EMPTY);

  // By reference: the pointer is copied, nothing is owned or freed.
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = VT_BYREF | VT_BSTR;
  // Points at the field inside `text`, so `text` has to stay alive while the reference is in use.
  reference.pbstrVal = &text.bstrVal;
  ASSERT_EQ(VariantCopy(&copy, &reference), S_OK);
  EXPECT_EQ(copy.pbstrVal, &text.bstrVal);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  // Still readable after the by-reference copy was cleared, so the text is freed once, by the
  // clear that follows.
  EXPECT_EQ(Describe(text), "BSTR:kestrel");
  EXPECT_EQ(VariantClear(&text), S_OK);
}

TEST(VariantTest, ClearRefusesTypesItCannotFree) {
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_I4;
  // Not a real address, so the test relies on the refusal coming before any use of the pointer.
  array.byref = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(VariantClear(&array), DISP_E_BADVARTYPE);
  EXPECT_EQ(array.vt, VT_ARRAY | VT_I4);  // left alone
  VARIANT target;
  VariantInit(&target);
  // Copying refuses the same type as clearing, and the destination stays empty instead of
  // receiving the array pointer.
  EXPECT_EQ(VariantCopy(&target, &array), DISP_E_BADVARTYPE);
  EXPECT_EQ(target.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(nullptr), E_POINTER);
  EXPECT_EQ(VariantCopy(nullptr, &target), E_POINTER);
  VariantInit(nullptr);  // harmless
}

}  // namespace
}  // namespace velmora::com
