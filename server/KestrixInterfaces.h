// The Kestrix control's own interfaces and identifiers: the dual automation
// interface _Kestrix, the siting interface IKestrixSite through which a host
// shows the control and pumps its thread's event loop, and the identifiers
// that the library registers.
#pragma once

#include "server/ComInterfaces.h"

namespace velmora::com {

// --- Identifiers ---
inline constexpr CLSID kKestrixClassId = GuidFromText("A259482E-6D90-466A-B56C-E44719897910");
inline constexpr GUID kVelmoraTypeLibraryId = GuidFromText("E6C4280E-288E-41E1-B348-A0E583B65166");
// _Kestrix, the default interface, and the earlier identifier it also answers to.
inline constexpr IID kKestrixInterfaceId = GuidFromText("432F55B6-D75E-475A-9840-E99978CE69B1");
inline constexpr IID kKestrixInterfaceEarlierId = GuidFromText("53330BBA-E40D-429E-B2ED-F71E56FD9DDB");
// __Kestrix, the event interface (dispatch only), and its earlier identifier.
inline constexpr IID kKestrixEventsId = GuidFromText("7019B754-9D90-46CC-93A1-0072515BF52A");
inline constexpr IID kKestrixEventsEarlierId = GuidFromText("375E7FFF-B1B1-43D2-8790-BF4AFC613A03");
// IKestrixSite.
inline constexpr IID kKestrixSiteId = GuidFromText("34CD175A-B409-4712-AB0C-C171F46F2F5A");

inline constexpr const char* kKestrixProgId = "Velmora.Kestrix";

// Dispatch identifiers of _Kestrix.
inline constexpr DISPID kDispidCopyTransImage = 0x60030002;
inline constexpr DISPID kDispidLoadFile = 0x60030003;
inline constexpr DISPID kDispidStopAnimate = 0x60030006;
inline constexpr DISPID kDispidRestartAnimate = 0x60030007;
inline constexpr DISPID kDispidNextFrame = 0x60030008;
inline constexpr DISPID kDispidBackColor = 0x68030001;
inline constexpr DISPID kDispidTimerStatus = 0x68030000;
inline constexpr DISPID kDispidFinishCycleFast = 0x6003000C;
// Dispatch identifiers of __Kestrix.
inline constexpr DISPID kDispidMouseUp = 1;
inline constexpr DISPID kDispidClick = 2;

// --- _Kestrix: the dual interface, its members after IDispatch in order ---
// A member that fails in the control returns ControlErrorHresult(number); the
// error's text is then waiting in VelmoraGetErrorInfo.
struct _Kestrix : IDispatch {
  virtual HRESULT CopyTransImage() = 0;
  virtual HRESULT LoadFile(BSTR FileName, VARIANT_BOOL DoNotStart) = 0;
  virtual HRESULT StopAnimate(VARIANT_BOOL StopAtFirstFrame, VARIANT_BOOL StopAtOnce) = 0;
  virtual HRESULT RestartAnimate() = 0;
  virtual HRESULT NextFrame() = 0;
  virtual HRESULT put_BackColor(OLE_COLOR NewColor) = 0;  // write only
  virtual HRESULT get_TimerStatus(VARIANT_BOOL* Status) = 0;  // read only
  virtual HRESULT FinishCycleFast() = 0;

 protected:
  ~_Kestrix() = default;
};

// --- IKestrixSite: how a host sites the control ---

// The display as the control presents it: width x height pixels, rows top
// down, `stride_pixels` apart, each pixel 0x00BBGGRR. Valid only during the
// call that hands it over.
struct KestrixImage {
  std::int32_t width;
  std::int32_t height;
  std::int32_t stride_pixels;
  const std::uint32_t* pixels;
};

// What a host gives the control when it sites it. Each callback may be null.
// They run on the control's thread, between or inside the host's own calls
// (a Refresh inside LoadFile, a frame step inside RunDueTicks).
struct KestrixHostCallbacks {
  std::uint32_t struct_size;  // sizeof(KestrixHostCallbacks)
  void* user;                 // handed back to every callback
  // The finished display, on every Refresh of the control's display.
  void (*present)(void* user, const KestrixImage* display);
  // The control's extent changed (LoadFile sizes it to the image), in twips.
  void (*extent_changed)(void* user, double width_twips, double height_twips);
  // The MouseUp event, before it goes to the advised sinks. The four values
  // are copies: what the host writes into them changes nothing.
  void (*mouse_up)(void* user, std::int16_t* button, std::int16_t* shift, float* x_pixels, float* y_pixels);
  // The screen's twips per pixel; 0 means the default 15.
  double twips_per_pixel_x;
  double twips_per_pixel_y;
};

struct IKestrixSite : IUnknown {
  // Sites the control with these callbacks (copied), or unsites it (null).
  virtual HRESULT SetHost(const KestrixHostCallbacks* host) = 0;
  // The host resizes the control; the display is refitted at once.
  virtual HRESULT SetExtent(double width_twips, double height_twips) = 0;
  virtual HRESULT GetExtent(double* width_twips, double* height_twips) = 0;
  // A mouse button was released at pixel (x, y) of the control: the control
  // raises MouseUp with these values.
  virtual HRESULT NotifyMouseUp(std::int16_t button, std::int16_t shift, float x_pixels, float y_pixels) = 0;
  // Hands the current display to the present callback now (after the host's
  // window was uncovered, say). S_FALSE when no present callback is set.
  virtual HRESULT PresentDisplay() = 0;

  // The thread's event loop, shared by every control of the thread: frame
  // steps run only inside these calls (or the host's own use of the loop).
  // Manual clock (VARIANT_TRUE) for tests and rendering, real clock otherwise.
  virtual HRESULT UseManualClock(VARIANT_BOOL manual) = 0;
  // Manual clock: moves time on by `milliseconds`, running every due tick.
  virtual HRESULT AdvanceClock(std::int64_t milliseconds) = 0;
  // Real clock: runs the ticks due now; `fired` (may be null) gets their number.
  virtual HRESULT RunDueTicks(std::int32_t* fired) = 0;
  // Milliseconds until the next tick (rounded up, 0 when due), or S_FALSE and
  // -1 when no timer is armed.
  virtual HRESULT GetTimeUntilNextTick(std::int64_t* milliseconds) = 0;

 protected:
  ~IKestrixSite() = default;
};

}  // namespace velmora::com
