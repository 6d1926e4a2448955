// Not a test: pictures of the matrix window at 1024x700, 1366x768 and 1920x1080, light and dark,
// with a matrix of two detectors seeing two lines in coincidence and a third never
// (matrix-screens <folder>; QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QComboBox>
#include <QPalette>
#include <QStyleFactory>

#include <random>

#include "acquisition/AcqRig.h"
#include "matrix/MatrixF.h"
#include "support/Screenshots.h"

using namespace orv;

namespace {
// Sets nine colour roles for every colour group at once, so disabled text looks the same as
// enabled text. A role not named here keeps what a default-constructed palette gives it.
QPalette Dark() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(60, 60, 64));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(90, 160, 255));
    p.setColor(QPalette::HighlightedText, Qt::black);
    return p;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Fusion paints from the application palette, whereas a native style may ignore it, so the
    // dark pictures need this style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    test::Screenshots shots(argc, argv);
    test::TestProgram p;
    OrvCore& core = *p;
    acqtest::SetUpModules(core, {{"USB_ADC_0001", 1, 1, 1}, {"USB_ADC_0002", 1, 2, 1}});
    acqtest::AddGroup(core, 0, {1, 2}, {0, 1});
    if (!acqtest::BuildGateSets(core, "E\nC 1\nP 2\nM 'Ge1-Ge2', X (1, 1024), Y (2, 1024)\n")) return 1;
    // The fixed seed repeats the same events on every run, which keeps the pictures comparable.
    std::mt19937 rng(5);
    std::normal_distribution<double> res(0.0, 2.5);
    std::exponential_distribution<double> compton(1.0 / 900.0);
    // Cuts to a whole value and holds it in 0..8191, so the long tail of the exponential piles up
    // in the last value instead of leaving the range.
    const auto ch = [](double v) { return std::clamp(static_cast<int>(v), 0, 8191); };
    std::vector<std::uint8_t> b;
    for (int i = 0; i < 200000; ++i) {
        int v1 = 0, v2 = 0;
        const unsigned k = rng() % 10;
        if (k < 3) {  // the cascade: 2346 and 2664 together
            // Either detector may take either line, which gives two mirrored spots. At 8 values
            // per matrix channel they lie near (293, 333) and (333, 293).
            const bool swap = rng() % 2;
            v1 = ch((swap ? 2664 : 2346) + res(rng));
            v2 = ch((swap ? 2346 : 2664) + res(rng));
        } else if (k < 5) {  // one line full, the other scattered
            v1 = ch(2346 + res(rng));
            v2 = ch(compton(rng));
        } else if (k < 6) {
            v1 = ch(2921 + res(rng));  // never in coincidence
            v2 = ch(compton(rng));
        } else {
            v1 = ch(compton(rng));
            v2 = ch(compton(rng));
        }
        acqtest::PutWord(b, 1, v1);
        acqtest::PutWord(b, 2, v2);
        if (b.size() > 60000) {
            acqtest::RingPut(core, 0, b);
            core.Acquire.AcquireMsbrProcessData();
            b.clear();
        }
    }
    // Puts in the events left after the last full portion; without this they would be missing from
    // the matrix.
    acqtest::RingPut(core, 0, b);
    core.Acquire.AcquireMsbrProcessData();

    MatrixF window;
    window.Wire(core);
    window.show();
    window.Refresh();
    // Kept before the first palette change, since the zoomed picture at the end needs the light
    // palette back.
    const QPalette light = QApplication::palette();
    struct Size {
        int w, h;
    } sizes[] = {{1024, 700}, {1366, 768}, {1920, 1080}};
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? Dark() : light);
        for (const Size s : sizes) {
            window.resize(s.w, s.h);
            window.Canvas()->Invalidate();
            shots.Save(&window, QStringLiteral("matrix-%1x%2-%3.png").arg(s.w).arg(s.h).arg(dark ? "dark" : "light"));
        }
    }
    // Zoomed on the coincidence spots, linear and grey, with a rectangle drawn.
    QApplication::setPalette(light);
    window.resize(1366, 768);
    window.findChild<QComboBox*>("CmbMtxScale")->setCurrentIndex(1);
    window.findChild<QComboBox*>("CmbMtxPalette")->setCurrentIndex(1);
    MatrixCanvas* c = window.Canvas();
    // 81 channels each way, enough to hold both spots, at 293 and 333.
    c->Box = {270, 350, 270, 350};
    c->HasRect = true;
    // Frames the spot at x 293, y 333 and leaves its mirror image outside.
    c->Rect = {290, 296, 328, 337};
    c->Invalidate();
    shots.Save(&window, QStringLiteral("matrix-zoom-linear-grey.png"));
    return shots.ExitCode();
}
