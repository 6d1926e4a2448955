#pragma once
#include "shell/SecondaryWindow.h"

namespace orv {

class OrvCore;

class DevInfoF : public SecondaryWindow {
public:
    explicit DevInfoF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
};

}  // namespace orv
