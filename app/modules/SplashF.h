#pragma once
#include "shell/SecondaryWindow.h"

namespace orv {

class OrvCore;

class SplashF : public SecondaryWindow {
public:
    explicit SplashF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
};

}  // namespace orv
