// Placeholder window; its controls are being written.
#include "config/VrsionF.h"

namespace orv {

VrsionF::VrsionF(QWidget* parent) : SecondaryWindow("VrsionF", "About Orv", parent) {}
void VrsionF::Wire(OrvCore&) {}

}  // namespace orv
