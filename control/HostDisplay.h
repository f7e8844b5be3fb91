// The one thing the component server needs of a control beyond its public
// members: showing the host the whole display again, on the host's request.
#pragma once

namespace velmora {

class Kestrix;

// The display as it stands now, whole, to the control's host (nothing when
// the host takes no display).
void PresentWholeDisplay(Kestrix& control);

}  // namespace velmora
