// Placeholder window; its controls are being written.
#include "modules/DevInfoF.h"

namespace orv {

DevInfoF::DevInfoF(QWidget* parent) : SecondaryWindow("DevInfoF", "ORV - I/O Module Device Info", parent) {}
void DevInfoF::Wire(OrvCore&) {}

}  // namespace orv
