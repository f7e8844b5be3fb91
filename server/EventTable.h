// The one description of the __Kestrix events: what the type library lists
// and what the connection point raises.
#pragma once

#include <span>
#include <string_view>

#include "server/KestrixInterfaces.h"

namespace velmora::server {

struct EventParameterSpec {
  std::u16string_view name;
  com::VARTYPE type;  // passed by reference: VT_BYREF | type
};

struct EventSpec {
  std::u16string_view name;
  com::DISPID dispid;
  std::span<const EventParameterSpec> parameters;
};

inline constexpr EventParameterSpec kMouseUpParameters[] = {
    {u"Button", com::VT_I2},
    {u"Shift", com::VT_I2},
    {u"x", com::VT_R4},
    {u"y", com::VT_R4},
};

// Click is declared for hosts; the control never raises it.
inline constexpr EventSpec kKestrixEvents[] = {
    {u"MouseUp", com::kDispidMouseUp, kMouseUpParameters},
    {u"Click", com::kDispidClick, {}},
};

}  // namespace velmora::server
