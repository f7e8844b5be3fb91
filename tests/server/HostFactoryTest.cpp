// The class factory and the unload check, through the exported functions.
#include <gtest/gtest.h>

#include "tests/server/HostFixture.h"

namespace velmora::test {
namespace {

using namespace velmora::com;

using FactoryTest = HostTest;

// Gets the class factory from the exported function, creates controls with it and checks what
// keeps the library loaded: the factory, controls and server locks. The tests request a fresh
// factory whenever they need one and release it before asking about unloading, because it counts
// as a live object itself. Locks belong to the library and not to one factory, so they have to be
// balanced before a test ends. GetFactory uses EXPECT because ASSERT needs a void function, so on
// failure it returns an empty pointer.
ComPtr<IClassFactory> GetFactory() {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(Library().DllGetClassObject(kKestrixClassId, IID_IClassFactory, factory.Out()), S_OK);
  return factory;
}

TEST_F(FactoryTest, HandsOutTheFactoryAsIClassFactoryOrIUnknown) {
  ComPtr<IClassFactory> factory = GetFactory();
  ASSERT_TRUE(factory);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(Library().DllGetClassObject(kKestrixClassId, IID_IUnknown, unknown.Out()), S_OK);
  EXPECT_TRUE(unknown);
  ComPtr<IDispatch> not_a_factory_interface;
  // IDispatch is an interface of the controls the factory makes, not of the factory.
  EXPECT_EQ(Library().DllGetClassObject(kKestrixClassId, IID_IDispatch, not_a_factory_interface.Out()),
            E_NOINTERFACE);
  EXPECT_FALSE(not_a_factory_interface);
}

TEST_F(FactoryTest, AnotherClassIsNotAvailable) {
  void* object = reinterpret_cast<void*>(0x1);
  // A valid identifier, but of an interface: only the class identifier is accepted here.
  EXPECT_EQ(Library().DllGetClassObject(kKestrixInterfaceId, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(Library().DllGetClassObject(GUID_NULL, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(FactoryTest, NullOutPointersAreRefused) {
  EXPECT_EQ(Library().DllGetClassObject(kKestrixClassId, IID_IClassFactory, nullptr), E_POINTER);
  ComPtr<IClassFactory> factory = GetFactory();
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, nullptr), E_POINTER);
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(FactoryTest, AggregationIsRefused) {
  ComPtr<IClassFactory> factory = GetFactory();
  RecordingSink outer;  // any IUnknown will do as the would-be outer object
  void* object = reinterpret_cast<void*>(0x1);
  // IID_IUnknown is the one interface COM lets an aggregating caller request, so the refusal can
  // only come from the outer object.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(outer.references, 0);
}

TEST_F(FactoryTest, CreatesControlsThatAnswerTheirInterfaces) {
  ComPtr<IClassFactory> factory = GetFactory();
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &kKestrixInterfaceId, &kKestrixInterfaceEarlierId,
                         &IID_IConnectionPointContainer, &kKestrixSiteId}) {
    // Holds whichever interface was requested: every COM interface begins with IUnknown, so
    // releasing through this type works, and the control goes at the end of each pass.
    ComPtr<IUnknown> control;
    EXPECT_EQ(factory->CreateInstance(nullptr, *iid, control.Out()), S_OK);
    EXPECT_TRUE(control);
  }
  // An interface the control does not have: no object is left behind.
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // The factory has to go first, or the S_OK below could not show that the failed creation left
  // nothing behind.
  factory.Reset();
  EXPECT_EQ(Library().DllCanUnloadNow(), S_OK);
}

TEST_F(FactoryTest, CanUnloadOnlyWhenNoObjectAndNoLockIsAlive) {
  EXPECT_EQ(Library().DllCanUnloadNow(), S_OK);
  ComPtr<IClassFactory> factory = GetFactory();
  EXPECT_EQ(Library().DllCanUnloadNow(), S_FALSE);  // the factory itself

  ComPtr<IDispatch> control;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, control.Out()), S_OK);
  // Locks are counted, so two of them need two unlocks. They also outlive the factory they were
  // set through.
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  factory.Reset();
  EXPECT_EQ(Library().DllCanUnloadNow(), S_FALSE);  // the control and two locks
  control.Reset();
  EXPECT_EQ(Library().DllCanUnloadNow(), S_FALSE);  // two locks

  factory = GetFactory();
  EXPECT_EQ(factory->LockServer(0), S_OK);
  factory.Reset();
  EXPECT_EQ(Library().DllCanUnloadNow(), S_FALSE);  // one lock left
  factory = GetFactory();
  EXPECT_EQ(factory->LockServer(0), S_OK);
  // An unlock too many does not count below zero.
  EXPECT_EQ(factory->LockServer(0), S_OK);
  // The count goes 0, 1, 0 with this pair. Had the surplus unlock taken it to -1, the pair would
  // end at -1 again.
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  factory.Reset();
  EXPECT_EQ(Library().DllCanUnloadNow(), S_OK);
}

TEST_F(FactoryTest, ReferenceCountsRiseAndFall) {
  ComPtr<IClassFactory> factory = GetFactory();
  EXPECT_EQ(factory->AddRef(), 2u);
  EXPECT_EQ(factory->AddRef(), 3u);
  EXPECT_EQ(factory->Release(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
  ComPtr<IDispatch> control;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, control.Out()), S_OK);
  // A new control comes with a single reference, the caller's, so AddRef returns 2.
  EXPECT_EQ(control->AddRef(), 2u);
  EXPECT_EQ(control->Release(), 1u);
}

}  // namespace
}  // namespace velmora::test
