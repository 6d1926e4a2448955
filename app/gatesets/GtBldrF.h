#pragma once
// The GateSet definition editor: a text box holding the GateSet text and the menus to open, save
// and test it, and beside the text, while GateSets are built, a small table of what each one
// tested and accepted in this run.
#include "qt/SecondaryWindow.h"

class QAction;
class QLabel;
class QMenuBar;
class QPlainTextEdit;
class QTableWidget;
class QTimer;

namespace orv {

class OrvCore;

class GtBldrF : public SecondaryWindow {
public:
    explicit GtBldrF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);

    QPlainTextEdit* TextBox() { return text_; }
    QTableWidget* CounterTable() { return counts_; }
    // Shows the GateSet counters as they are now (the window does it twice a second while shown).
    void RefreshCounters();

private:
    OrvCore* core_ = nullptr;
    QLabel* problem_ = nullptr;
    QTableWidget* counts_ = nullptr;
    QTimer* refresh_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QAction* open_ = nullptr;
    QAction* save_ = nullptr;
    QAction* test_ = nullptr;
    QAction* help_ = nullptr;
};

}  // namespace orv
