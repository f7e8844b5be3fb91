// Automation client of the script host.
#include "AutomationHost.h"

#include <array>
#include <cstdio>
#include <variant>
#include <vector>

#include "server/Utf16.h"

namespace kestrix {

using namespace velmora::com;

namespace {

// Drives a control through COM-style interfaces alone. The constructor gets it from the class
// factory, installs host callbacks, selects the manual clock and advises an event sink; the
// destructor undoes these links. Call and Put resolve a member name to a DISPID, pack script
// values into VARIANTs and go through Invoke, while Wait, Snapshot and MouseUp use the site
// interface. A failed HRESULT from the control becomes an AutomationFailure by way of FailureOf.
// Displays arrive in OnPresent, which copies them into latest_ for Snapshot to return.
struct HostErrorText {
  HRESULT hr;
  std::int32_t number;
  const char* text;
};

// What an automation host says when a call fails before reaching the member.
constexpr HostErrorText kHostErrors[] = {
    {DISP_E_UNKNOWNNAME, 438, "Object doesn't support this property or method"},
    {DISP_E_MEMBERNOTFOUND, 438, "Object doesn't support this property or method"},
    {DISP_E_BADPARAMCOUNT, 450, "Wrong number of arguments or invalid property assignment"},
    {DISP_E_PARAMNOTOPTIONAL, 449, "Argument not optional"},
    {DISP_E_TYPEMISMATCH, 13, "Type mismatch"},
    {DISP_E_OVERFLOW, 6, "Overflow"},
    {E_OUTOFMEMORY, 7, "Out of memory"},
};

// The length comes from SysStringLen rather than a terminator, so embedded null characters are
// kept. A null BSTR is a legal empty string in COM and gives "".
std::string TextOf(BSTR text) { return text ? Utf16ToUtf8Replacing(std::u16string_view(text, SysStringLen(text))) : ""; }

void FreeExceptionTexts(EXCEPINFO& exception) {
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  // Nulling the pointers makes a second call on the same EXCEPINFO harmless, since SysFreeString
  // ignores null.
  exception.bstrSource = exception.bstrDescription = exception.bstrHelpFile = nullptr;
}

// A VARIANT that is cleared when it goes.
struct Variant {
  VARIANT value;
  Variant() { VariantInit(&value); }
  ~Variant() { VariantClear(&value); }
  // Two copies would hold the same BSTR and free it twice, so copying is off.
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

// VARIANTs in a row, as DISPPARAMS wants them, cleared when they go.
struct VariantList {
  std::vector<VARIANT> values;
  explicit VariantList(std::size_t count) : values(count) {
    // Every element starts as VT_EMPTY, so the destructor can clear the whole list even when Store
    // throws partway and leaves some slots unfilled.
    for (VARIANT& value : values) VariantInit(&value);
  }
  ~VariantList() {
    for (VARIANT& value : values) VariantClear(&value);
  }
  VariantList(const VariantList&) = delete;
  VariantList& operator=(const VariantList&) = delete;
};

// Overwrites `to` without clearing it, so the caller must pass a freshly initialised VARIANT; an
// owned string already in it would leak. The VARIANT owns the new BSTR and its wrapper frees it.
void Store(const ScriptValue& from, VARIANT& to) {
  struct Writer {
    VARIANT& to;
    void operator()(const std::string& text) const {
      const std::u16string utf16 = Utf8ToUtf16(text);
      to.vt = VT_BSTR;
      to.bstrVal = SysAllocStringLen(utf16.data(), static_cast<UINT>(utf16.size()));
      if (!to.bstrVal) throw AutomationFailure(7, "Out of memory");
    }
    void operator()(bool flag) const {
      to.vt = VT_BOOL;
      // VARIANT_TRUE is -1, not 1, so the flag cannot simply be assigned.
      to.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
    }
    void operator()(std::int32_t number) const {
      to.vt = VT_I4;
      to.lVal = number;
    }
    void operator()(double number) const {
      to.vt = VT_R8;
      to.dblVal = number;
    }
  };
  std::visit(Writer{to}, from);
}

// Narrower types widen to those a ScriptValue holds: VT_I2 to a 32-bit integer, VT_R4 to double.
// VT_EMPTY means the member gave no result, which differs from an empty string.
std::optional<ScriptValue> Load(VARIANT& from) {
  switch (from.vt) {
    case VT_EMPTY: return std::nullopt;
    case VT_BOOL: return from.boolVal != VARIANT_FALSE;
    case VT_I2: return std::int32_t{from.iVal};
    case VT_I4: return from.lVal;
    case VT_R4: return static_cast<double>(from.fltVal);
    case VT_R8: return from.dblVal;
    case VT_BSTR: return TextOf(from.bstrVal);
    default: break;
  }
  // Other types are converted to text in a separate VARIANT, leaving `from` as it was. If the
  // conversion is refused, the script still gets a value: a vt of 13 reads "(a value of type 13)".
  Variant text;
  if (Succeeded(VariantChangeType(&text.value, &from, 0, VT_BSTR))) return TextOf(text.value.bstrVal);
  return std::string("(a value of type " + std::to_string(from.vt) + ")");
}

}  // namespace

// Tries the sources from most to least specific: the exception record, a control error code, the
// host table, then the bare code in hex. Each path releases the texts of a non-null `exception`,
// so a caller must not use them afterwards.
AutomationFailure FailureOf(HRESULT hr, EXCEPINFO* exception) {
  if (hr == DISP_E_EXCEPTION && exception) {
    // A server may postpone filling in the texts until asked, so this has to run before the
    // description is read.
    if (exception->pfnDeferredFillIn) exception->pfnDeferredFillIn(exception);
    const std::string text = TextOf(exception->bstrDescription);
    const SCODE code = exception->scode;
    // A control error in scode wins, then a non-zero wCode, then the raw scode. With wCode 1001
    // and an scode that is no control error, the number is 1001.
    const std::int32_t number = IsControlError(code) ? ControlErrorNumber(code)
                                : exception->wCode != 0 ? exception->wCode
                                                        : code;
    FreeExceptionTexts(*exception);
    return AutomationFailure(number, text.empty() ? "Automation error" : text);
  }
  if (exception) FreeExceptionTexts(*exception);
  if (IsControlError(hr)) {
    // A dual-interface call: the text waits in the library's error slot.
    EXCEPINFO info{};
    std::string text;
    // The test is for S_OK exactly, because another success code such as S_FALSE would pass
    // Succeeded; in that case the generic text below is used.
    if (VelmoraGetErrorInfo(&info) == S_OK) {
      text = TextOf(info.bstrDescription);
      FreeExceptionTexts(info);
    }
    return AutomationFailure(ControlErrorNumber(hr), text.empty() ? "Application-defined or object-defined error" : text);
  }
  for (const HostErrorText& known : kHostErrors) {
    if (known.hr == hr) return AutomationFailure(known.number, known.text);
  }
  char text[64];
  // The cast shows the signed code as eight hex digits, such as 0x80004005, while the failure's
  // number keeps the signed value.
  std::snprintf(text, sizeof text, "Automation error (0x%08X)", static_cast<unsigned>(hr));
  return AutomationFailure(hr, text);
}

// The event interface __Kestrix as this host implements it: MouseUp is
// printed; Click is declared, and would be ignored.
class AutomationControl::EventSink final : public IDispatch {
 public:
  explicit EventSink(std::FILE* out) : out_(out) {}
  virtual ~EventSink() = default;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // One pointer serves all four ids, since events arrive through IDispatch::Invoke whichever
    // interface id was asked for.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kKestrixEventsId ||
        riid == kKestrixEventsEarlierId) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The host owns the sink; the count only tells who still holds it.
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

  HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    // Other events are accepted silently, so the source does not see a failure for an event this
    // host has no use for.
    if (member != kDispidMouseUp) return S_OK;
    if (!params || params->cArgs != 4 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
    // Arguments come last first: y, x, Shift, Button.
    std::array<Variant, 4> values;
    const VARTYPE types[4] = {VT_R4, VT_R4, VT_I2, VT_I2};
    // Each argument is converted into a VARIANT owned here, so the source may pass other
    // compatible types. A failed conversion returns before anything is printed, and the array
    // clears what was already converted.
    for (UINT i = 0; i < 4; ++i) {
      const HRESULT hr = VariantChangeType(&values[i].value, &params->rgvarg[i], 0, types[i]);
      if (Failed(hr)) return hr;
    }
    // Reading the slots backwards restores the declared order: button 1, no shift, x 12.5 and y 40
    // print "MouseUp 1 0 12.5 40".
    std::fprintf(out_, "MouseUp %d %d %g %g\n", values[3].value.iVal, values[2].value.iVal,
                 static_cast<double>(values[1].value.fltVal), static_cast<double>(values[0].value.fltVal));
    std::fflush(out_);
    return S_OK;
  }

 private:
  std::FILE* out_;
  ULONG references_ = 0;
};

AutomationControl::AutomationControl(std::FILE* events) : sink_(std::make_unique<EventSink>(events)) {
  ComPtr<IClassFactory> factory;
  if (const HRESULT hr = DllGetClassObject(kKestrixClassId, IID_IClassFactory, factory.Out()); Failed(hr)) {
    throw FailureOf(hr, nullptr);
  }
  if (const HRESULT hr = factory->CreateInstance(nullptr, IID_IDispatch, dispatch_.Out()); Failed(hr)) {
    throw FailureOf(hr, nullptr);
  }
  if (const HRESULT hr = dispatch_->QueryInterface(kKestrixSiteId, site_.Out()); Failed(hr)) {
    throw FailureOf(hr, nullptr);
  }
  callbacks_.struct_size = sizeof callbacks_;
  // OnPresent is static, so this pointer is how it finds its object again.
  callbacks_.user = this;
  callbacks_.present = &AutomationControl::OnPresent;
  if (const HRESULT hr = site_->SetHost(&callbacks_); Failed(hr)) throw FailureOf(hr, nullptr);
  if (const HRESULT hr = site_->UseManualClock(VARIANT_TRUE); Failed(hr)) throw FailureOf(hr, nullptr);

  ComPtr<IConnectionPointContainer> container;
  if (const HRESULT hr = dispatch_->QueryInterface(IID_IConnectionPointContainer, container.Out()); Failed(hr)) {
    throw FailureOf(hr, nullptr);
  }
  if (const HRESULT hr = container->FindConnectionPoint(kKestrixEventsId, events_.Receive()); Failed(hr)) {
    throw FailureOf(hr, nullptr);
  }
  if (const HRESULT hr = events_->Advise(sink_.get(), &cookie_); Failed(hr)) throw FailureOf(hr, nullptr);
  // Set only once Advise has succeeded, so the destructor relies on this flag and not on some
  // special cookie value.
  advised_ = true;
}

AutomationControl::~AutomationControl() {
  // The sink is disconnected and the host callbacks withdrawn before the interfaces are released,
  // while sink_, callbacks_ and latest_ still exist. Freeing the sink first would leave the
  // connection point with a dangling pointer.
  if (advised_) events_->Unadvise(cookie_);
  events_.Reset();
  if (site_) site_->SetHost(nullptr);
  site_.Reset();
  dispatch_.Reset();
}

void AutomationControl::OnPresent(void* user, const KestrixImage* display) {
  auto* self = static_cast<AutomationControl*>(user);
  if (!display || display->width < 0 || display->height < 0 || !display->pixels) return;
  // The stride counts pixels, not bytes. As width is at least 0 here, this also turns away
  // negative strides, which would become huge in the cast to size_t.
  if (display->stride_pixels < display->width) return;
  self->latest_ = CopyOf({display->width, display->height, static_cast<std::size_t>(display->stride_pixels),
                          display->pixels});
}

DISPID AutomationControl::DispatchIdOf(std::string_view member) {
  std::u16string name = Utf8ToUtf16(member);
  // GetIDsOfNames wants a mutable, null-terminated UTF-16 name, hence the local string whose
  // buffer is passed directly.
  LPOLESTR names[] = {name.data()};
  DISPID dispid = DISPID_UNKNOWN;
  if (const HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid); Failed(hr)) {
    throw FailureOf(hr, nullptr);
  }
  return dispid;
}

std::optional<ScriptValue> AutomationControl::Call(std::string_view member, std::span<const ScriptValue> arguments) {
  const DISPID dispid = DispatchIdOf(member);
  // Store throws on a failed allocation, before Invoke is reached. With three arguments, argument
  // 0 goes to slot 2 and argument 2 to slot 0. The list must outlive Invoke because params only
  // points into it.
  VariantList values(arguments.size());
  // Invoke takes the arguments last first.
  for (std::size_t i = 0; i < arguments.size(); ++i) Store(arguments[i], values.values[arguments.size() - 1 - i]);
  DISPPARAMS params{values.values.data(), nullptr, static_cast<UINT>(values.values.size()), 0};
  Variant result;
  EXCEPINFO exception{};
  UINT bad_argument = 0;
  // A script's wording does not tell a method call from a property read, so both flags are set and
  // the control decides which applies.
  const HRESULT hr = dispatch_->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                                       &result.value, &exception, &bad_argument);
  if (Failed(hr)) throw FailureOf(hr, &exception);
  // Load copies any text into a std::string before `result` is cleared on return.
  return Load(result.value);
}

void AutomationControl::Put(std::string_view member, const ScriptValue& value) {
  const DISPID dispid = DispatchIdOf(member);
  Variant argument;
  Store(value, argument.value);
  // Automation requires the new value of a property to be passed as a named argument with this
  // DISPID, so there is one argument and it is also the one named argument.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument.value, &named, 1, 1};
  EXCEPINFO exception{};
  UINT bad_argument = 0;
  const HRESULT hr =
      dispatch_->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, &exception, &bad_argument);
  if (Failed(hr)) throw FailureOf(hr, &exception);
}

void AutomationControl::Wait(std::int64_t milliseconds) {
  if (const HRESULT hr = site_->AdvanceClock(milliseconds); Failed(hr)) throw FailureOf(hr, nullptr);
}

FrameImage AutomationControl::Snapshot() {
  // PresentDisplay is relied on to call OnPresent before it returns. If no usable display arrives,
  // latest_ keeps the previous image, or the empty one it began with.
  if (const HRESULT hr = site_->PresentDisplay(); Failed(hr)) throw FailureOf(hr, nullptr);
  return latest_;
}

void AutomationControl::MouseUp(std::int16_t button, std::int16_t shift, float x, float y) {
  if (const HRESULT hr = site_->NotifyMouseUp(button, shift, x, y); Failed(hr)) throw FailureOf(hr, nullptr);
}

}  // namespace kestrix
