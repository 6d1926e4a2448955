#pragma once
#include "shell/SecondaryWindow.h"

namespace orv {

class OrvCore;

class HelpF : public SecondaryWindow {
public:
    explicit HelpF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
};

}  // namespace orv
