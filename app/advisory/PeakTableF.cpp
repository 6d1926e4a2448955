/*
 * Shows the peak table in a window: a grid with one row per peak, a plot of the fit behind the
 * clicked row, and the controls for searching, fitting a region and calibrating. The window
 * computes no peaks itself; it copies its settings into the core's PeakTable, calls that object,
 * and draws from the results kept there. Wire has to run before the controls do anything, as it
 * stores the core and starts the timer. From then on a one-second tick asks PeakTable whether
 * there is something new, and Fill rewrites the grid. The plot only borrows pointers into
 * PeakTable's data, so it is pointed anew whenever the grid is filled.
 */
#include "advisory/PeakTableF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/StringM.h"
#include "shell/OrvCore.h"

namespace orv {

namespace {

// The object name is the key by which Wire finds the button again, so the two must match.
// Auto-default is off because in a dialog Enter, pressed after typing a threshold, would otherwise
// click a button.
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// Plain text keeps a spectrum name or message containing "<" from being read as markup.
QLabel* Label(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

// The order must match the header labels set in the constructor, since both are used by position.
// kColumns stays last, as it gives the grid its column count.
enum Column {
    kColChannel,
    kColChannelSigma,
    kColEnergy,
    kColFwhm,
    kColFwhmEnergy,
    kColArea,
    kColAreaSigma,
    kColRate,
    kColSignificance,
    kColChi,
    kColKnown,
    kColNote,
    kColumns
};

// Formats with the program's own number patterns, such as "0.00", rather than Qt's.
QString Fixed(double v, const char* format) { return QString::fromStdString(FormatNumber(v, format)); }

}  // namespace

PeakPlot::PeakPlot(QWidget* parent) : QWidget(parent) {
    setObjectName("PicPeakFit");
    setMinimumSize(360, 220);
}

// Keeps the pointers without copying, and update() only schedules the painting. Both objects must
// therefore stay alive and in place until the next Show. Null for either one brings up the hint
// text instead of a plot.
void PeakPlot::Show(const std::vector<double>* counts, const PeakFitResult* fit) {
    counts_ = counts;
    fit_ = fit;
    update();
}

void PeakPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::Antialiasing);
    if (!counts_ || !fit_ || !fit_->Ok || fit_->Curve.empty()) {
        p.setPen(QColor(160, 160, 160));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Click a fitted peak to see its fit."));
        return;
    }
    const PeakFitResult& f = *fit_;
    // Channels count from 1, while the vectors start at 0. With Lo = 101 and Hi = 120, m is 20,
    // and channel 101 is counts[100] but Curve[0], because the fit's vectors begin at Lo.
    const int lo = f.Lo, hi = f.Hi, m = hi - lo + 1;
    const QRectF all = QRectF(rect()).adjusted(8, 8, -8, -8);
    // The upper three quarters hold the counts and the lower quarter the residuals, with a gap of
    // 6 pixels between them.
    const double split = all.top() + all.height() * 0.75;
    const QRectF top(all.left(), all.top(), all.width(), split - all.top() - 6);
    const QRectF bottom(all.left(), split, all.width(), all.bottom() - split);
    // Starting at 1 keeps the scale from dividing by zero when the region holds no counts.
    double most = 1;
    for (int i = 0; i < m; ++i) {
        most = std::max(most, (*counts_)[std::size_t(lo - 1 + i)]);
        most = std::max(most, f.Curve[std::size_t(i)]);
    }
    // Leaves headroom: a highest value of 1000 gives a scale of 1080, so its point stands at about
    // 93 % of the height.
    most *= 1.08;
    // Each channel is a bin centred on its number. For channels 101 to 120 the left edge is 100.5,
    // so channel 101 lies at 0.5/20 of the width and channel 120 at 19.5/20.
    auto x = [&](double k) { return top.left() + (k - (lo - 0.5)) / m * top.width(); };
    auto y = [&](double v) { return top.bottom() - v / most * top.height(); };
    // The residual scale never gets narrower than ±3, so the small scatter of a good fit is not
    // stretched to full height. A larger residual widens it, and the caption prints the limit in
    // use.
    double worst = 3;
    for (const double r : f.Residuals) worst = std::max(worst, std::fabs(r));
    auto yr = [&](double r) { return bottom.center().y() - r / worst * bottom.height() / 2; };

    p.setPen(QColor(70, 70, 70));
    p.drawRect(top);
    p.drawRect(bottom);
    p.drawLine(QPointF(bottom.left(), yr(0)), QPointF(bottom.right(), yr(0)));
    auto curve = [&](const std::vector<double>& v, const QColor& colour, qreal width) {
        QPainterPath path;
        for (int i = 0; i < m; ++i) {
            const QPointF at(x(lo + i), y(v[std::size_t(i)]));
            if (i == 0) path.moveTo(at);
            else path.lineTo(at);
        }
        p.setPen(QPen(colour, width));
        p.drawPath(path);
    };
    curve(f.BackgroundCurve, QColor(255, 192, 255), 1.0);
    const QColor parts[] = {QColor(120, 200, 255), QColor(255, 200, 80),  QColor(140, 255, 140),
                            QColor(255, 140, 140), QColor(200, 160, 255), QColor(160, 255, 255)};
    // Each peak is drawn standing on the background, so the sum is made in a copy and the fit
    // stays untouched. Colours repeat from the seventh peak on; the 6 must equal the length of
    // parts.
    for (std::size_t j = 0; j < f.PeakCurves.size(); ++j) {
        std::vector<double> withBackground = f.PeakCurves[j];
        for (int i = 0; i < m; ++i) withBackground[std::size_t(i)] += f.BackgroundCurve[std::size_t(i)];
        curve(withBackground, parts[j % 6], 1.0);
    }
    curve(f.Curve, QColor(255, 80, 80), 2.0);
    // The points come after the curves so that they lie on top of them. They are filled without an
    // outline, which is why a pen has to be set again before the captions are drawn.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = 0; i < m; ++i) {
        p.drawEllipse(QPointF(x(lo + i), y((*counts_)[std::size_t(lo - 1 + i)])), 1.8, 1.8);
        p.drawEllipse(QPointF(x(lo + i), yr(f.Residuals[std::size_t(i)])), 1.6, 1.6);
    }
    p.setPen(QColor(200, 200, 200));
    const QString caption = QStringLiteral("Channels %1 to %2   \u03C7\u00B2/ndf = %3 (%4)")
                                .arg(lo)
                                .arg(hi)
                                .arg(Fixed(f.ChiSquarePerNdf(), "0.00"))
                                .arg(f.Ndf);
    p.drawText(top.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, caption);
    p.drawText(bottom.adjusted(6, 2, -6, -2), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("residuals (counts \u2212 fit) / \u221Afit, \u00B1%1").arg(Fixed(worst, "0.0")));
}

// Builds the controls under object names, through which the other methods find them again with
// findChild. No signal is connected here, as the handlers need the core that Wire brings.
PeakTableF::PeakTableF(QWidget* parent) : SecondaryWindow("PeakTableF", "Peak Table", parent) {
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(Label(this, "LblPeakSpectrum"));
    auto* options = new QHBoxLayout();
    options->addWidget(new QLabel(QStringLiteral("Threshold (\u03C3)"), this));
    auto* threshold = new QDoubleSpinBox(this);
    threshold->setObjectName("TbxPeakThreshold");
    threshold->setRange(1, 1000);
    threshold->setDecimals(1);
    threshold->setValue(PeakSearchOptions{}.Threshold);
    options->addWidget(threshold);
    options->addWidget(new QLabel(QStringLiteral("FWHM (ch, 0 = measured)"), this));
    auto* fwhm = new QDoubleSpinBox(this);
    fwhm->setObjectName("TbxPeakFwhm");
    fwhm->setRange(0, 200);
    fwhm->setDecimals(1);
    options->addWidget(fwhm);
    options->addStretch(1);
    options->addWidget(Button(this, "CmdPeakRefresh", "&Refresh"));
    options->addWidget(Button(this, "CmdPeakCsv", "Save &CSV..."));
    outer->addLayout(options);

    auto* split = new QSplitter(Qt::Vertical, this);
    grid_ = new QTableWidget(0, kColumns, split);
    grid_->setObjectName("GrdPeaks");
    grid_->setHorizontalHeaderLabels({"Channel", "\u00B1", "Energy", "FWHM (ch)", "FWHM (E)", "Area", "\u00B1",
                                      "Rate (1/s)", "Signif.", "\u03C7\u00B2/ndf", "Known energy", "Note"});
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    plot_ = new PeakPlot(split);
    split->addWidget(grid_);
    split->addWidget(plot_);
    outer->addWidget(split, 1);

    auto* fit = new QHBoxLayout();
    fit->addWidget(new QLabel(QStringLiteral("Fit the region of interest:  peaks (0 = found)"), this));
    auto* peaks = new QSpinBox(this);
    peaks->setObjectName("SpnFitPeaks");
    // 0 leaves the number of peaks to the search; the upper end is the fit's own limit.
    peaks->setRange(0, kMaxFitPeaks);
    fit->addWidget(peaks);
    auto* background = new QComboBox(this);
    background->setObjectName("CmBxFitBackground");
    background->addItems({"Linear background", "Quadratic background"});
    fit->addWidget(background);
    auto* tail = new QCheckBox(QStringLiteral("Tail"), this);
    tail->setObjectName("ChkFitTail");
    fit->addWidget(tail);
    auto* step = new QCheckBox(QStringLiteral("Step"), this);
    step->setObjectName("ChkFitStep");
    fit->addWidget(step);
    fit->addWidget(Button(this, "CmdFitRegion", "&Fit Region"));
    fit->addStretch(1);
    outer->addLayout(fit);

    auto* cal = new QHBoxLayout();
    auto* order = new QComboBox(this);
    order->setObjectName("CmBxPeakOrder");
    // Order() turns the position in this list into the polynomial's degree, so the entries must
    // stay in rising order.
    order->addItems({"Line", "Parabola"});
    cal->addWidget(new QLabel(QStringLiteral("From the known energies:"), this));
    cal->addWidget(order);
    cal->addWidget(Button(this, "CmdPeakCalibrate", "C&alibrate"));
    cal->addWidget(Button(this, "CmdPeakResolution", "Re&solution"));
    cal->addStretch(1);
    outer->addLayout(cal);
    auto* message = Label(this, "LblPeakMessage");
    // Room for three lines is kept from the start, so that a longer message does not push the
    // controls about.
    message->setMinimumHeight(message->fontMetrics().height() * 3 + 4);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(message);
    resize(980, 640);
    timer_.setInterval(1000);
}

// To be called once, after construction: a second call would connect every handler twice. The core
// is kept as a pointer and must outlive the window's use of it.
void PeakTableF::Wire(OrvCore& core) {
    core_ = &core;
    auto on = [this](const char* name, auto fn) {
        connect(findChild<QPushButton*>(name), &QPushButton::clicked, this, fn);
    };
    // The grid is not filled here; that happens on the first tick for which PeakTable reports a
    // change.
    on("CmdPeakRefresh", [this] {
        ReadOptions();
        core_->PeakTable.PeakTableMsbrRefresh();
    });
    on("CmdPeakCsv", [this] { Say(core_->PeakTable.PeakTableMfntSaveCsvClick()); });
    // Fills at once, whatever the message says, so the energy columns do not wait for a tick.
    on("CmdPeakCalibrate", [this] {
        Say(core_->PeakTable.PeakTableMfntCalibrate(Order()));
        Fill();
    });
    on("CmdPeakResolution", [this] { Say(core_->PeakTable.PeakTableMfntResolutionText(Order())); });
    on("CmdFitRegion", [this] { ShowRegionFit(core_->PeakTable.PeakTableMfntFitRegion(FitOptions())); });
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int) { ShowRow(row); });
    connect(grid_, &QTableWidget::cellChanged, this, [this](int row, int column) { EnergyEdited(row, column); });
    // The tick also runs while the window is hidden; PeakTable is told of the visibility and
    // decides what to do.
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (core_->PeakTable.PeakTableMfntTick(isVisible())) Fill();
    });
    timer_.start();
}

// ReadOptions must come first, because Search is copied from the options it stores.
PeakFitOptions PeakTableF::FitOptions() {
    ReadOptions();
    PeakFitOptions o;
    o.Peaks = findChild<QSpinBox*>("SpnFitPeaks")->value();
    o.Background = findChild<QComboBox*>("CmBxFitBackground")->currentIndex() == 1 ? FitBackground::Quadratic
                                                                                   : FitBackground::Linear;
    o.Tail = findChild<QCheckBox*>("ChkFitTail")->isChecked();
    o.Step = findChild<QCheckBox*>("ChkFitStep")->isChecked();
    o.Search = core_->PeakTable.Options;
    return o;
}

// The row selection is cleared since the plot now shows the region's fit and not a row's. It stays
// until a row is clicked or Fill runs. A failed fit passes null, which leaves the hint in the plot
// and the reason to the message.
void PeakTableF::ShowRegionFit(const std::string& text) {
    Say(text);
    grid_->clearSelection();
    const PeakTableM& m = core_->PeakTable;
    plot_->Show(&m.RegionInput.Counts, m.RegionFit.Ok ? &m.RegionFit : nullptr);
}

// An empty text leaves the previous message standing.
void PeakTableF::Say(const std::string& text) {
    if (!text.empty()) findChild<QLabel*>("LblPeakMessage")->setText(QString::fromStdString(text));
}

// Line gives 1, Parabola 2.
int PeakTableF::Order() const { return findChild<QComboBox*>("CmBxPeakOrder")->currentIndex() + 1; }

void PeakTableF::ReadOptions() {
    core_->PeakTable.Options.Threshold = findChild<QDoubleSpinBox*>("TbxPeakThreshold")->value();
    core_->PeakTable.Options.Fwhm = findChild<QDoubleSpinBox*>("TbxPeakFwhm")->value();
}

// The window may be shown before Wire has run, hence the test of core_.
void PeakTableF::showEvent(QShowEvent* event) {
    SecondaryWindow::showEvent(event);
    if (!core_) return;
    ReadOptions();
    core_->PeakTable.PeakTableMsbrRefresh();
}

// Rewrites the grid from PeakTable's Shown. Setting items emits cellChanged, so filling_ is held
// true meanwhile to keep EnergyEdited from storing the program's own text as input; each way out
// has to reset it.
void PeakTableF::Fill() {
    const PeakTable& t = core_->PeakTable.Shown;
    filling_ = true;
    auto* spectrum = findChild<QLabel*>("LblPeakSpectrum");
    if (!t.Ok) {
        spectrum->setText(QString::fromStdString(t.Error));
        grid_->setRowCount(0);
        plot_->Show(nullptr, nullptr);
        filling_ = false;
        return;
    }
    // With Found = 60 and 40 rows this reads "Peaks: 40 (the most significant of 60)".
    spectrum->setText(QString::fromStdString(
        "Spectrum: " + t.Name + "   Selection " + t.Label + "   Acquisition time " + FormatNumber(t.Time, "0.0") +
        " s   Peaks: " + IntText(static_cast<long long>(t.Rows.size())) +
        (t.Found > static_cast<int>(t.Rows.size()) ? " (the most significant of " + IntText(t.Found) + ")"
                                                   : std::string()) +
        "   FWHM searched: " + FormatNumber(t.Fwhm, "0.00") + " ch"));
    const std::string unit = t.Cal.Present ? " " + t.Cal.Unit : std::string();
    grid_->setRowCount(static_cast<int>(t.Rows.size()));
    const std::vector<double>& known = core_->PeakTable.KnownEnergies;
    for (std::size_t i = 0; i < t.Rows.size(); ++i) {
        const PeakRow& r = t.Rows[i];
        // Only the known energy can be edited. The grid takes ownership of the item and deletes
        // the one it replaces.
        auto cell = [&](int column, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            if (column != kColKnown) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            if (column != kColNote) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid_->setItem(static_cast<int>(i), column, item);
        };
        const QString none = QStringLiteral("-");
        cell(kColChannel, Fixed(r.Channel, "0.00"));
        // A peak without a fit has only its channel, energy and significance; the values a fit
        // would give show a dash.
        cell(kColChannelSigma, r.Fitted ? Fixed(r.ChannelSigma, "0.000") : none);
        cell(kColEnergy, t.Cal.Present ? Fixed(r.Energy.Energy, "0.00") + QString::fromStdString(unit) : none);
        cell(kColFwhm, r.Fitted ? Fixed(r.Fwhm, "0.00") : none);
        cell(kColFwhmEnergy, r.Fitted && t.Cal.Present ? Fixed(r.Energy.Fwhm, "0.00") : none);
        cell(kColArea, r.Fitted ? Fixed(r.Area, "###,###,##0") : none);
        cell(kColAreaSigma, r.Fitted ? Fixed(r.AreaSigma, "###,###,##0") : none);
        cell(kColRate, r.Fitted ? Fixed(r.Rate, "0.000") + " \u00B1 " + Fixed(r.RateSigma, "0.000") : none);
        cell(kColSignificance, Fixed(r.Significance, "0.0"));
        cell(kColChi, r.Fitted ? Fixed(r.ChiSquarePerNdf, "0.00") : none);
        // The list may be shorter than the table, and NaN in it means no energy entered; both
        // leave the cell empty. Ten digits show 1332.492 unrounded.
        cell(kColKnown, i < known.size() && std::isfinite(known[i]) ? QString::number(known[i], 'g', 10) : QString());
        cell(kColNote, QString::fromStdString(r.Note));
    }
    grid_->resizeColumnsToContents();
    // Points the plot at the current row's fit in the new table. currentRow is -1 when there is
    // none, and a negative Region marks a row without a fit.
    const int row = grid_->currentRow();
    plot_->Show(&t.Counts, row >= 0 && std::size_t(row) < t.Rows.size() && t.Rows[std::size_t(row)].Region >= 0
                               ? &t.Fits[std::size_t(t.Rows[std::size_t(row)].Region)]
                               : nullptr);
    filling_ = false;
}

// Region is an index into Fits, so rows with the same Region show the same fit.
void PeakTableF::ShowRow(int row) {
    const PeakTable& t = core_->PeakTable.Shown;
    core_->PeakTable.PeakTableMfntSelectRow(row);
    if (row < 0 || std::size_t(row) >= t.Rows.size()) return;
    const int region = t.Rows[std::size_t(row)].Region;
    plot_->Show(&t.Counts, region >= 0 ? &t.Fits[std::size_t(region)] : nullptr);
}

void PeakTableF::EnergyEdited(int row, int column) {
    if (filling_ || column != kColKnown) return;
    std::vector<double>& known = core_->PeakTable.KnownEnergies;
    if (row < 0) return;
    // Grows the list just far enough: an entry in row 4 of an empty list makes five elements, the
    // first four NaN.
    if (known.size() <= std::size_t(row)) known.resize(std::size_t(row) + 1, NAN);
    bool ok = false;
    const double e = grid_->item(row, column)->text().trimmed().toDouble(&ok);
    known[std::size_t(row)] = ok && std::isfinite(e) ? e : NAN;
}

}  // namespace orv
