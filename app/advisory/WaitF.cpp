// Placeholder window; its controls are being written.
#include "advisory/WaitF.h"

namespace orv {

WaitF::WaitF(QWidget* parent) : SecondaryWindow("WaitF", "Orv - Wait", parent) {}
void WaitF::Wire(OrvCore&) {}

}  // namespace orv
