#pragma once
// The display's graph (IGraph) forwarded to the KvlGraph widget on the main window. Colours are
// converted from 0x00RRGGBB to the control's red-in-the-low-byte values; the spectrum arrays are
// handed over as views of the display's own storage (channel fastest, one row per spectrum).
#include <KvlGraph/KvlGraphTypes.h>

#include "core/IGraph.h"
#include "core/Log.h"

class KvlGraph;
class QObject;

namespace orv {

class OrvCore;

// Connects the graph's events to the display handlers of the program, for as long as context lives,
// and turns on its axis numbers.
void ConnectDisplayGraph(KvlGraph& graph, QObject& context, OrvCore& core);

class KvlGraphAdapter final : public IGraph {
public:
    explicit KvlGraphAdapter(KvlGraph& graph) : graph_(graph) {}
    // Where a plot the control refused is put on record (none: not recorded).
    void SetLog(ILog* log) { log_ = log; }

    static KvlColor ToKvlColor(std::uint32_t rgb) {
        return KvlRGB(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    }

    void GphCls() override;
    void GphPSet(double x, double y, std::uint32_t color) override;
    void GphLine(double x, double y, std::uint32_t color) override;
    void DrwCrs(double x, double y, double err, std::uint32_t color) override;
    void DrwGphSPD2D2(const SpectrumPlotParams& params, const double* plotParams, const double* data, int rows,
                      int channels) override;

    void SetGphFrameText(std::string_view text) override;
    std::string GphFrameText() override;
    void SetTxtTop(std::string_view text) override;
    std::string TxtTop() override;
    void SetTxtMid(std::string_view text) override;
    std::string TxtMid() override;
    void SetTxtMid2(std::string_view text) override;
    std::string TxtMid2() override;
    void SetTxtBot(std::string_view text) override;
    std::string TxtBot() override;
    void SetGphBndColor(std::uint32_t color) override;
    void SetGphBusy(bool busy) override;
    void SetAutoXScroll(bool on) override;
    void SetAxisX(double atLeft, double atRight) override;
    void SetHistogramSteps(bool on) override;
    void SetAxisY(double atBottom, double atTop, bool logarithmic) override;
    void SetAxisTitles(std::string_view x, std::string_view y) override;
    void GphBox(double x1, double y1, double x2, double y2, std::uint32_t color) override;
    void SetAxisXEnergy(double chLeft, double chRight, double a, double b, double c, std::string_view unit) override;

    int ScrollMin(GraphBar bar) override;
    int ScrollMax(GraphBar bar) override;
    int ScrollValue(GraphBar bar) override;
    void SetScrollMin(GraphBar bar, int value) override;
    void SetScrollMax(GraphBar bar, int value) override;
    void SetScrollValue(GraphBar bar, int value) override;
    void SetScrollLargeChange(GraphBar bar, int value) override;
    void SetScrollSmallChange(GraphBar bar, int value) override;

private:
    KvlGraph& graph_;
    ILog* log_ = nullptr;
    // The error of the last refused plot, 0 after a plot that went through: each episode is logged once.
    int lastPlotError_ = 0;
};

}  // namespace orv
