// The display module: the spectrum table (DisplayMTable.cpp), the drawing of the displayed
// spectrum (DisplayMDraw.cpp) and the display controls of the main window (DisplayMControls.cpp).
#include "display/DisplayM.h"

#include "shell/OrvCore.h"

namespace orv {

DisplayM::DisplayM(OrvCore& core) : core_(core) {}

}  // namespace orv
