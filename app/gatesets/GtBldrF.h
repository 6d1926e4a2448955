#pragma once
// The GateSet definition editor: a text box holding the GateSet text and the menus to open, save
// and test it.
#include "qt/SecondaryWindow.h"

class QAction;
class QMenuBar;
class QPlainTextEdit;

namespace orv {

class OrvCore;

class GtBldrF : public SecondaryWindow {
public:
    explicit GtBldrF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);

    QPlainTextEdit* TextBox() { return text_; }

private:
    QMenuBar* menuBar_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QAction* open_ = nullptr;
    QAction* save_ = nullptr;
    QAction* test_ = nullptr;
    QAction* help_ = nullptr;
};

}  // namespace orv
