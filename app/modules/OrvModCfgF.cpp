// Placeholder window; its controls are being written.
#include "modules/OrvModCfgF.h"

namespace orv {

OrvModCfgF::OrvModCfgF(QWidget* parent) : SecondaryWindow("OrvModCfgF", "ORV - Acquisition Module Configuration", parent) {}
void OrvModCfgF::Wire(OrvCore&) {}

}  // namespace orv
