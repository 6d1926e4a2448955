// A window that shows the KvlGraph control on its own: a spectrum with an overlay, a cursor with
// its counting-error bar, the three text lines and the scroll events, beside a multi-row plot.
// Started with --screenshot FILE it renders once, saves the window to FILE and exits.

#include <KvlGraph/KvlGraph.h>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kChannels = 8192;
// Spectrum 0 is the acquisition, drawn in white; spectrum 1 is the green overlay, with the same
// peaks at 0.55 of their height.
constexpr int kSpectra = 2;
constexpr int kParams = 7;  // plot parameters 1..7 per spectrum
constexpr int kRows = 6;
constexpr int kRowChannels = 64;

// Makes its own data once, then redraws from it whenever a bar, a check box or a graph's size
// changes. The redraw methods take no arguments: they read the bars and boxes afresh, so those
// widgets are the only record of the view.
class Demo : public QWidget {
public:
    Demo() {
        setWindowTitle(QStringLiteral("KvlGraph %1 demonstration").arg(QString::fromLatin1(KvlGraphVersion())));
        makeData();

        spectrum_ = new KvlGraph(this);
        spectrum_->setObjectName(QStringLiteral("DisplayGraph"));
        spectrum_->setMinimumSize(640, 420);
        spectrum_->setGphFrameText(QStringLiteral("Spectrum with overlay"));
        spectrum_->setGphBndColor(KvlRGB(255, 255, 192));
        spectrum_->setGphBusy(KvlFalse);
        // O bar: first channel shown; H bar: cursor channel (click the graph to move it);
        // V bar: vertical gain in percent.
        spectrum_->setScrOScrollMin(0);
        // The last start that still leaves a full window of 1024 channels: 7168 + 1023 = 8191. The
        // window width in redrawSpectrum must change together with this.
        spectrum_->setScrOScrollMax(kChannels - 1024);
        spectrum_->setScrOScrollLargeChange(256);
        spectrum_->setScrHScrollMin(0);
        spectrum_->setScrHScrollMax(kChannels - 1);
        spectrum_->setScrHScrollLargeChange(64);
        spectrum_->setScrVScrollMin(100);
        spectrum_->setScrVScrollMax(1000);
        spectrum_->setScrVScrollLargeChange(50);
        spectrum_->setScrVScrollValue(100);
        spectrum_->setAutoXScroll(KvlTrue);
        // The colour property takes a decimal text: here 255 + 256 * 255, "65535".
        spectrum_->setTxtTopColor(QString::number(KvlRGB(255, 255, 0)));

        multi_ = new KvlGraph(this);
        multi_->setObjectName(QStringLiteral("MultiGraph"));
        multi_->setMinimumSize(420, 420);
        multi_->setGphFrameText(QStringLiteral("Multi-row plot"));
        multi_->setScrOScrollVisible(KvlFalse);
        multi_->setScrHScrollVisible(KvlFalse);
        multi_->setScrVScrollVisible(KvlFalse);
        multi_->setGphBusy(KvlFalse);

        events_ = new QLabel(QStringLiteral("Scroll events: none yet"), this);
        logAxis_ = new QCheckBox(QStringLiteral("Logarithmic channel axis"), this);
        points_ = new QCheckBox(QStringLiteral("Points instead of a line"), this);
        halves_ = new QCheckBox(QStringLiteral("Multi-row plot in two halves"), this);

        auto* graphs = new QHBoxLayout;
        graphs->addWidget(spectrum_, 3);
        graphs->addWidget(multi_, 2);
        auto* controls = new QHBoxLayout;
        controls->addWidget(logAxis_);
        controls->addWidget(points_);
        controls->addWidget(halves_);
        controls->addStretch();
        auto* top = new QVBoxLayout(this);
        top->addLayout(graphs, 1);
        top->addLayout(controls);
        top->addWidget(events_);

        // Connected only now because the handlers read the check boxes and the label, which have
        // to exist before a signal arrives. The bar settings above therefore run without
        // redrawing.
        connect(spectrum_, &KvlGraph::OScrollChanged, this, [this](int v) { scrollEvent("OScrollChanged", v); });
        connect(spectrum_, &KvlGraph::HScrollChanged, this, [this](int v) { scrollEvent("HScrollChanged", v); });
        connect(spectrum_, &KvlGraph::VScrollChanged, this, [this](int v) { scrollEvent("VScrollChanged", v); });
        connect(logAxis_, &QCheckBox::stateChanged, this, [this] { redrawSpectrum(); });
        connect(points_, &QCheckBox::stateChanged, this, [this] { redrawSpectrum(); });
        connect(halves_, &QCheckBox::stateChanged, this, [this] { redrawMulti(); });

        spectrum_->installEventFilter(this);
        multi_->installEventFilter(this);
        // Moves the cursor near the peak at channel 900. The signal comes from inside the setter,
        // so the label and the spectrum are updated before the constructor returns, which needs
        // the data and all widgets in place.
        spectrum_->setScrHScrollValue(930);
    }

    // A resize of a graph clears its surfaces, so the host redraws after each one (one event-loop
    // pass later, once the layout has settled).
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize) {
            // The filter runs before the graph's own resizeEvent, which clears the surfaces; a
            // direct redraw here would be wiped. With this as context, the call is dropped if the
            // window is gone by then.
            if (watched == spectrum_) QTimer::singleShot(0, this, [this] { redrawSpectrum(); });
            if (watched == multi_) QTimer::singleShot(0, this, [this] { redrawMulti(); });
        }
        // The event is passed on, so the graph still lays itself out.
        return QWidget::eventFilter(watched, e);
    }

    // Each box that changes state fires its stateChanged handler, so the plots are redrawn here
    // without a further call.
    void setVariant() {
        logAxis_->setChecked(true);
        points_->setChecked(true);
        halves_->setChecked(true);
    }

    void redrawAll() {
        redrawSpectrum();
        redrawMulti();
    }

private:
    // Fills the arrays with the first subscript running fastest: channel c of spectrum s is at s *
    // 8192 + c. The fixed seed repeats the same counts on each run.
    void makeData() {
        std::mt19937 rng(7);
        corr_.assign(static_cast<size_t>(kChannels) * kSpectra, 0.0);
        corrP_.assign(static_cast<size_t>(kParams) * kSpectra, 0.0);
        // Each row holds centre channel, width (sigma) and height in counts.
        const double peaks[][3] = {
            {900, 40, 5200}, {2100, 25, 9000}, {2600, 60, 3000}, {4700, 30, 6500}, {6100, 80, 2500}};
        for (int s = 0; s < kSpectra; ++s) {
            double mn = 1e300, mx = -1e300;
            for (int c = 0; c < kChannels; ++c) {
                // The falling background keeps a floor of 30, so the mean stays positive, as the
                // Poisson distribution requires. At channel 900 the mean is about 309 + 5200 in
                // spectrum 0 and 309 + 2860 in spectrum 1.
                double mean = 400.0 * std::exp(-c / 2500.0) + 30;
                for (const auto& p : peaks)
                    mean += p[2] * (s == 0 ? 1.0 : 0.55) * std::exp(-0.5 * std::pow((c - p[0]) / p[1], 2));
                std::poisson_distribution<int> pd(mean);
                const double v = pd(rng);
                corr_[static_cast<size_t>(s) * kChannels + c] = v;
                mn = std::min(mn, v);
                mx = std::max(mx, v);
            }
            // Entries count from 1 in this block, so entry k sits at offset k - 1; for spectrum 1
            // the minimum goes to 7 + 4 = 11.
            corrP_[static_cast<size_t>(s) * kParams + 4] = mn;  // entry 5
            corrP_[static_cast<size_t>(s) * kParams + 5] = mx;  // entry 6
        }
        rows_.assign(static_cast<size_t>(kRowChannels) * kRows, 0.0);
        // These blocks have eight entries, 0..7, so here the entry number is the offset itself,
        // unlike in corrP_.
        rowP_.assign(static_cast<size_t>(kParams + 1) * kRows, 0.0);
        for (int r = 0; r < kRows; ++r) {
            double mn = 1e300, mx = -1e300;
            for (int c = 0; c < kRowChannels; ++c) {
                // A ripple around the reference of 100 that fades with the channel and stays
                // between 40 and 160; r shifts its phase so that the rows differ.
                const double v = 100.0 * (1.0 + 0.6 * std::sin(c / 6.0 + r) * std::exp(-c / 40.0));
                rows_[static_cast<size_t>(r) * kRowChannels + c] = v;
                mn = std::min(mn, v);
                mx = std::max(mx, v);
            }
            double* p = &rowP_[static_cast<size_t>(r) * (kParams + 1)];
            p[4] = 120;  // centre value
            p[5] = mn;
            p[6] = mx;
            p[7] = 100;  // reference
        }
    }

    void scrollEvent(const char* name, int value) {
        events_->setText(QStringLiteral("Scroll events: %1(%2)").arg(QString::fromLatin1(name)).arg(value));
        redrawSpectrum();
    }

    // Rebuilds the whole picture in layers: clear, overlay, acquisition, cursor, region lines,
    // texts. Later layers lie over earlier ones.
    void redrawSpectrum() {
        try {
            const KvlDoubleArray corr(corr_.data(), {0, kChannels - 1}, {0, kSpectra - 1});
            // The bounds must match makeData: entries start at 1 here, but at 0 in redrawMulti.
            const KvlDoubleArray corrP(corrP_.data(), {1, kParams}, {0, kSpectra - 1});
            const int width = 1024;
            // The bar's 100..1000 percent become a factor of 1..10.
            const double gain = spectrum_->scrVScrollValue() / 100.0;
            KvlSParams p;
            p.Offset = spectrum_->scrOScrollValue();
            p.RLFactor = width;
            p.ScaleFactor = gain;
            p.LogMode = logAxis_->isChecked() ? 1 : 0;
            p.LineMode = points_->isChecked() ? 0 : 1;
            p.Color = KvlRGB(255, 255, 255);
            spectrum_->GphCls();
            // The overlay goes first, as points whatever the box says, so that the acquisition is
            // drawn over it.
            p.Slct = 1;
            p.Color = KvlRGB(0, 255, 0);
            p.LineMode = 0;
            spectrum_->DrwGphSPD2D2(p, corrP, corr);
            // Offset, width, gain and axis mode carry over from the overlay's call, which keeps
            // both spectra on the same axis.
            p.Slct = 0;
            p.Color = KvlRGB(255, 255, 255);
            p.LineMode = points_->isChecked() ? 0 : 1;
            spectrum_->DrwGphSPD2D2(p, corrP, corr);

            const int cursor = spectrum_->scrHScrollValue();
            const double start = p.Offset;
            // Where channel c lies across the plot area, on the axis the spectrum was drawn with.
            auto fraction = [&](double c) {
                // Adding 1 keeps channel 0 off log(0). The last channel shown, start + width - 1,
                // gives exactly 1; with start 0, channel 31 gives ln 32 / ln 1024 = 0.5.
                if (p.LogMode == 1)
                    return (std::log(c + 1) - std::log(start + 1)) / (std::log(start + width) - std::log(start + 1));
                return (c - start) / (width - 1);
            };
            // The H bar spans all channels, not just the window, so x can leave 0..1: start 2000
            // and cursor 930 give -1070 / 1023, about -1.05.
            const double x = fraction(cursor);
            // Spectrum 0 begins at index 0, so the channel is the index; the bar's range 0..8191
            // keeps it inside that block.
            const double value = corr_[static_cast<size_t>(cursor)];
            // Entry 6 of spectrum 0, its maximum.
            const double max = corrP_[5];
            const double y = gain * value / max;
            // The counting error is the square root of the count: 2500 counts with a maximum of
            // 10000 and gain 1 give 50 / 10000 = 0.005.
            const double err = gain * std::sqrt(value) / max;
            spectrum_->DrwCrs(static_cast<float>(x), static_cast<float>(y), static_cast<float>(err), KvlRGB(255, 0, 0));
            // A region of interest around the cursor's peak, drawn with free lines.
            const float roiLo = static_cast<float>(fraction(850));
            const float roiHi = static_cast<float>(fraction(1010));
            // GphPSet moves the current point to the foot of the edge; without it GphLine would
            // start from wherever the last drawing ended.
            spectrum_->GphPSet(roiLo, 0.0f, KvlRGB(0, 200, 255));
            spectrum_->GphLine(roiLo, 0.95f, KvlRGB(0, 200, 255));
            spectrum_->GphPSet(roiHi, 0.0f, KvlRGB(0, 200, 255));
            spectrum_->GphLine(roiHi, 0.95f, KvlRGB(0, 200, 255));
            spectrum_->setTxtTop(
                QStringLiteral("Channel %1  Counts %2 +/- %3").arg(cursor).arg(value).arg(std::sqrt(value), 0, 'f', 1));
            spectrum_->setTxtMid(
                QStringLiteral("Channels %1..%2  Gain %3").arg(start).arg(start + width - 1).arg(gain));
            spectrum_->setTxtBot(QStringLiteral("white: acquisition   green: overlay"));
        } catch (const KvlGraphError& e) {
            // Errors are reported here because the redraw runs from Qt signal handlers and timers,
            // which an exception must not leave.
            QMessageBox::warning(
                this, QStringLiteral("KvlGraph demonstration"),
                QStringLiteral("Drawing failed: %1 (error %2)").arg(QString::fromLatin1(e.what())).arg(e.number()));
        }
    }

    void redrawMulti() {
        try {
            const KvlDoubleArray corr(rows_.data(), {0, kRowChannels - 1}, {0, kRows - 1});
            const KvlDoubleArray corrP(rowP_.data(), {0, kParams}, {0, kRows - 1});
            multi_->GphCls();
            KvlMParams p;
            p.Index = 0;
            p.Count = kRows;
            p.RLFactor = kRowChannels;
            p.RLFScale = 1;
            p.ScaleFactor = 1;
            p.LineMode = 1;
            p.Color = KvlRGB(255, 200, 60);
            p.DrawBars = KvlTrue;
            if (halves_->isChecked()) {
                // Rows 0..2 to the right of the centre line, rows 3..5 mirrored to the left, joined to
                // the centre point, on the 0.0..1.0 scale.
                p.AutoCross = 1;
                // Two calls of three rows each. An odd kRows would lose its last row: 7 / 2 = 3
                // covers rows 0..5 only.
                p.Count = kRows / 2;
                p.ScanUp = 1;
                multi_->DrwGphMPD2D2(p, corrP, corr);
                p.Index = kRows / 2;
                p.ScanUp = -1;
                multi_->DrwGphMPD2D2(p, corrP, corr);
            } else {
                p.AutoCross = 0;
                p.ScanUp = 0;
                multi_->DrwGphMPD2D2(p, corrP, corr);
            }
            multi_->setTxtTop(QString());
            multi_->setTxtMid(QString());
            multi_->setTxtBot(QStringLiteral("%1 rows, ratio to reference").arg(kRows));
        } catch (const KvlGraphError& e) {
            QMessageBox::warning(
                this, QStringLiteral("KvlGraph demonstration"),
                QStringLiteral("Drawing failed: %1 (error %2)").arg(QString::fromLatin1(e.what())).arg(e.number()));
        }
    }

    KvlGraph* spectrum_ = nullptr;
    KvlGraph* multi_ = nullptr;
    QLabel* events_ = nullptr;
    QCheckBox* logAxis_ = nullptr;
    QCheckBox* points_ = nullptr;
    QCheckBox* halves_ = nullptr;
    // Sized once in makeData; each redraw wraps their data in new KvlDoubleArray objects.
    std::vector<double> corr_, corrP_, rows_, rowP_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString shot;
    const QStringList args = app.arguments();
    const int i = static_cast<int>(args.indexOf(QStringLiteral("--screenshot")));
    // A trailing --screenshot without a file name leaves shot empty, and the window then runs
    // interactively.
    if (i >= 0 && i + 1 < args.size()) shot = args[i + 1];

    Demo demo;
    demo.resize(1180, 560);
    // --variant shows the other modes: logarithmic axis, points and the two-halves plot.
    if (args.contains(QStringLiteral("--variant"))) demo.setVariant();
    demo.show();
    if (!shot.isEmpty()) {
        // The delay lets the first layout and its queued redraws finish. Capturing by reference
        // holds because demo, app and shot live in main until exec returns.
        QTimer::singleShot(300, &demo, [&] {
            demo.redrawAll();
            // Handles pending events, such as repaints, before the window is grabbed.
            app.processEvents();
            const bool ok = demo.grab().save(shot);
            // The result of saving becomes the exit code: 0 when the file was written, else 1.
            app.exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
