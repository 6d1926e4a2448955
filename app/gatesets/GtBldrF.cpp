// Placeholder window; its controls are being written.
#include "gatesets/GtBldrF.h"

namespace orv {

GtBldrF::GtBldrF(QWidget* parent) : SecondaryWindow("GtBldrF", "Orv -GateSet Definition Editor", parent) {}
void GtBldrF::Wire(OrvCore&) {}

}  // namespace orv
