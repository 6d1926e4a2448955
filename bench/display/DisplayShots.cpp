// Screenshots of the main window with a filled spectrum in the presentations of the display:
//   display-shots <folder>   writes linear.png, log.png, rollover.png, overlay.png, strip.png,
//                            zoom.png into the folder, and the three trace styles in linear and
//                            log presentation at two window sizes: style-<points|lines|histogram>-
//                            <lin|log>-<width>x<height>.png, the region figures with and without an
//                            energy scale (figures-*.png), the Energy Calibration window, and the
//                            main window at 1024x700, 1366x768 and 1920x1080 in a light and a dark
//                            palette (main-<size>-<light|dark>.png).
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPixmap>

#include <cstdio>

#include "DisplayHarness.h"
#include "display/CalibF.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    orv::bench::DisplayHarness h;
    h.main.resize(1200, 800);
    QCoreApplication::processEvents();

    auto shot = [&](const char* name) {
        h.Tick();
        QCoreApplication::processEvents();
        const QString path = folder + "/" + name + ".png";
        if (!h.main.grab().save(path)) {
            std::fprintf(stderr, "display-shots: cannot write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    };
    for (int i = 0; i < 2; ++i) h.Click("CmdHeight_1");  // full scale 2000
    h.widget->setScrHScrollValue(700);
    bool ok = shot("linear");

    h.Set("ChkVLinLog", true);
    for (int i = 0; i < 2; ++i) h.Click("CmdHeight_1");  // 10 000
    ok &= shot("log");
    h.Set("ChkVLinLog", false);
    for (int i = 0; i < 4; ++i) h.Click("CmdHeight_0");  // 500
    h.Set("ChkVTrnRol", true);
    ok &= shot("rollover");
    h.Set("ChkVTrnRol", false);
    for (int i = 0; i < 2; ++i) h.Click("CmdHeight_1");

    h.Click("CmdMS_1");
    h.Set("ChkOverlay", true);
    h.Click("CmdMS_2");
    h.widget->setScrVScrollValue(1020);  // factor 3
    ok &= shot("overlay");
    h.Set("ChkOverlay", false);
    h.Click("CmdMS_0");

    h.Set("ChkStrip", true);
    h.controls.SetText("TbxChan_0", "640");
    h.controls.SetText("TbxChan_1", "760");
    h.widget->setScrHScrollValue(700);
    ok &= shot("strip");

    for (int i = 0; i < 4; ++i) h.Click("CmdWidth_0");  // 512 channels
    h.widget->setScrOScrollValue(450);
    h.widget->setScrHScrollValue(250);
    ok &= shot("zoom");

    h.Display().WholeSelection();
    h.Set("ChkStrip", false);
    const char* styles[] = {"points", "lines", "histogram"};
    for (const QSize size : {QSize(1024, 700), QSize(1600, 1000)}) {
        h.main.resize(size);
        QCoreApplication::processEvents();
        for (int style = 0; style < 3; ++style) {
            h.Display().SetTraceStyle(style);
            for (bool log : {false, true}) {
                h.Set("ChkVLinLog", log);
                const QString name = QStringLiteral("style-%1-%2-%3x%4")
                                         .arg(QLatin1String(styles[style]), log ? "log" : "lin")
                                         .arg(size.width())
                                         .arg(size.height());
                ok &= shot(name.toLatin1().constData());
            }
        }
        h.Set("ChkVLinLog", false);
    }
    // The layout at a common laptop size, region boxes filled with four- and five-digit channels.
    h.main.resize(1366, 768);
    h.controls.SetText("TbxChan_0", "2341");
    h.controls.SetText("TbxChan_1", "32767");
    QCoreApplication::processEvents();
    ok &= shot("layout-1366x768");
    h.main.resize(1024, 700);
    QCoreApplication::processEvents();
    ok &= shot("layout-1024x700");

    // The region's figures on their second line, before and after an energy scale made from the
    // two peaks at 1460 and 2614 in the Energy Calibration window, at two window sizes; then the
    // window itself.
    orv::CalibF calib;
    h.controls.AddWindow(&calib);
    calib.Wire(*h.core);
    calib.show();
    QCoreApplication::processEvents();
    h.Set("ChkStrip", true);
    auto region = [&](const char* lo, const char* hi) {
        h.controls.SetText("TbxChan_0", lo);
        h.controls.SetText("TbxChan_1", hi);
    };
    for (int i = 0; i < 3; ++i) h.Click("CmdWidth_0");  // 1024 channels
    h.widget->setScrOScrollValue(1300);
    h.widget->setScrHScrollValue(160);
    region("1400", "1520");
    h.main.resize(1024, 700);
    QCoreApplication::processEvents();
    ok &= shot("figures-1024x700");
    h.controls.SetText("TbxCalEnergy", "730");
    h.Display().CalibAddPeakClick();
    region("2540", "2690");
    h.controls.SetText("TbxCalEnergy", "1307");
    h.Display().CalibAddPeakClick();
    h.Display().CalibFitClick();
    region("1400", "1520");
    ok &= shot("figures-calibrated-1024x700");
    h.main.resize(1600, 1000);
    QCoreApplication::processEvents();
    ok &= shot("figures-calibrated-1600x1000");
    QCoreApplication::processEvents();
    const QString calibPath = folder + "/calibration-window.png";
    if (!calib.grab().save(calibPath)) ok = false;
    std::printf("%s\n", qPrintable(calibPath));
    calib.hide();

    // The main window as the manual shows it, at three screen sizes, light and dark: a region with
    // its figures, the cursor on a peak, a run's time on the counters.
    h.Display().CalibClearClick();
    h.Display().SpcDefs[0].SelTime[0] = 754.2;
    for (int i = 0; i < 3; ++i) h.Click("CmdWidth_1");  // the whole spectrum
    region("1400", "1520");
    h.widget->setScrHScrollValue(1460);
    h.Set("ChkAutoScale", true);
    const QPalette light = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::AlternateBase, QColor(55, 55, 58));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(60, 60, 64));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(60, 110, 180));
    dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    for (const bool isDark : {false, true}) {
        QApplication::setPalette(isDark ? dark : light);
        for (const QSize size : {QSize(1024, 700), QSize(1366, 768), QSize(1920, 1080)}) {
            // The window within the screen, less a title bar and a panel.
            h.main.resize(size.width() - 8, size.height() - 64);
            QCoreApplication::processEvents();
            const QString name =
                QStringLiteral("main-%1x%2-%3").arg(size.width()).arg(size.height()).arg(isDark ? "dark" : "light");
            ok &= shot(name.toLatin1().constData());
        }
    }
    QApplication::setPalette(light);
    return ok ? 0 : 1;
}
