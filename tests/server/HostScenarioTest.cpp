// A host embedding the control from start to end, as a real host does it:
// the built library loaded with dlopen and registered into a private
// registry, the class found through the registry file, the control made by
// the class factory, sited, driven through IDispatch by dispatch id and by
// name, MouseUp received through a connection point, everything released
// until the library may unload, and the registry left as it was found.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/server/HostSupport.h"
#include "tests/support/GifBuilder.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using namespace velmora::com;

constexpr std::uint32_t kRed = 0x0000FF;  // 0x00BBGGRR
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0xFF0000;

// Four by three pixels, three frames of one colour each: red, green, blue.
Bytes ThreeFrameGif() {
  GifBuilder gif(4, 3);
  gif.GlobalPalette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}});
  for (std::uint8_t index = 0; index < 3; ++index) {
    gif.Gce({.delay_cs = 5, .disposal = 1});
    gif.Image({.width = 4, .height = 3, .indices = Fill(12, index)});
  }
  return gif.Trailer().Bytes();
}

// A logical screen of 10000 x 10000 pixels around a 1 x 1 frame: the
// display cannot be made that large, so LoadFile fails while sizing it.
Bytes OversizedScreenGif() {
  GifBuilder gif(10000, 10000);
  gif.GlobalPalette({{0, 0, 0}, {255, 255, 255}});
  gif.Gce({.delay_cs = 5});
  gif.Image({.width = 1, .height = 1, .indices = Fill(1, 1)});
  return gif.Trailer().Bytes();
}

bool EveryPixelIs(const PresentedImage& image, std::uint32_t color) {
  if (image.pixels.empty()) return false;
  for (std::uint32_t pixel : image.pixels) {
    if (pixel != color) return false;
  }
  return true;
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
}

VARIANT_BOOL ReadTimerStatus(IDispatch* control, DISPID timer_status) {
  InvokeOutcome read;
  InvokeInto(read, control, timer_status, DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(read.hr, S_OK);
  EXPECT_EQ(read.result.vt, VT_BOOL);
  return read.result.boolVal;
}

TEST(HostScenario, EmbedsTheControlFromRegistrationToUnload) {
  TempFolder folder("velmora-host");
  const fs::path config = folder.path() / "config";
  const fs::path registry = config / "velmora" / "registry.reg";
  // What another component left in the registry before this one came.
  const std::string foreign =
      "REGEDIT4\n"
      "\n"
      "; another component\n"
      "[HKEY_CLASSES_ROOT\\Other.Thing]\n"
      "@=\"Other\"\n"
      "\n"
      "[HKEY_CLASSES_ROOT\\Other.Thing\\CLSID]\n"
      "@=\"{11111111-2222-3333-4444-555555555555}\"\n";
  WriteWholeFile(registry, foreign);
  const ScopedConfigHome home(config);

  // --- Load the library and register it ---
  LoadedLibrary installer(VELMORA_LIBRARY_FILE);
  ASSERT_EQ(installer.api().DllRegisterServer(), S_OK);

  // --- Find the class through the registry, as a host does ---
  const RegistryReader entries(ReadWholeFile(registry));
  const std::optional<std::string> clsid_text = entries.Value("HKEY_CLASSES_ROOT\\Velmora.Kestrix\\CLSID");
  ASSERT_TRUE(clsid_text);
  const std::optional<GUID> clsid = GuidFromRegistryText(*clsid_text);
  ASSERT_TRUE(clsid);
  EXPECT_EQ(*clsid, kKestrixClassId);
  const std::string server_key = "HKEY_CLASSES_ROOT\\CLSID\\" + *clsid_text + "\\InprocServer32";
  const std::optional<std::string> server_path = entries.Value(server_key);
  ASSERT_TRUE(server_path);
  EXPECT_EQ(fs::path(*server_path), fs::absolute(VELMORA_LIBRARY_FILE).lexically_normal());
  EXPECT_EQ(entries.Value(server_key, "ThreadingModel"), "Apartment");
  EXPECT_EQ(entries.Value("HKEY_CLASSES_ROOT\\CLSID\\" + *clsid_text + "\\ProgID"), "Velmora.Kestrix");

  // The host loads the file the registry names.
  LoadedLibrary server(*server_path);
  const VelmoraApi& api = server.api();

  // --- Create the control through the class factory ---
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(api.DllGetClassObject(*clsid, IID_IClassFactory, factory.Out()), S_OK);
  ComPtr<IDispatch> control;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, control.Out()), S_OK);
  factory.Reset();
  EXPECT_EQ(api.DllCanUnloadNow(), S_FALSE);

  // --- Site it ---
  ComPtr<IKestrixSite> site = Query<IKestrixSite>(control.get(), kKestrixSiteId);
  ASSERT_TRUE(site);
  HostRecorder host;
  const KestrixHostCallbacks callbacks = host.Callbacks();
  ASSERT_EQ(site->SetHost(&callbacks), S_OK);
  ASSERT_EQ(site->UseManualClock(VARIANT_TRUE), S_OK);

  // --- Listen to its events ---
  ComPtr<IConnectionPointContainer> container =
      Query<IConnectionPointContainer>(control.get(), IID_IConnectionPointContainer);
  ASSERT_TRUE(container);
  ComPtr<IConnectionPoint> events;
  ASSERT_EQ(container->FindConnectionPoint(kKestrixEventsId, events.Receive()), S_OK);
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(events->Advise(&sink, &cookie), S_OK);

  // --- Every member's dispatch id, by name in any case ---
  const struct {
    std::u16string name;
    DISPID id;
  } kMembers[] = {
      {u"CopyTransImage", 0x60030002}, {u"LoadFile", 0x60030003},  {u"StopAnimate", 0x60030006},
      {u"RestartAnimate", 0x60030007}, {u"NextFrame", 0x60030008}, {u"BackColor", 0x68030001},
      {u"TimerStatus", 0x68030000},    {u"FinishCycleFast", 0x6003000C},
  };
  for (const auto& member : kMembers) {
    std::u16string upper = member.name;
    for (char16_t& unit : upper) unit = (unit >= u'a' && unit <= u'z') ? unit - u'a' + u'A' : unit;
    EXPECT_EQ(IdsOfNames(control.get(), {member.name}), std::vector<DISPID>{member.id}) << Ascii(member.name);
    EXPECT_EQ(IdsOfNames(control.get(), {upper}), std::vector<DISPID>{member.id}) << Ascii(upper);
  }
  EXPECT_EQ(IdsOfNames(control.get(), {u"loadfile", u"DONOTSTART", u"FileName"}),
            (std::vector<DISPID>{kDispidLoadFile, 1, 0}));
  const DISPID timer_status = IdsOfNames(control.get(), {u"timerstatus"})[0];

  // --- LoadFile by dispatch id: a three-frame GIF ---
  const fs::path gif_path = folder.path() / "three frames.gif";
  WriteBytes(gif_path, ThreeFrameGif());
  const HostBstr file_name(gif_path.string());
  {
    InvokeOutcome load;
    InvokeInto(load, control.get(), kDispidLoadFile, DISPATCH_METHOD, {TextArg(file_name), BoolArg(false)});
    ASSERT_EQ(load.hr, S_OK);
  }
  ASSERT_FALSE(host.extents.empty());
  EXPECT_EQ(host.extents.back(), std::make_pair(60.0, 45.0));  // 4 x 3 pixels at 15 twips a pixel
  EXPECT_EQ(ReadTimerStatus(control.get(), timer_status), VARIANT_TRUE);

  // The first tick shows frame 1, ten milliseconds later.
  ASSERT_EQ(site->AdvanceClock(10), S_OK);
  EXPECT_EQ(host.last.width, 4);
  EXPECT_EQ(host.last.height, 3);
  EXPECT_TRUE(EveryPixelIs(host.last, kRed));
  ASSERT_EQ(site->AdvanceClock(50), S_OK);
  EXPECT_TRUE(EveryPixelIs(host.last, kGreen));

  // --- The commands, by name and by dispatch id ---
  const auto call = [&](DISPID member, std::vector<VARIANT> arguments = {}) {
    InvokeOutcome outcome;
    InvokeInto(outcome, control.get(), member, DISPATCH_METHOD, std::move(arguments));
    return outcome.hr;
  };
  const auto id_of = [&](std::u16string name) { return IdsOfNames(control.get(), {std::move(name)})[0]; };
  {
    // StopAnimate by name with its arguments by name, in the other order:
    // StopAtFirstFrame False stops at once on the frame on show.
    const std::vector<DISPID> ids = IdsOfNames(control.get(), {u"StopAnimate", u"StopAtOnce", u"StopAtFirstFrame"});
    InvokeOutcome stop;
    InvokeNamedInto(stop, control.get(), ids[0], DISPATCH_METHOD, {{ids[1], BoolArg(true)}, {ids[2], BoolArg(false)}});
    EXPECT_EQ(stop.hr, S_OK);
  }
  EXPECT_EQ(ReadTimerStatus(control.get(), kDispidTimerStatus), VARIANT_FALSE);
  EXPECT_TRUE(EveryPixelIs(host.last, kGreen));
  EXPECT_EQ(call(kDispidNextFrame), S_OK);
  EXPECT_TRUE(EveryPixelIs(host.last, kBlue));
  EXPECT_EQ(call(id_of(u"NextFrame")), S_OK);
  EXPECT_TRUE(EveryPixelIs(host.last, kRed));
  EXPECT_EQ(call(id_of(u"RestartAnimate")), S_OK);
  EXPECT_EQ(ReadTimerStatus(control.get(), timer_status), VARIANT_TRUE);
  ASSERT_EQ(site->AdvanceClock(50), S_OK);
  EXPECT_TRUE(EveryPixelIs(host.last, kGreen));
  // StopAnimate by dispatch id, arguments by position: back to frame 1 at once.
  EXPECT_EQ(call(kDispidStopAnimate, {BoolArg(true), BoolArg(true)}), S_OK);
  EXPECT_EQ(ReadTimerStatus(control.get(), timer_status), VARIANT_FALSE);
  EXPECT_TRUE(EveryPixelIs(host.last, kRed));
  EXPECT_EQ(call(kDispidRestartAnimate), S_OK);
  EXPECT_EQ(call(id_of(u"FinishCycleFast")), S_OK);
  // The frame on show keeps its delay; the cycle then runs out and stops on frame 1.
  ASSERT_EQ(site->AdvanceClock(200), S_OK);
  EXPECT_EQ(ReadTimerStatus(control.get(), timer_status), VARIANT_FALSE);
  EXPECT_TRUE(EveryPixelIs(host.last, kRed));
  EXPECT_EQ(call(kDispidRestartAnimate), S_OK);
  EXPECT_EQ(call(kDispidFinishCycleFast), S_OK);
  ASSERT_EQ(site->AdvanceClock(200), S_OK);
  EXPECT_EQ(ReadTimerStatus(control.get(), timer_status), VARIANT_FALSE);
  EXPECT_EQ(call(kDispidCopyTransImage), S_OK);
  EXPECT_EQ(call(id_of(u"CopyTransImage")), S_OK);
  {
    // BackColor by name with the property-put argument; then an empty load
    // clears the display to it.
    InvokeOutcome put;
    InvokeInto(put, control.get(), IdsOfNames(control.get(), {u"BackColor"})[0], DISPATCH_PROPERTYPUT,
               {I4Arg(static_cast<std::int32_t>(kGreen))}, {DISPID_PROPERTYPUT});
    EXPECT_EQ(put.hr, S_OK);
    const HostBstr empty("");
    InvokeOutcome clear;
    InvokeInto(clear, control.get(), IdsOfNames(control.get(), {u"LoadFile"})[0], DISPATCH_METHOD,
               {TextArg(empty), BoolArg(false)});
    EXPECT_EQ(clear.hr, S_OK);
    ASSERT_EQ(site->PresentDisplay(), S_OK);
    EXPECT_TRUE(EveryPixelIs(host.last, kGreen));
  }
  {
    InvokeOutcome put;
    InvokeInto(put, control.get(), kDispidBackColor, DISPATCH_PROPERTYPUT, {UI4Arg(kBlue)}, {DISPID_PROPERTYPUT});
    EXPECT_EQ(put.hr, S_OK);
    ASSERT_EQ(site->PresentDisplay(), S_OK);
    EXPECT_TRUE(EveryPixelIs(host.last, kBlue));
  }

  // --- Failures, each with its code ---
  {
    InvokeOutcome read;
    InvokeInto(read, control.get(), kDispidBackColor, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(read.hr, DISP_E_MEMBERNOTFOUND);
    InvokeOutcome write;
    InvokeInto(write, control.get(), timer_status, DISPATCH_PROPERTYPUT, {BoolArg(true)}, {DISPID_PROPERTYPUT});
    EXPECT_EQ(write.hr, DISP_E_MEMBERNOTFOUND);
    InvokeOutcome short_call;
    InvokeInto(short_call, control.get(), kDispidLoadFile, DISPATCH_METHOD, {TextArg(file_name)});
    EXPECT_EQ(short_call.hr, DISP_E_BADPARAMCOUNT);
    const HostBstr not_a_boolean("perhaps");
    InvokeOutcome mismatch;
    InvokeInto(mismatch, control.get(), kDispidLoadFile, DISPATCH_METHOD, {TextArg(file_name), TextArg(not_a_boolean)});
    EXPECT_EQ(mismatch.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(mismatch.bad_argument, 0u);  // DoNotStart, the last argument, comes first
  }
  {
    // A platform failure inside the member: its number and its text.
    const fs::path oversized = folder.path() / "oversized.gif";
    WriteBytes(oversized, OversizedScreenGif());
    const HostBstr oversized_name(oversized.string());
    InvokeOutcome load;
    InvokeInto(load, control.get(), kDispidLoadFile, DISPATCH_METHOD, {TextArg(oversized_name), BoolArg(true)});
    EXPECT_EQ(load.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(static_cast<std::uint32_t>(load.exception.scode), 0x800A0007u);  // error 7
    EXPECT_EQ(TextOf(load.exception.bstrDescription), "Out of memory");
    EXPECT_EQ(TextOf(load.exception.bstrSource), "Velmora.Kestrix");
    EXPECT_EQ(load.exception.wCode, 0);
  }

  // --- MouseUp through the connection point ---
  ASSERT_EQ(site->NotifyMouseUp(1, 2, 3.0f, 2.0f), S_OK);
  ASSERT_EQ(sink.mouse_ups.size(), 1u);
  const MouseUpRecord& first = sink.mouse_ups[0];
  EXPECT_EQ(sink.last_member, kDispidMouseUp);
  EXPECT_EQ(first.types, (std::vector<VARTYPE>{VT_BYREF | VT_I2, VT_BYREF | VT_I2, VT_BYREF | VT_R4,
                                               VT_BYREF | VT_R4}));
  EXPECT_EQ(first.button, 1);
  EXPECT_EQ(first.shift, 2);
  EXPECT_EQ(first.x, 3.0f);
  EXPECT_EQ(first.y, 2.0f);
  // The sink wrote into its arguments; the next event carries the real values.
  ASSERT_EQ(site->NotifyMouseUp(2, 0, 1.0f, 0.0f), S_OK);
  ASSERT_EQ(sink.mouse_ups.size(), 2u);
  EXPECT_EQ(sink.mouse_ups[1].button, 2);
  EXPECT_EQ(sink.mouse_ups[1].shift, 0);
  EXPECT_EQ(sink.mouse_ups[1].x, 1.0f);
  EXPECT_EQ(sink.mouse_ups[1].y, 0.0f);
  ASSERT_EQ(host.mouse_ups.size(), 2u);
  EXPECT_EQ(host.mouse_ups[1].button, 2);
  ASSERT_EQ(events->Unadvise(cookie), S_OK);
  EXPECT_EQ(events->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(sink.references, 0);

  // --- Release everything: the library may go ---
  EXPECT_EQ(api.DllCanUnloadNow(), S_FALSE);
  events.Reset();
  container.Reset();
  site.Reset();
  control.Reset();
  EXPECT_EQ(api.DllCanUnloadNow(), S_OK);

  // --- Unregister: the registry is as it was ---
  ASSERT_EQ(api.DllUnregisterServer(), S_OK);
  EXPECT_EQ(ReadWholeFile(registry), foreign);
}

}  // namespace
}  // namespace velmora::test
