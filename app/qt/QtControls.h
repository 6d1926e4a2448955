#pragma once
// IControls on real Qt widgets: a control is found by its object name among the children of the
// registered top-level windows (widgets, and actions for menu items).
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include "core/Platform.h"

class QObject;
class QWidget;

namespace orv {

// The property of a window laid out in the design's twips and grown with its font (QtControls).
inline constexpr const char* kDesignScaleProperty = "orvDesignScale";

class QtControls final : public IControls {
public:
    void AddWindow(QWidget* window);
    // Returns QObject, the common base of QWidget and QAction, so the result needs a cast before
    // widget calls.
    QObject* Find(std::string_view name);

    bool Exists(std::string_view name) override;
    void SetEnabled(std::string_view name, bool enabled) override;
    bool Enabled(std::string_view name) override;
    void SetVisible(std::string_view name, bool visible) override;
    bool Visible(std::string_view name) override;
    void SetText(std::string_view name, std::string_view text) override;
    std::string Text(std::string_view name) override;
    void AppendText(std::string_view name, std::string_view text) override;
    void SetBackColor(std::string_view name, std::uint32_t rgb) override;
    std::uint32_t BackColor(std::string_view name) override;
    void SetValue(std::string_view name, int value) override;
    int Value(std::string_view name) override;
    void ListClear(std::string_view name) override;
    void ListAdd(std::string_view name, std::string_view text, int itemData) override;
    void ListRemove(std::string_view name, int index) override;
    int ListCount(std::string_view name) override;
    std::string ListText(std::string_view name, int index) override;
    int ListData(std::string_view name, int index) override;
    void SetListIndex(std::string_view name, int index) override;
    int ListIndex(std::string_view name) override;
    TwipsRect Geometry(std::string_view name) override;
    void SetGeometry(std::string_view name, const TwipsRect& rect) override;
    bool Minimized(std::string_view name) override;
    void SetMinimized(std::string_view name, bool minimized) override;
    void Raise(std::string_view name) override;
    void Repaint(std::string_view name) override;

    // A window laid out in the design's twips and grown with its font carries the factor in this
    // property: the sizes the program gives and reads are the design's, the window's this much larger.
    // Where a window asked to go to `want` (pixels) lies wholly on one of the screens.
    static QRect FitToScreens(const QWidget& w, const QRect& want);
    static double DesignScale(const QWidget& w);

private:
    // A QPointer turns null when its widget is destroyed, so test an entry before using it.
    QList<QPointer<QWidget>> windows_;
    // A key can outlive its control: the entry stays and its pointer reads null.
    QHash<QString, QPointer<QObject>> cache_;
    QSet<QString> missing_;
};

}  // namespace orv
