#pragma once
#include "qt/SecondaryWindow.h"

namespace orv {

class OrvCore;

// Energy Calibration: the energy scale of the displayed spectrum, typed as a, b and c or made from
// two or three peaks of the region of interest. The work is DisplayM's (CalibF… routines).
class CalibF : public SecondaryWindow {
public:
    explicit CalibF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);

protected:
    void showEvent(QShowEvent* event) override;

private:
    OrvCore* core_ = nullptr;
};

}  // namespace orv
