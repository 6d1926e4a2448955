#pragma once
#include "shell/SecondaryWindow.h"

namespace orv {

class OrvCore;

class GtBldrF : public SecondaryWindow {
public:
    explicit GtBldrF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
};

}  // namespace orv
