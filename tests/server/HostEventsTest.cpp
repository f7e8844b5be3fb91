// The __Kestrix events through the connection point: finding it, advising
// sinks of every kind a host uses, raising MouseUp to them, and sinks that
// change the connections or release the control while an event runs.
#include <gtest/gtest.h>

#include "tests/server/HostFixture.h"

namespace velmora::test {
namespace {

using namespace velmora::com;

// Acts as a host on the control's connection point: advises recording sinks, reports mouse-ups
// through the site interface, then checks what each sink received and how many references on it
// remain. SetUp creates the control and finds its point, which the tests share. The sinks are
// locals of a test body, destroyed before TearDown runs, so a test has to unadvise them or let the
// control go first. TearDown drops the fixture's references before the base class asks whether the
// library may unload.
class EventsTest : public HostTest {
 protected:
  void SetUp() override {
    control_ = HostedControl::Create();
    container_ = Query<IConnectionPointContainer>(control_.dispatch.get(), IID_IConnectionPointContainer);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use container_
    // and point_ without checking them again.
    ASSERT_TRUE(container_);
    ASSERT_EQ(container_->FindConnectionPoint(kKestrixEventsId, point_.Receive()), S_OK);
  }
  void TearDown() override {
    point_.Reset();
    container_.Reset();
    control_ = HostedControl();
    HostTest::TearDown();
  }

  HostedControl control_;
  ComPtr<IConnectionPointContainer> container_;
  ComPtr<IConnectionPoint> point_;
};

TEST_F(EventsTest, TheContainerFindsThePointForBothEventIdentifiers) {
  ComPtr<IConnectionPoint> earlier;
  ASSERT_EQ(container_->FindConnectionPoint(kKestrixEventsEarlierId, earlier.Receive()), S_OK);
  // Both identifiers lead to the same object, so a sink advised through either one joins the same
  // connections.
  EXPECT_EQ(earlier.get(), point_.get());
  for (const IID* other : {&IID_IDispatch, &kKestrixInterfaceId, &IID_IUnknown}) {
    // Starts as a non-null address so that the check below proves a failed lookup clears the out
    // pointer. It must not be called through.
    IConnectionPoint* none = reinterpret_cast<IConnectionPoint*>(0x1);
    EXPECT_EQ(container_->FindConnectionPoint(*other, &none), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_EQ(container_->FindConnectionPoint(kKestrixEventsId, nullptr), E_POINTER);
}

TEST_F(EventsTest, ThePointNamesItsInterfaceAndItsContainer) {
  IID iid{};
  EXPECT_EQ(point_->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, kKestrixEventsId);
  EXPECT_EQ(point_->GetConnectionInterface(nullptr), E_POINTER);
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point_->GetConnectionPointContainer(back.Receive()), S_OK);
  // Interface pointers of one COM object may differ, but its IUnknown pointer is the same each
  // time, so identity is compared through IUnknown.
  EXPECT_EQ(Query<IUnknown>(back.get(), IID_IUnknown).get(),
            Query<IUnknown>(control_.dispatch.get(), IID_IUnknown).get());
  // The point is an object of its own, not another face of the control.
  EXPECT_TRUE(Query<IConnectionPoint>(point_.get(), IID_IConnectionPoint));
  EXPECT_FALSE(Query<IDispatch>(point_.get(), IID_IDispatch));
}

TEST_F(EventsTest, SinksOfEveryKindAreAdvisedAndReachedInOrder) {
  // The first two sinks answer one event identifier each, the third only IDispatch. Any one of
  // these is enough for Advise; a sink with neither is refused in AdviseRefusesWhatCannotBeASink.
  RecordingSink by_events_id(kKestrixEventsId, false);
  RecordingSink by_earlier_id(kKestrixEventsEarlierId, false);
  RecordingSink by_dispatch(std::nullopt, true);
  std::vector<int> order;
  by_events_id.on_invoke = [&] { order.push_back(1); };
  by_earlier_id.on_invoke = [&] { order.push_back(2); };
  by_dispatch.on_invoke = [&] { order.push_back(3); };
  DWORD cookies[3] = {};
  ASSERT_EQ(point_->Advise(&by_events_id, &cookies[0]), S_OK);
  ASSERT_EQ(point_->Advise(&by_earlier_id, &cookies[1]), S_OK);
  ASSERT_EQ(point_->Advise(&by_dispatch, &cookies[2]), S_OK);
  EXPECT_NE(cookies[0], cookies[1]);
  EXPECT_NE(cookies[1], cookies[2]);
  // A sink's count starts at 0, so 1 means the point kept one reference and gave back whatever it
  // took while querying.
  EXPECT_EQ(by_events_id.references, 1);

  ASSERT_EQ(control_.site->NotifyMouseUp(4, 1, 12.0f, 7.0f), S_OK);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  for (RecordingSink* sink : {&by_events_id, &by_earlier_id, &by_dispatch}) {
    // Must be an ASSERT: the checks below read mouse_ups[0], which an empty vector does not have.
    ASSERT_EQ(sink->mouse_ups.size(), 1u);
    EXPECT_EQ(sink->last_member, kDispidMouseUp);
    EXPECT_EQ(sink->last_flags, DISPATCH_METHOD);
    // Each sink sees the values as the control reported them, whatever the
    // sink before it wrote into its own arguments.
    EXPECT_EQ(sink->mouse_ups[0].button, 4);
    EXPECT_EQ(sink->mouse_ups[0].shift, 1);
    EXPECT_EQ(sink->mouse_ups[0].x, 12.0f);
    EXPECT_EQ(sink->mouse_ups[0].y, 7.0f);
  }
  for (DWORD cookie : cookies) EXPECT_EQ(point_->Unadvise(cookie), S_OK);
  EXPECT_EQ(by_events_id.references, 0);
  EXPECT_EQ(by_earlier_id.references, 0);
  EXPECT_EQ(by_dispatch.references, 0);
}

TEST_F(EventsTest, AdviseRefusesWhatCannotBeASink) {
  RecordingSink no_dispatch(std::nullopt, false);  // answers only IUnknown
  // Starts at 99 so that the 0 expected below shows a refused Advise clears the cookie. 0 never
  // names a connection here, as Unadvise(0) in the next test shows.
  DWORD cookie = 99;
  EXPECT_EQ(point_->Advise(&no_dispatch, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(no_dispatch.references, 0);
  EXPECT_EQ(point_->Advise(nullptr, &cookie), E_POINTER);
  RecordingSink sink;
  EXPECT_EQ(point_->Advise(&sink, nullptr), E_POINTER);
  EXPECT_EQ(sink.references, 0);
}

TEST_F(EventsTest, UnadviseWithAWrongCookieFails) {
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
  // With a single connection, cookie + 1 names nothing. A failed Unadvise must leave that
  // connection alone, hence the count of 1 below.
  EXPECT_EQ(point_->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point_->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(sink.references, 1);
  EXPECT_EQ(point_->Unadvise(cookie), S_OK);
  EXPECT_EQ(point_->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  // Raising the event with no sink connected still succeeds.
  ASSERT_EQ(control_.site->NotifyMouseUp(1, 0, 0, 0), S_OK);
  EXPECT_TRUE(sink.mouse_ups.empty());
}

TEST_F(EventsTest, TheControlReleasesItsSinksWhenItGoes) {
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
  EXPECT_EQ(sink.references, 1);
  // There is no Unadvise here: the control itself has to release the sink, and does so while the
  // sink is still in scope.
  point_.Reset();
  container_.Reset();
  control_ = HostedControl();
  EXPECT_EQ(sink.references, 0);
}

TEST_F(EventsTest, EnumerationsListThePointAndTheConnections) {
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container_->EnumConnectionPoints(points.Receive()), S_OK);
  IConnectionPoint* found[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(points->Next(2, found, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(found[0], point_.get());
  // Next hands over a reference with each pointer, and found holds raw pointers, so it is released
  // by hand.
  found[0]->Release();
  EXPECT_EQ(points->Reset(), S_OK);
  EXPECT_EQ(points->Skip(2), S_FALSE);

  RecordingSink first;
  RecordingSink second;
  DWORD cookies[2] = {};
  ASSERT_EQ(point_->Advise(&first, &cookies[0]), S_OK);
  ASSERT_EQ(point_->Advise(&second, &cookies[1]), S_OK);
  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point_->EnumConnections(connections.Receive()), S_OK);
  CONNECTDATA data[3] = {};
  EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(data[0].dwCookie, cookies[0]);
  EXPECT_EQ(data[1].dwCookie, cookies[1]);
  EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(&first));
  for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
  ComPtr<IEnumConnections> copy;
  ASSERT_EQ(connections->Clone(copy.Receive()), S_OK);
  // Next(3) above already passed both connections, so the copy has none left to give and data
  // receives no reference to release. The count pointer may be null because only one item is
  // requested.
  EXPECT_EQ(copy->Next(1, data, nullptr), S_FALSE);  // the copy starts where the original stands
  // For more than one item the count is required, since the caller could not tell how many entries
  // were filled.
  EXPECT_EQ(connections->Next(2, data, nullptr), E_POINTER);
  connections.Reset();
  copy.Reset();
  for (DWORD cookie : cookies) EXPECT_EQ(point_->Unadvise(cookie), S_OK);
  EXPECT_EQ(first.references, 0);
}

TEST_F(EventsTest, ASinkMayUnadviseDuringTheEvent) {
  RecordingSink leaving;
  RecordingSink staying;
  DWORD leaving_cookie = 0;
  DWORD staying_cookie = 0;
  ASSERT_EQ(point_->Advise(&leaving, &leaving_cookie), S_OK);
  ASSERT_EQ(point_->Advise(&staying, &staying_cookie), S_OK);
  // The sink removes its own connection while the point is still calling sinks. The one after it
  // must still get this event, so the totals after two mouse-ups are 1 and 2.
  leaving.on_invoke = [&] { EXPECT_EQ(point_->Unadvise(leaving_cookie), S_OK); };
  ASSERT_EQ(control_.site->NotifyMouseUp(1, 0, 1, 1), S_OK);
  ASSERT_EQ(control_.site->NotifyMouseUp(1, 0, 1, 1), S_OK);
  EXPECT_EQ(leaving.mouse_ups.size(), 1u);
  EXPECT_EQ(staying.mouse_ups.size(), 2u);
  EXPECT_EQ(leaving.references, 0);
  EXPECT_EQ(point_->Unadvise(staying_cookie), S_OK);
}

TEST_F(EventsTest, ASinkThatFailsDoesNotStopTheOthers) {
  RecordingSink failing;
  failing.fail_with_exception = true;
  RecordingSink after;
  DWORD cookies[2] = {};
  ASSERT_EQ(point_->Advise(&failing, &cookies[0]), S_OK);
  ASSERT_EQ(point_->Advise(&after, &cookies[1]), S_OK);
  // The sink's failure does not reach the code that reported the mouse-up.
  EXPECT_EQ(control_.site->NotifyMouseUp(1, 0, 2, 2), S_OK);
  EXPECT_EQ(after.mouse_ups.size(), 1u);
  for (DWORD cookie : cookies) EXPECT_EQ(point_->Unadvise(cookie), S_OK);
}

TEST_F(EventsTest, ASinkMayCallTheControlAndReleaseItDuringTheEvent) {
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
  sink.overwrite_arguments = false;
  IKestrixSite* site = control_.site.get();
  // This reference is taken by hand and balanced by the Release in the callback, which makes it
  // the last one the host drops.
  site->AddRef();
  control_.site.Reset();  // the host now holds only `site`
  // Neither start value is the expected one, so the checks after the call also fail if the
  // callback never ran.
  HRESULT inner = E_FAIL;
  ULONG left = 99;
  sink.on_invoke = [&] {
    // A host closing its form from the click: it calls the control once
    // more, then its last reference goes while the event still runs.
    inner = control_.dual->NextFrame();
    point_.Reset();
    container_.Reset();
    control_.dispatch.Reset();
    control_.dual.Reset();
    // The host sees 0 here although the control is still running the event, so a zero from Release
    // does not mean the object is already destroyed.
    left = site->Release();
    // Still there: the event is running inside it.
    EXPECT_EQ(Library().DllCanUnloadNow(), S_FALSE);
  };
  // The control is destroyed by the time this returns, so `site` dangles afterwards and must not
  // be used again.
  EXPECT_EQ(site->NotifyMouseUp(1, 0, 3, 3), S_OK);
  EXPECT_EQ(inner, S_OK);
  EXPECT_EQ(left, 0u);
  // The control went once the call returned, and its sinks with it.
  EXPECT_EQ(sink.references, 0);
  EXPECT_EQ(Library().DllCanUnloadNow(), S_OK);
}

TEST_F(EventsTest, MouseUpsOutsideTheDisplayRaiseNothing) {
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
  ASSERT_EQ(control_.site->SetExtent(150, 150), S_OK);  // 10 x 10 pixels
  // Ten pixels cover 0 up to but not including 10: x = 10 and x = -1 are outside, while 9.5 with y
  // = 0 below is inside. A mouse-up outside is ignored with S_OK, not reported as an error.
  EXPECT_EQ(control_.site->NotifyMouseUp(1, 0, 10, 5), S_OK);
  EXPECT_EQ(control_.site->NotifyMouseUp(1, 0, -1, 5), S_OK);
  EXPECT_TRUE(sink.mouse_ups.empty());
  EXPECT_EQ(control_.site->NotifyMouseUp(1, 0, 9.5f, 0), S_OK);
  EXPECT_EQ(sink.mouse_ups.size(), 1u);
  EXPECT_EQ(point_->Unadvise(cookie), S_OK);
}

}  // namespace
}  // namespace velmora::test
