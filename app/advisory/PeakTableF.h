#pragma once
// The Peak Table window (Configuration menu): the peaks of the displayed spectrum, found and
// fitted, refreshed once a second while acquisition runs; a click on a row sets the region of
// interest on its peak and shows its fit (counts, fitted curve, components, residuals). Its logic
// is PeakTableM's; the window shows PeakTableM::Shown and forwards its buttons.
#include <QTimer>
#include <QWidget>

#include "analysis/PeakFitM.h"
#include "qt/SecondaryWindow.h"

class QTableWidget;

namespace orv {

class OrvCore;

// The fit of one region drawn: counts as points, the fit and its components as lines, the
// residuals in a strip below.
class PeakPlot : public QWidget {
public:
    explicit PeakPlot(QWidget* parent = nullptr);
    // Counts of the whole selection (channel k is counts[k - 1]) and the fit of one of its regions;
    // nothing to draw when fit is null.
    void Show(const std::vector<double>* counts, const PeakFitResult* fit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const std::vector<double>* counts_ = nullptr;
    const PeakFitResult* fit_ = nullptr;
};

class PeakTableF : public SecondaryWindow {
public:
    explicit PeakTableF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
    // Shows PeakTableM::Shown in the grid and the plot.
    void Fill();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowRow(int row);
    void ReadOptions();
    void Say(const std::string& text);
    PeakFitOptions FitOptions();
    void ShowRegionFit(const std::string& text);
    int Order() const;
    void EnergyEdited(int row, int column);

    OrvCore* core_ = nullptr;
    QTableWidget* grid_ = nullptr;
    PeakPlot* plot_ = nullptr;
    QTimer timer_;
    bool filling_ = false;
};

}  // namespace orv
