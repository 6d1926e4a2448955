/*
 * Carries the display's drawing, text, axis and scroll bar requests to the graph control, and the
 * control's events back to the display. Requests pass through KvlGraphAdapter, which converts
 * colours, strings and number widths and otherwise hands arguments on as they are. Events come
 * back over the connections made by ConnectDisplayGraph. The adapter keeps no copy of what it
 * sets, so its getters ask the control. The last plot error is remembered between calls and
 * decides whether a refusal is logged.
 */
#include "display/KvlGraphAdapter.h"

#include <KvlGraph/KvlGraph.h>

#include <QObject>
#include <QString>

#include "shell/OrvCore.h"

namespace orv {

// The handlers hold core by reference, so core must outlive context or graph, whichever is
// destroyed first, since that ends the connections. A second call for the same graph would add a
// second set of connections, and each event would be handled twice.
void ConnectDisplayGraph(KvlGraph& graph, QObject& context, OrvCore& core) {
    QObject::connect(&graph, &KvlGraph::OScrollChanged, &context, [&core](int) { core.Display.OScrollChanged(); });
    QObject::connect(&graph, &KvlGraph::HScrollChanged, &context, [&core](int) { core.Display.HScrollChanged(); });
    QObject::connect(&graph, &KvlGraph::VScrollChanged, &context, [&core](int) { core.Display.VScrollChanged(); });
    QObject::connect(&graph, &KvlGraph::Resized, &context, [&core] { core.Display.GraphResized(); });
    QObject::connect(&graph, &KvlGraph::WheelTurned, &context,
                     [&core](int steps, double x) { core.Display.WheelZoom(steps, x); });
    QObject::connect(&graph, &KvlGraph::Dragged, &context,
                     [&core](double from, double to) { core.Display.DragRoi(from, to); });
    graph.setAxisNumbers(KvlTrue);
    // The figure lines get a band of their own above the plot, and the cursor a line across it.
    graph.setTextBand(KvlTrue);
    graph.setCursorLine(KvlTrue);
}

namespace {
// The length comes from the view, so the text needs no terminating zero. Bytes that are not valid
// UTF-8 become replacement characters and do not read back unchanged.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

void KvlGraphAdapter::GphCls() { graph_.GphCls(); }

void KvlGraphAdapter::GphPSet(double x, double y, std::uint32_t color) {
    // A float holds whole numbers exactly up to 16,777,216; above that neighbours merge, so
    // 16,777,217 is passed on as 16,777,216. The other drawing calls that narrow to float share
    // this limit.
    graph_.GphPSet(static_cast<float>(x), static_cast<float>(y), ToKvlColor(color));
}

void KvlGraphAdapter::GphLine(double x, double y, std::uint32_t color) {
    graph_.GphLine(static_cast<float>(x), static_cast<float>(y), ToKvlColor(color));
}

void KvlGraphAdapter::DrwCrs(double x, double y, double err, std::uint32_t color) {
    graph_.DrwCrs(static_cast<float>(x), static_cast<float>(y), static_cast<float>(err), ToKvlColor(color));
}

void KvlGraphAdapter::DrwGphSPD2D2(const SpectrumPlotParams& params, const double* plotParams, const double* data,
                                   int rows, int channels) {
    // An empty plot would give the arrays below an upper bound of -1 under a lower bound of 0.
    // Returning here also leaves lastPlotError_ alone, so an empty plot neither starts nor ends an
    // error episode.
    if (rows <= 0 || channels <= 0) return;
    KvlSParams p;
    p.Slct = params.Slct;
    p.Index = params.Index;
    p.Offset = params.Offset;
    p.RLFactor = params.RLFactor;
    p.ScaleFactor = params.ScaleFactor;
    p.LogMode = params.LogMode;
    p.LineMode = params.LineMode;
    p.MinMaxMode = params.MinMaxMode;
    p.Color = ToKvlColor(params.Color);
    // The bounds are first and last index, both included: seven parameters per row, so three rows
    // span 21 doubles in plotParams and 3 * channels in data. The caller must supply that many and
    // keep them in place until the call is over.
    const KvlDoubleArray corrP(plotParams, {0, 6}, {0, rows - 1});
    const KvlDoubleArray corr(data, {0, channels - 1}, {0, rows - 1});
    // The display keeps its plots inside the arrays and skips the one it knows the control
    // refuses; should the control still fail, what it drew stays and the tick goes on (an error
    // must not leave the timer's handler).
    try {
        graph_.DrwGphSPD2D2(p, corrP, corr);
        // Success closes the episode, so the same error is reported again if it returns later.
        lastPlotError_ = 0;
    } catch (const KvlGraphError& e) {
        // Logs a change of error, not each refusal, or a plot repeated on every tick would fill
        // the log. Errors 5, 5, success, 5 give two entries, for the first and the last; 5
        // followed by 7 also gives two.
        if (log_ && e.number() != lastPlotError_) {
            log_->Error("display", "The graph refused to plot spectrum row " + std::to_string(params.Index) + " (" +
                                       std::to_string(channels) + " channels): error " + std::to_string(e.number()) +
                                       " (" + e.what() + "); the picture keeps what was drawn before");
        }
        lastPlotError_ = e.number();
    }
}

void KvlGraphAdapter::SetGphFrameText(std::string_view text) { graph_.setGphFrameText(Q(text)); }
std::string KvlGraphAdapter::GphFrameText() { return S(graph_.GphFrameText()); }
void KvlGraphAdapter::SetTxtTop(std::string_view text) { graph_.setTxtTop(Q(text)); }
std::string KvlGraphAdapter::TxtTop() { return S(graph_.txtTop()); }
void KvlGraphAdapter::SetTxtMid(std::string_view text) { graph_.setTxtMid(Q(text)); }
std::string KvlGraphAdapter::TxtMid() { return S(graph_.txtMid()); }
void KvlGraphAdapter::SetTxtMid2(std::string_view text) { graph_.setTxtMid2(Q(text)); }
std::string KvlGraphAdapter::TxtMid2() { return S(graph_.txtMid2()); }
void KvlGraphAdapter::SetTxtBot(std::string_view text) { graph_.setTxtBot(Q(text)); }
std::string KvlGraphAdapter::TxtBot() { return S(graph_.txtBot()); }
// ToKvlColor splits 0x00FF8000 into red 255, green 128 and blue 0. Bits above the low 24 are
// masked off, so an alpha value has no effect.
void KvlGraphAdapter::SetGphBndColor(std::uint32_t color) { graph_.setGphBndColor(ToKvlColor(color)); }
void KvlGraphAdapter::SetGphBusy(bool busy) { graph_.setGphBusy(busy ? KvlTrue : KvlFalse); }
void KvlGraphAdapter::SetAutoXScroll(bool on) { graph_.setAutoXScroll(on ? KvlTrue : KvlFalse); }
void KvlGraphAdapter::SetAxisX(double atLeft, double atRight) { graph_.setAxisX(atLeft, atRight); }
void KvlGraphAdapter::SetAxisXEnergy(double chLeft, double chRight, double a, double b, double c,
                                     std::string_view unit) {
    graph_.setAxisXEnergy(chLeft, chRight, a, b, c, Q(unit));
}
void KvlGraphAdapter::SetAxisTitles(std::string_view x, std::string_view y) { graph_.setAxisTitles(Q(x), Q(y)); }
void KvlGraphAdapter::GphBox(double x1, double y1, double x2, double y2, std::uint32_t color) {
    graph_.GphBox(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2),
                  ToKvlColor(color));
}
void KvlGraphAdapter::SetHistogramSteps(bool on) { graph_.setHistogramSteps(on ? KvlTrue : KvlFalse); }
void KvlGraphAdapter::SetAxisY(double atBottom, double atTop, bool logarithmic) {
    graph_.setAxisY(atBottom, atTop, logarithmic);
}

// There is no default case, so a compiler with switch warnings on can point here when GraphBar
// gains a value. The other scroll functions follow the same pattern and need the same addition.
int KvlGraphAdapter::ScrollMin(GraphBar bar) {
    switch (bar) {
        case GraphBar::O: return graph_.scrOScrollMin();
        case GraphBar::H: return graph_.scrHScrollMin();
        case GraphBar::V: return graph_.scrVScrollMin();
    }
    return 0;
}

int KvlGraphAdapter::ScrollMax(GraphBar bar) {
    switch (bar) {
        case GraphBar::O: return graph_.scrOScrollMax();
        case GraphBar::H: return graph_.scrHScrollMax();
        case GraphBar::V: return graph_.scrVScrollMax();
    }
    return 0;
}

int KvlGraphAdapter::ScrollValue(GraphBar bar) {
    switch (bar) {
        case GraphBar::O: return graph_.scrOScrollValue();
        case GraphBar::H: return graph_.scrHScrollValue();
        case GraphBar::V: return graph_.scrVScrollValue();
    }
    return 0;
}

// A bar outside the cases changes nothing and is not reported. The value is not compared here with
// the bar's other limit or its position.
void KvlGraphAdapter::SetScrollMin(GraphBar bar, int value) {
    switch (bar) {
        case GraphBar::O: graph_.setScrOScrollMin(value); break;
        case GraphBar::H: graph_.setScrHScrollMin(value); break;
        case GraphBar::V: graph_.setScrVScrollMin(value); break;
    }
}

void KvlGraphAdapter::SetScrollMax(GraphBar bar, int value) {
    switch (bar) {
        case GraphBar::O: graph_.setScrOScrollMax(value); break;
        case GraphBar::H: graph_.setScrHScrollMax(value); break;
        case GraphBar::V: graph_.setScrVScrollMax(value); break;
    }
}

void KvlGraphAdapter::SetScrollValue(GraphBar bar, int value) {
    switch (bar) {
        case GraphBar::O: graph_.setScrOScrollValue(value); break;
        case GraphBar::H: graph_.setScrHScrollValue(value); break;
        case GraphBar::V: graph_.setScrVScrollValue(value); break;
    }
}

void KvlGraphAdapter::SetScrollLargeChange(GraphBar bar, int value) {
    switch (bar) {
        case GraphBar::O: graph_.setScrOScrollLargeChange(value); break;
        case GraphBar::H: graph_.setScrHScrollLargeChange(value); break;
        case GraphBar::V: graph_.setScrVScrollLargeChange(value); break;
    }
}

void KvlGraphAdapter::SetScrollSmallChange(GraphBar bar, int value) {
    switch (bar) {
        case GraphBar::O: graph_.setScrOScrollSmallChange(value); break;
        case GraphBar::H: graph_.setScrHScrollSmallChange(value); break;
        case GraphBar::V: graph_.setScrVScrollSmallChange(value); break;
    }
}

}  // namespace orv
