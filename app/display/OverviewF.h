#pragma once
// The Spectrum Overview window (View menu): every spectrum of the run as a small live graph with
// its name, counts and rate, a module's trouble marked in red; a click shows that spectrum in the
// main graph. What it shows comes from OverviewM; it refreshes twice a second while shown.
#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <vector>

#include "display/OverviewM.h"
#include "qt/SecondaryWindow.h"

class QGridLayout;
class QScrollArea;
class QTimer;

namespace orv {

class OrvCore;

// One spectrum: its shape on black as the main graph draws spectra, the name above it, counts and
// rate below; red frame and text for trouble, a yellow frame for the spectrum the main graph shows.
class OverviewTileWidget final : public QWidget {
public:
    explicit OverviewTileWidget(QWidget* parent) : QWidget(parent) {
        setMinimumSize(150, 96);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    OverviewTile tile;
    std::function<void(int spectrum)> onClick;
    QSize sizeHint() const override { return QSize(180, 104); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onClick) onClick(tile.Spectrum);
    }
    void paintEvent(QPaintEvent* event) override;
};

class OverviewF : public SecondaryWindow {
public:
    explicit OverviewF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
    // Takes the tiles from the program and repaints them (the refresh timer's work).
    void Refresh();
    // The tile widgets in the order of the spectrum list (for tests and the benchmark).
    const std::vector<OverviewTileWidget*>& Tiles() const { return tiles_; }

    // Columns of a tile's graph: one value per pixel of the smallest tile.
    static constexpr int kShapeColumns = 160;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Arrange();
    OrvCore* core_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* sheet_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QTimer* refresh_ = nullptr;
    std::vector<OverviewTileWidget*> tiles_;
    int arrangedColumns_ = 0;
};

}  // namespace orv
