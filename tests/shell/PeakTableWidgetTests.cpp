// The Peak Table window as a real widget of the program: the menu item shows the table of the
// displayed spectrum, a click on a row sets the region and shows its fit, a typed energy reaches
// the table's logic.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <cmath>

#include "PeakTruth.h"
#include "advisory/PeakTableF.h"
#include "core/NullServices.h"
#include "core/StringM.h"
#include "shell/App.h"
#include "shell/OrvCore.h"

namespace orv {
namespace {

// Never destroyed: destroyed by the exit handlers it would outlive the input devices it owns.
QApplication& Application() {
    static int argc = 1;
    static char name[] = "peak_table_widget_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

QWidget* TopLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name) return w;
    return nullptr;
}

TEST(PeakTableWindow, MenuShowsTheTableAndARowItsFitAndRegion) {
    Application();
    orv::App program(std::make_unique<EmptyDriver>(), true);
    OrvCore& core = program.Core();
    DisplayM& d = core.Display;
    d.InitSpectrumTable();
    d.SetSpectrumCount(0);
    d.SpcNames[0] = "USB_ADC_0001";
    core.svc.controls.ListAdd("OrvGphCmBx", "USB_ADC_0001 [Chain(1)/ID(1)]", 0);
    core.svc.controls.SetListIndex("OrvGphCmBx", 0);
    const test::Source src = test::BenchSource({{700, 2.5, 1}, {2200, 3, 0.6}, {2207, 3, 0.4}}, 0.9, 300000);
    const std::vector<double> counts = test::Draw(src.Expected, 5);
    std::copy(counts.begin(), counts.end(), d.Data(0));
    d.SpcDefs[0].Active = 1;
    d.SpcDefs[0].SelTime[std::size_t(d.SpcDefs[0].DataSel)] = 120;
    d.SelectSpectrum(0);
    core.PeakTable.Synchronous = true;

    auto* window = dynamic_cast<PeakTableF*>(TopLevel("PeakTableF"));
    QWidget* main = TopLevel("OrvF");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(main, nullptr);
    QAction* item = main->findChild<QAction*>("Menu_Peak_Table");
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(window->isVisible());
    // The window's timer takes the finished table; here at once.
    ASSERT_TRUE(core.PeakTable.PeakTableMfntTick(true));
    window->Fill();
    auto* grid = window->findChild<QTableWidget*>("GrdPeaks");
    ASSERT_NE(grid, nullptr);
    const PeakTable& t = core.PeakTable.Shown;
    ASSERT_TRUE(t.Ok) << t.Error;
    ASSERT_EQ(grid->rowCount(), int(t.Rows.size()));
    ASSERT_GE(t.Rows.size(), 3u) << "the doublet resolved";
    EXPECT_EQ(grid->item(0, 0)->text().toStdString(), FormatNumber(t.Rows[0].Channel, "0.00"));

    const int row = int(t.Rows.size()) - 1;
    grid->setCurrentCell(row, 0);
    Q_EMIT grid->cellClicked(row, 0);
    EXPECT_EQ(core.PeakTable.ChosenRow, row);
    EXPECT_EQ(d.FitShown.Spectrum, 0);
    const int lo = std::stoi(core.svc.controls.Text("TbxChan_0"));
    const int hi = std::stoi(core.svc.controls.Text("TbxChan_1"));
    EXPECT_LT(lo, t.Rows[std::size_t(row)].Channel);
    EXPECT_GT(hi, t.Rows[std::size_t(row)].Channel);

    grid->item(row, 10)->setText("1332.5");
    ASSERT_GT(core.PeakTable.KnownEnergies.size(), std::size_t(row));
    EXPECT_EQ(core.PeakTable.KnownEnergies[std::size_t(row)], 1332.5);
    grid->item(row, 10)->setText("not a number");
    EXPECT_TRUE(std::isnan(core.PeakTable.KnownEnergies[std::size_t(row)]));

    // The fit's picture holds the red of the fitted curve.
    QWidget* plot = window->findChild<QWidget*>("PicPeakFit");
    ASSERT_NE(plot, nullptr);
    QApplication::processEvents();
    const QImage image = plot->grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 120 && c.blue() < 120;
        }
    EXPECT_GT(red, 50);
    // Fit Region with two peaks asked for, on the doublet.
    core.svc.controls.SetText("TbxChan_0", "2185");
    core.svc.controls.SetText("TbxChan_1", "2225");
    window->findChild<QSpinBox*>("SpnFitPeaks")->setValue(2);
    window->findChild<QPushButton*>("CmdFitRegion")->click();
    const std::string said = window->findChild<QLabel*>("LblPeakMessage")->text().toStdString();
    EXPECT_EQ(said.rfind("Channels 2185 to 2225: chi2/ndf = ", 0), 0u) << said;
    EXPECT_EQ(core.PeakTable.RegionFit.Peaks.size(), 2u);
    QDir().mkpath(ORV_SCREENSHOT_DIR);
    window->grab().save(QStringLiteral(ORV_SCREENSHOT_DIR "/peak-table.png"));
}

}  // namespace
}  // namespace orv
