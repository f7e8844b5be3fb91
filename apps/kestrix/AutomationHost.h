// The script host's side of the automation interface: a Kestrix control made
// through the library's class factory, called by member name through
// GetIDsOfNames and Invoke, sited with host callbacks that keep the display,
// run on the manual clock, and advised with an event sink that prints
// MouseUp events. This is how any automation host drives the control.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FrameImage.h"
#include "ScriptLine.h"
#include "server/Automation.h"

namespace kestrix {

// A failing call, as an automation host reports it: an error number and
// its text (the control's own for the control's errors).
class AutomationFailure : public std::runtime_error {
 public:
  AutomationFailure(std::int32_t number, std::string text)
      : std::runtime_error(text), number_(number), text_(std::move(text)) {}
  std::int32_t number() const noexcept { return number_; }
  const std::string& text() const noexcept { return text_; }

 private:
  std::int32_t number_;
  std::string text_;
};

// The number and text of a failed HRESULT; `exception` is what Invoke filled
// (may be null), and its texts are freed here.
AutomationFailure FailureOf(velmora::com::HRESULT hr, velmora::com::EXCEPINFO* exception);

class AutomationControl {
 public:
  // Creates and sites the control; events are printed on `events`.
  // Throws AutomationFailure.
  explicit AutomationControl(std::FILE* events);
  ~AutomationControl();
  AutomationControl(const AutomationControl&) = delete;
  AutomationControl& operator=(const AutomationControl&) = delete;

  // A method call or property get; the result, if the member has one.
  std::optional<ScriptValue> Call(std::string_view member, std::span<const ScriptValue> arguments);
  void Put(std::string_view member, const ScriptValue& value);
  // The manual clock moves on; due frame steps run.
  void Wait(std::int64_t milliseconds);
  // The display as it is now.
  FrameImage Snapshot();
  void MouseUp(std::int16_t button, std::int16_t shift, float x, float y);

 private:
  class EventSink;
  static void OnPresent(void* user, const velmora::com::KestrixImage* display);

  velmora::com::DISPID DispatchIdOf(std::string_view member);

  std::unique_ptr<EventSink> sink_;
  velmora::com::ComPtr<velmora::com::IDispatch> dispatch_;
  velmora::com::ComPtr<velmora::com::IKestrixSite> site_;
  velmora::com::ComPtr<velmora::com::IConnectionPoint> events_;
  velmora::com::DWORD cookie_ = 0;
  bool advised_ = false;
  velmora::com::KestrixHostCallbacks callbacks_{};
  FrameImage latest_;
};

}  // namespace kestrix
