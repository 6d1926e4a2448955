#pragma once
#include "qt/SecondaryWindow.h"

class QCheckBox;
class QComboBox;
class QFrame;

namespace orv {

class OrvCore;

// One chain of modules at a time: per module its resolution, timer interval, MP mode and
// participation, and its rates while acquisition runs. Geometry is laid out in twips.
class OrvModCfgF : public SecondaryWindow {
public:
    explicit OrvModCfgF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);

    static constexpr int kRows = 8;
    static constexpr int kWidthTwips = 9660;
    static constexpr int kRowTopTwips = 1320;
    static constexpr int kRowPitchTwips = 480;

    // The scale the texts of the current font need over the design's twips (1: none).
    double NeededScale() const;

private:
    // Grows every part in proportion when the font's texts would not fit the design's boxes.
    void GrowWithTheFont();
    QComboBox* chain_ = nullptr;
    QComboBox* res_[kRows] = {};
    QComboBox* tmr_[kRows] = {};
    QCheckBox* mp_[kRows] = {};
    QCheckBox* enabled_[kRows] = {};
};

}  // namespace orv
