#pragma once
#include "shell/SecondaryWindow.h"

namespace orv {

class OrvCore;

class OrvModCfgF : public SecondaryWindow {
public:
    explicit OrvModCfgF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
};

}  // namespace orv
