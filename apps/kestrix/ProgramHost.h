// The program's side of the control's host link: every Refresh hands the
// display to the current mode's sink, and MouseUp events are printed on
// standard output as "MouseUp BUTTON SHIFT X Y".
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "platform/HostLink.h"

namespace kestrix {

class ProgramHost final : public velmora::HostLink {
 public:
  // `changed` holds every pixel changed since the previous present.
  using PresentSink = std::function<void(const velmora::DisplayView& display, const velmora::DisplayArea& changed)>;

  explicit ProgramHost(std::FILE* events = stdout) : events_(events) {}

  // The sink must not throw: it runs inside the control's Refresh. A new
  // sink is told the whole display as changed at the next present.
  void OnPresent(PresentSink sink) {
    sink_ = std::move(sink);
    sink_is_new_ = true;
  }
  std::uint64_t presents() const noexcept { return presents_; }

  void PresentChanged(const velmora::DisplayView& display, const velmora::DisplayArea& changed) override;
  void MouseUp(std::int16_t& button, std::int16_t& shift, float& x, float& y) override;

 private:
  std::FILE* events_;
  PresentSink sink_;
  bool sink_is_new_ = true;
  std::uint64_t presents_ = 0;
};

}  // namespace kestrix
