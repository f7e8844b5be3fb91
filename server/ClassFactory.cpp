// The class factory of Kestrix and the entry points that hand it out and
// report whether the library may be unloaded.
#include "platform/EventLoop.h"
#include "server/Automation.h"
#include "server/Boundary.h"
#include "server/ComObject.h"
#include "server/KestrixObject.h"
#include "server/ServerState.h"

namespace velmora::server {
namespace {

using namespace velmora::com;

class KestrixFactory final : public IClassFactory, public ServerObject {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    return AnswerQuery(riid, object, {{&IID_IUnknown, this}, {&IID_IClassFactory, this}});
  }
  ULONG AddRef() override { return AddReference(); }
  ULONG Release() override { return ReleaseReference(); }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    return Guarded([&]() -> HRESULT {
      RequirePointer(object);
      *object = nullptr;
      if (outer) return CLASS_E_NOAGGREGATION;
      ComPtr<IUnknown> control = ComPtr<IUnknown>::Adopt(KestrixObject::Create());
      return control->QueryInterface(riid, object);
    });
  }

  HRESULT LockServer(BOOL lock) override {
    server::LockServer(lock != 0);
    return S_OK;
  }
};

}  // namespace
}  // namespace velmora::server

namespace velmora::com {

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return server::Guarded([&]() -> HRESULT {
    server::RequirePointer(object);
    *object = nullptr;
    if (!(clsid == kKestrixClassId)) return CLASS_E_CLASSNOTAVAILABLE;
    auto factory = std::make_unique<server::KestrixFactory>();
    server::ComPtr<IClassFactory> owned = server::ComPtr<IClassFactory>::Adopt(factory.release());
    return owned->QueryInterface(riid, object);
  });
}

extern "C" HRESULT DllCanUnloadNow() {
  // Objects whose last reference went during a call are gone by now, and so
  // are this thread's controls released on other threads.
  velmora::EventLoop::ForThisThread().RunPosted();
  server::DestroyPending();
  return server::CanUnload() ? S_OK : S_FALSE;
}

}  // namespace velmora::com
