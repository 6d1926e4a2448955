#pragma once
#include "qt/SecondaryWindow.h"

namespace orv {

class OrvCore;

// Shown while the Wait advisory waits for the operator; OK ends the wait.
class WaitF : public SecondaryWindow {
public:
    explicit WaitF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    OrvCore* core_ = nullptr;
};

}  // namespace orv
