// The control object as a host holds it: QueryInterface, its identity, the
// dual interface's table of functions and errors that come back through it,
// and the apartment rule.
#include <gtest/gtest.h>

#include <thread>

#include "tests/server/HostFixture.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

using namespace velmora::com;

using ObjectTest = HostTest;

// One row is one interface identifier and whether the control must answer it. The label only goes
// into failure messages.
struct InterfaceCase {
  const char* label;
  const IID* iid;
  bool answered;
};

// Two tests walk this table. The first checks each row in turn, the second skips the refused rows
// and tries each answered one from every other, so a new answered row adds cases to both.
const InterfaceCase kInterfaces[] = {
    {"IUnknown", &IID_IUnknown, true},
    {"IDispatch", &IID_IDispatch, true},
    {"_Kestrix", &kKestrixInterfaceId, true},
    {"_Kestrix (earlier id)", &kKestrixInterfaceEarlierId, true},
    {"IConnectionPointContainer", &IID_IConnectionPointContainer, true},
    {"IKestrixSite", &kKestrixSiteId, true},
    {"__Kestrix (a source, not implemented)", &kKestrixEventsId, false},
    {"IClassFactory", &IID_IClassFactory, false},
    {"IConnectionPoint", &IID_IConnectionPoint, false},
    {"ITypeInfo", &IID_ITypeInfo, false},
    {"the class id", &kKestrixClassId, false},
};

TEST_F(ObjectTest, AnswersExactlyItsInterfaces) {
  HostedControl control = HostedControl::Create();
  for (const InterfaceCase& entry : kInterfaces) {
    // The pointer starts as a non-null value so that a refused identifier proves something:
    // QueryInterface has to write null itself. Starting from null, the check below would pass even
    // if it wrote nothing.
    void* object = reinterpret_cast<void*>(0x1);
    const HRESULT hr = control.dispatch->QueryInterface(*entry.iid, &object);
    if (entry.answered) {
      EXPECT_EQ(hr, S_OK) << entry.label;
      ASSERT_NE(object, nullptr) << entry.label;
      // A successful QueryInterface hands over a reference, which has to be given back or the
      // control would outlive the test. The cast holds because a COM interface's table begins with
      // the functions of IUnknown.
      static_cast<IUnknown*>(object)->Release();
    } else {
      EXPECT_EQ(hr, E_NOINTERFACE) << entry.label;
      EXPECT_EQ(object, nullptr) << entry.label;
    }
  }
  EXPECT_EQ(control.dispatch->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ObjectTest, EveryInterfaceLeadsToTheSameIdentity) {
  HostedControl control = HostedControl::Create();
  // COM identity is defined on IUnknown alone: pointers to other interfaces of one object may
  // differ, so every comparison goes back through IID_IUnknown first.
  ComPtr<IUnknown> identity = Query<IUnknown>(control.dispatch.get(), IID_IUnknown);
  for (const InterfaceCase& entry : kInterfaces) {
    if (!entry.answered) continue;
    // The pointer is for the row's interface although it is typed as IUnknown. Only the IUnknown
    // functions are called through it, so the type is enough.
    ComPtr<IUnknown> through = Query<IUnknown>(control.dispatch.get(), *entry.iid);
    ASSERT_TRUE(through) << entry.label;
    ComPtr<IUnknown> back = Query<IUnknown>(through.get(), IID_IUnknown);
    EXPECT_EQ(back.get(), identity.get()) << entry.label;
    // Symmetric: from this interface the others are reachable too.
    for (const InterfaceCase& other : kInterfaces) {
      if (other.answered) {
        EXPECT_TRUE(Query<IUnknown>(through.get(), *other.iid)) << entry.label << " -> " << other.label;
      }
    }
  }
  // The earlier identifier is the same table of functions as _Kestrix.
  ComPtr<IUnknown> current = Query<IUnknown>(control.dispatch.get(), kKestrixInterfaceId);
  ComPtr<IUnknown> earlier = Query<IUnknown>(control.dispatch.get(), kKestrixInterfaceEarlierId);
  EXPECT_EQ(current.get(), earlier.get());
}

TEST_F(ObjectTest, OneTypeInfoDescribesTheDualInterface) {
  HostedControl control = HostedControl::Create();
  UINT count = 0;
  EXPECT_EQ(control.dispatch->GetTypeInfoCount(&count), S_OK);
  // A count of one makes 0 the only valid index, which is why index 1 is the one refused below.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(control.dispatch->GetTypeInfoCount(nullptr), E_POINTER);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(control.dispatch->GetTypeInfo(0, 0, info.Receive()), S_OK);
  TYPEATTR* attributes = nullptr;
  // The attributes belong to the type info and must go back through ReleaseTypeAttr on the same
  // object, while that object is still held.
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->guid, kKestrixInterfaceId);
  info->ReleaseTypeAttr(attributes);
  ComPtr<ITypeInfo> none;
  EXPECT_EQ(control.dispatch->GetTypeInfo(1, 0, none.Receive()), DISP_E_BADINDEX);
  EXPECT_FALSE(none);
}

TEST_F(ObjectTest, TheTableOfFunctionsDrivesTheControl) {
  HostedControl control = HostedControl::Create();
  // This test never advances the manual clock, so the timer states read below come from the calls
  // and not from how much time has passed.
  ASSERT_EQ(control.site->UseManualClock(VARIANT_TRUE), S_OK);
  TempFolder folder("velmora-dual");
  const auto path = folder.path() / "two.gif";
  GifBuilder gif(2, 2);
  gif.GlobalPalette({{0, 0, 0}, {255, 255, 255}});
  // Each frame covers the whole 2 by 2 image with one palette index, four pixels of black and then
  // four of white. A delay of 2 hundredths is 20 ms.
  gif.Gce({.delay_cs = 2}).Image({.width = 2, .height = 2, .indices = Fill(4, 0)});
  gif.Gce({.delay_cs = 2}).Image({.width = 2, .height = 2, .indices = Fill(4, 1)});
  gif.Trailer().WriteTo(path);
  const HostBstr name(path.string());

  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that returned S_OK without
  // writing would be caught.
  VARIANT_BOOL running = 7;
  EXPECT_EQ(control.dual->get_TimerStatus(&running), S_OK);
  EXPECT_EQ(running, VARIANT_FALSE);
  EXPECT_EQ(control.dual->LoadFile(name.get(), VARIANT_FALSE), S_OK);
  EXPECT_EQ(control.dual->get_TimerStatus(&running), S_OK);
  EXPECT_EQ(running, VARIANT_TRUE);
  EXPECT_EQ(control.dual->StopAnimate(VARIANT_FALSE, VARIANT_FALSE), S_OK);
  EXPECT_EQ(control.dual->get_TimerStatus(&running), S_OK);
  EXPECT_EQ(running, VARIANT_FALSE);
  EXPECT_EQ(control.dual->NextFrame(), S_OK);
  EXPECT_EQ(control.dual->RestartAnimate(), S_OK);
  EXPECT_EQ(control.dual->FinishCycleFast(), S_OK);
  EXPECT_EQ(control.dual->CopyTransImage(), S_OK);
  EXPECT_EQ(control.dual->put_BackColor(0x123456), S_OK);
  EXPECT_EQ(control.dual->get_TimerStatus(nullptr), E_POINTER);
  // Any non-zero VARIANT_BOOL counts as True: DoNotStart 1 leaves the timer stopped.
  EXPECT_EQ(control.dual->LoadFile(name.get(), 1), S_OK);
  EXPECT_EQ(control.dual->get_TimerStatus(&running), S_OK);
  EXPECT_EQ(running, VARIANT_FALSE);
}

TEST_F(ObjectTest, AFailureThroughTheTableCarriesItsNumberAndText) {
  HostedControl control = HostedControl::Create();
  const HRESULT hr = control.site->SetExtent(-15, 100);
  // The number sits in the low 16 bits: 0x17C is 380, on top of 0x800A0000.
  EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x800A017Cu);  // error 380
  EXCEPINFO info{};
  ASSERT_EQ(Library().VelmoraGetErrorInfo(&info), S_OK);
  EXPECT_EQ(TextOf(info.bstrSource), "Velmora.Kestrix");
  EXPECT_EQ(TextOf(info.bstrDescription), "Invalid property value");
  EXPECT_EQ(static_cast<std::uint32_t>(info.scode), 0x800A017Cu);
  // The strings in the EXCEPINFO are the caller's to free, and they go back through the library's
  // own SysFreeString.
  Library().SysFreeString(info.bstrSource);
  Library().SysFreeString(info.bstrDescription);
  // Taken out once; and a later successful call clears what a failure left.
  EXCEPINFO again{};
  EXPECT_EQ(Library().VelmoraGetErrorInfo(&again), S_FALSE);
  // This failure is left uncollected on purpose, so that the successful NextFrame has something to
  // clear.
  EXPECT_EQ(control.site->SetExtent(-1, -1), static_cast<HRESULT>(0x800A017C));
  EXPECT_EQ(control.dual->NextFrame(), S_OK);
  EXPECT_EQ(Library().VelmoraGetErrorInfo(&again), S_FALSE);
  EXPECT_EQ(Library().VelmoraGetErrorInfo(nullptr), E_POINTER);
}

TEST_F(ObjectTest, AFileNameNoPathCanHoldIsRefused) {
  HostedControl control = HostedControl::Create();
  // 0xD800 is the first half of a surrogate pair and needs a second half after it. Followed by 'b'
  // it is not valid UTF-16 and has no UTF-8 form.
  const char16_t unpaired[] = {u'a', 0xD800, u'b'};
  const HostBstr broken(std::u16string_view(unpaired, 3));
  EXPECT_EQ(control.dual->LoadFile(broken.get(), VARIANT_FALSE), E_INVALIDARG);
  const char16_t with_zero[] = {u'a', 0, u'b'};
  // The explicit length of 3 keeps the zero inside the string. Read as a C string the name would
  // end after "a" and mean a different file.
  const HostBstr zero(std::u16string_view(with_zero, 3));
  EXPECT_EQ(control.dual->LoadFile(zero.get(), VARIANT_FALSE), E_INVALIDARG);
  // A null BSTR is the empty name: nothing to load, and no failure.
  EXPECT_EQ(control.dual->LoadFile(nullptr, VARIANT_FALSE), S_OK);
}

TEST_F(ObjectTest, CallsFromAnotherThreadAreRefused) {
  HostedControl control = HostedControl::Create();
  ComPtr<IConnectionPointContainer> container =
      Query<IConnectionPointContainer>(control.dispatch.get(), IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(kKestrixEventsId, point.Receive()), S_OK);
  // All four results start as S_OK, so a call that was never made cannot pass for a refused one.
  HRESULT from_dual = S_OK;
  HRESULT from_invoke = S_OK;
  HRESULT from_site = S_OK;
  HRESULT from_point = S_OK;
  std::thread other([&] {
    from_dual = control.dual->NextFrame();
    InvokeOutcome outcome;
    InvokeInto(outcome, control.dispatch.get(), kDispidNextFrame, DISPATCH_METHOD, {});
    from_invoke = outcome.hr;
    from_site = control.site->SetExtent(100, 100);
    RecordingSink sink;
    DWORD cookie = 0;
    from_point = point->Advise(&sink, &cookie);
  });
  // The join comes before the results are read: the thread writes them through references to these
  // locals.
  other.join();
  EXPECT_EQ(from_dual, RPC_E_WRONG_THREAD);
  EXPECT_EQ(from_invoke, RPC_E_WRONG_THREAD);
  EXPECT_EQ(from_site, RPC_E_WRONG_THREAD);
  EXPECT_EQ(from_point, RPC_E_WRONG_THREAD);
  // The refused calls must leave the control usable on the thread that created it.
  EXPECT_EQ(control.dual->NextFrame(), S_OK);
}

}  // namespace
}  // namespace velmora::test
