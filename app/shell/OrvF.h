#pragma once
// The main window: status, run controls, rates, the spectrum selection, the graph and the display
// controls, and the menus. Every handler forwards to a module routine.
#include <initializer_list>
#include <utility>
#include <QMainWindow>
#include <QTimer>

class QAction;
class QMenu;

namespace orv {

class OrvCore;

class OrvF : public QMainWindow {
    Q_OBJECT
public:
    explicit OrvF(QWidget* parent = nullptr);

    // Connects the controls to the program once it exists.
    void Wire(OrvCore& core);
    QTimer& Timer() { return timer_; }
    // The place the graph control goes; the display installs the real graph there.
    QWidget* GraphSlot() { return graphSlot_; }
    void SetGraphWidget(QWidget* graph);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QAction* AddAction(QMenu* menu, const char* objectName, const char* text);
    // A menu of the menu bar with its items, (object name, text) in order; a null name adds a separator.
    QMenu* AddMenu(const char* title, const char* objectName,
                   std::initializer_list<std::pair<const char*, const char*>> items);
    // The caption of a graph picture: spectrum name, elapsed time and the date.
    QString PictureCaption() const;
    void SavePicture();

    OrvCore* core_ = nullptr;
    QTimer timer_;
    QWidget* graphSlot_ = nullptr;
};

}  // namespace orv
