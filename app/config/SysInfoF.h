#pragma once
#include "shell/SecondaryWindow.h"

namespace orv {

class OrvCore;

class SysInfoF : public SecondaryWindow {
public:
    explicit SysInfoF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
};

}  // namespace orv
