// Placeholder window; its controls are being written.
#include "config/HelpF.h"

namespace orv {

HelpF::HelpF(QWidget* parent) : SecondaryWindow("HelpF", "Orv - Help", parent) {}
void HelpF::Wire(OrvCore&) {}

}  // namespace orv
