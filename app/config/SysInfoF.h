#pragma once
// The system information window: paints the rows of SysinfoM, queried afresh at every paint.
#include "qt/SecondaryWindow.h"

class QPushButton;

namespace orv {

class OrvCore;

class SysInfoF : public SecondaryWindow {
public:
    explicit SysInfoF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    OrvCore* core_ = nullptr;
    QPushButton* ok_;
    bool centred_ = false;
};

}  // namespace orv
