#pragma once
#include "shell/SecondaryWindow.h"

namespace orv {

class OrvCore;

class VrsionF : public SecondaryWindow {
public:
    explicit VrsionF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
};

}  // namespace orv
