#pragma once
#include "qt/SecondaryWindow.h"

namespace orv {

class OrvCore;

// The device report of the last module scan.
class DevInfoF : public SecondaryWindow {
public:
    explicit DevInfoF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
};

}  // namespace orv
