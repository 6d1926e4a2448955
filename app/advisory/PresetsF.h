#pragma once
#include "qt/SecondaryWindow.h"

namespace orv {

class OrvCore;

// The Presets dialog: the limits that end a run by themselves, and whether such a run is saved to
// the data log. OK applies them, Cancel leaves them as they were.
class PresetsF : public SecondaryWindow {
public:
    explicit PresetsF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
};

}  // namespace orv
