// Placeholder window; its controls are being written.
#include "config/SysInfoF.h"

namespace orv {

SysInfoF::SysInfoF(QWidget* parent) : SecondaryWindow("SysInfoF", "Orv - System Information", parent) {}
void SysInfoF::Wire(OrvCore&) {}

}  // namespace orv
