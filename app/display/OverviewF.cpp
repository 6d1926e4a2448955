/*
 * Shows a scrolling grid of tiles, each painting its spectrum from its own copy of the data. Wire
 * supplies the core and starts the timer; before that Refresh does nothing. Refresh takes the
 * tiles anew, adds or deletes widgets until the counts match, copies the data in and asks for
 * repaints. Arrange places the widgets in as many columns as the width allows, after a change in
 * their number or a resize. A click goes through the core and straight into another Refresh.
 */
#include "display/OverviewF.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "core/StringM.h"
#include "display/OverviewM.h"
#include "shell/OrvCore.h"

namespace orv {

void OverviewTileWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect all = rect();
    // The widget is set to WA_OpaquePaintEvent, so Qt does not clear it first: this fill must
    // cover the whole rectangle or old pixels could remain.
    p.fillRect(all, Qt::black);
    const QFontMetrics fm = fontMetrics();
    const int line = fm.height();
    // With a 16-pixel line and a height of 104, the plot takes rows 20 to 81, between the name,
    // which ends at row 17, and the counts, which begin at row 85.
    const QRect plot(4, line + 4, width() - 8, height() - 2 * line - 10);
    if (!tile.Shape.empty() && plot.width() > 1 && plot.height() > 1) {
        QPainterPath path;
        const std::size_t n = tile.Shape.size();
        const double step = static_cast<double>(plot.width()) / static_cast<double>(n);
        path.moveTo(plot.left(), plot.bottom());
        // Two points at the same height make each value a flat step from one column edge to the
        // next. In a plot 62 rows high with its bottom at 81, a value of 0.5 lies at 81 - 31 = 50.
        for (std::size_t i = 0; i < n; ++i) {
            const double y = plot.bottom() - static_cast<double>(tile.Shape[i]) * plot.height();
            path.lineTo(plot.left() + static_cast<double>(i) * step, y);
            path.lineTo(plot.left() + static_cast<double>(i + 1) * step, y);
        }
        path.lineTo(plot.right(), plot.bottom());
        p.fillPath(path, QColor(90, 90, 110));
        p.setPen(QColor(255, 255, 255));
        p.drawPath(path);
    }
    const bool trouble = !tile.Trouble.empty();
    p.setPen(trouble ? QColor(255, 110, 110) : QColor(255, 255, 255));
    p.drawText(QRect(4, 2, width() - 8, line), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(QString::fromStdString(tile.Name), Qt::ElideMiddle, width() - 8));
    const QString counts = QString::fromStdString(FormatNumber(tile.Counts, "###,###,###,###,##0"));
    const QString rate = QString::fromStdString(FormatNumber(tile.Rate, "###,###,##0")) + QStringLiteral(" /s");
    const QRect bottom(4, height() - line - 3, width() - 8, line);
    p.setPen(QColor(255, 255, 192));
    p.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter, counts);
    p.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, rate);
    if (trouble) {
        p.setPen(QColor(255, 110, 110));
        p.drawText(plot.adjusted(2, 0, -2, 0), Qt::AlignRight | Qt::AlignTop,
                   fm.elidedText(QString::fromStdString(tile.Trouble), Qt::ElideRight, plot.width() - 4));
    }
    if (trouble || tile.Shown) {
        // Trouble wins over the yellow frame, so a shown spectrum with trouble is framed in red.
        p.setPen(QPen(trouble ? QColor(230, 40, 40) : QColor(255, 230, 0), 2));
        p.drawRect(all.adjusted(1, 1, -1, -1));
    }
}

OverviewF::OverviewF(QWidget* parent) : SecondaryWindow("OverviewF", "Orv - Spectrum Overview", parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("OverviewScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sheet_ = new QWidget(scroll_);
    grid_ = new QGridLayout(sheet_);
    grid_->setSpacing(4);
    grid_->setContentsMargins(0, 0, 0, 0);
    scroll_->setWidget(sheet_);
    layout->addWidget(scroll_);
    // Eight modules and sixteen GateSet spectra in six columns of four rows.
    resize(6 * 184 + 30, 4 * 108 + 20);
    refresh_ = new QTimer(this);
    refresh_->setInterval(500);
    connect(refresh_, &QTimer::timeout, this, [this] {
        if (isVisible()) Refresh();
    });
}

void OverviewF::Wire(OrvCore& core) {
    core_ = &core;
    refresh_->start();
}

void OverviewF::Refresh() {
    if (!core_) return;
    // A reference into the core's own storage, which the next call rewrites, so each widget is
    // given a copy below.
    const std::vector<OverviewTile>& tiles = core_->Overview.OverviewMfntTiles(kShapeColumns);
    bool rearrange = tiles.size() != tiles_.size();
    while (tiles_.size() < tiles.size()) {
        auto* w = new OverviewTileWidget(sheet_);
        w->setObjectName(QStringLiteral("OverviewTile_%1").arg(tiles_.size()));
        w->onClick = [this](int s) {
            if (core_) core_->Overview.OverviewMsbrSelect(s);
            Refresh();
        };
        tiles_.push_back(w);
    }
    while (tiles_.size() > tiles.size()) {
        delete tiles_.back();
        tiles_.pop_back();
    }
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        tiles_[i]->tile = tiles[i];
        tiles_[i]->setToolTip(
            QString::fromStdString(tiles[i].Name + (tiles[i].Trouble.empty() ? "" : ": " + tiles[i].Trouble)));
        tiles_[i]->update();
    }
    if (rearrange) {
        // The column count is at least 1, so 0 gets past the early return in Arrange, which would
        // otherwise leave new tiles unplaced while the width stays the same.
        arrangedColumns_ = 0;
        Arrange();
    }
}

void OverviewF::Arrange() {
    const int room = scroll_->viewport()->width();
    // n tiles need n * 150 + (n - 1) * spacing pixels, so adding one spacing to the room makes the
    // division exact. For 700 pixels and a spacing of 4 that is 704 / 154, four columns. The 150
    // must match the tile's minimum width.
    const int columns = std::max(1, (room + grid_->spacing()) / (150 + grid_->spacing()));
    if (columns == arrangedColumns_) return;
    arrangedColumns_ = columns;
    for (OverviewTileWidget* w : tiles_) grid_->removeWidget(w);
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        grid_->addWidget(tiles_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    grid_->setRowStretch(grid_->rowCount(), 1);
}

void OverviewF::resizeEvent(QResizeEvent* event) {
    SecondaryWindow::resizeEvent(event);
    Arrange();
}

}  // namespace orv
