#pragma once
#include "qt/SecondaryWindow.h"

class QLabel;

namespace orv {

class OrvCore;

// Shown while the bus is scanned: one bar per chain, growing with the modules found in it.
class SplashF : public SecondaryWindow {
public:
    explicit SplashF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);

    static constexpr int kWidthTwips = 6960;
    static constexpr int kHeightTwips = 3600;
    // Slot k's bar, count label and chain label share this left edge and width.
    static constexpr int SlotLeft(int k) { return 720 + 720 * k; }
    static constexpr int kSlotWidth = 360;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Centre();
    QLabel* simulated_ = nullptr;
};

}  // namespace orv
