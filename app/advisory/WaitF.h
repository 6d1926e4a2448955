#pragma once
#include "shell/SecondaryWindow.h"

namespace orv {

class OrvCore;

class WaitF : public SecondaryWindow {
public:
    explicit WaitF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
};

}  // namespace orv
