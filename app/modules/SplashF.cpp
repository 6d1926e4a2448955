// Placeholder window; its controls are being written.
#include "modules/SplashF.h"

namespace orv {

SplashF::SplashF(QWidget* parent) : SecondaryWindow("SplashF", "Scanning For I/O Modules", parent) {}
void SplashF::Wire(OrvCore&) {}

}  // namespace orv
