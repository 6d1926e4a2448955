// The display module: the spectrum table (DisplayMTable.cpp), the drawing of the displayed
// spectrum (DisplayMDraw.cpp) and the display controls of the main window (DisplayMControls.cpp).
#include "display/DisplayM.h"

#include "modules/OrvModCfgM.h"

namespace orv {

DisplayM::DisplayM(const DisplayMDeps& deps) : core_(deps) {}

}  // namespace orv
