// Screenshots of the Peak Table window (not a benchmark):
//   peak-shots <folder>   writes peak-table.png (the window, with the fit of a doublet one FWHM
//                         apart selected) and peak-region.png (the main window with the region
//                         of interest the click set and the fit drawn over the spectrum) into
//                         the folder.
#include <QApplication>
#include <QDir>
#include <QTableWidget>

#include <cstdio>

#include "../display/DisplayHarness.h"
#include "PeakTruth.h"
#include "advisory/PeakTableF.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    orv::bench::DisplayHarness h;
    h.main.resize(1200, 800);
    // A germanium-like spectrum: single peaks and, at 1300, a doublet one FWHM apart.
    const orv::test::Source src = orv::test::BenchSource(
        {{420, 2.2, 1.0}, {1300, 2.6, 0.6}, {1306.1, 2.6, 0.4}, {2210, 3.0, 0.5}, {3650, 3.6, 0.3}, {5020, 4.1, 0.2}},
        0.8, 900000, 2200);
    const std::vector<double> counts = orv::test::Draw(src.Expected, 3);
    std::copy(counts.begin(), counts.end(), h.Display().Data(0));
    orv::SpectrumDef& def = h.Display().SpcDefs[0];
    def.Active = 1;
    def.SelTime[std::size_t(def.DataSel)] = 600;
    h.Display().SelectSpectrum(0);

    orv::PeakTableF table;
    h.controls.AddWindow(&table);
    table.Wire(*h.core);
    h.core->PeakTable.Synchronous = true;
    table.show();
    QCoreApplication::processEvents();
    h.core->PeakTable.PeakTableMfntCollect();
    table.Fill();
    // The doublet's first row.
    auto* grid = table.findChild<QTableWidget*>("GrdPeaks");
    int row = -1;
    for (std::size_t i = 0; i < h.core->PeakTable.Shown.Rows.size(); ++i)
        if (row < 0 && h.core->PeakTable.Shown.Rows[i].Channel > 1290) row = int(i);
    if (row < 0) {
        std::fprintf(stderr, "peak-shots: the doublet was not found\n");
        return 1;
    }
    grid->setCurrentCell(row, 0);
    Q_EMIT grid->cellClicked(row, 0);
    QCoreApplication::processEvents();
    bool ok = true;
    const QString tablePath = folder + "/peak-table.png";
    ok &= table.grab().save(tablePath);
    std::printf("%s\n", qPrintable(tablePath));
    h.Set("ChkStrip", true);
    h.Set("ChkAutoScale", true);
    for (int i = 0; i < 6; ++i) h.Click("CmdWidth_0");  // 128 channels
    h.Display().SetRoi(h.core->PeakTable.Shown.Rows[std::size_t(row)].Lo,
                       h.core->PeakTable.Shown.Rows[std::size_t(row)].Hi);
    h.Tick();
    QCoreApplication::processEvents();
    const QString mainPath = folder + "/peak-region.png";
    ok &= h.main.grab().save(mainPath);
    std::printf("%s\n", qPrintable(mainPath));
    return ok ? 0 : 1;
}
