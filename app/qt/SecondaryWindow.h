#pragma once
// Base of the secondary windows: loaded hidden at start-up, shown modeless from the menus, and
// only hidden when the operator closes them, so their contents survive until shutdown.
#include <QCloseEvent>
#include <QWidget>

namespace orv {

class SecondaryWindow : public QWidget {
public:
    SecondaryWindow(const char* objectName, const QString& caption, QWidget* parent = nullptr)
        : QWidget(parent, Qt::Window) {
        setObjectName(objectName);
        setWindowTitle(caption);
    }
    // At shutdown the windows really close.
    void AllowClose() { allowClose_ = true; }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (allowClose_) {
            event->accept();
            return;
        }
        event->ignore();
        hide();
    }

private:
    bool allowClose_ = false;
};

}  // namespace orv
