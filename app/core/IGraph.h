#pragma once
// The graph control as the display logic sees it: the properties and methods it drives on the main
// window's graph. The real implementation forwards to the KvlGraph widget; tests record the calls.
// Colours are 0x00RRGGBB (see Rgb()).
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// Single-parameter plot record handed with every spectrum plot.
struct SpectrumPlotParams {
    std::int16_t Slct = 0;  // spectrum index (row of the data arrays)
    std::int16_t Index = 0;
    double Offset = 0;       // first channel drawn
    double RLFactor = 0;     // channels across the width
    double ScaleFactor = 0;  // vertical gain
    std::int16_t LogMode = 0;
    std::int16_t LineMode = 0;
    std::int16_t MinMaxMode = 0;
    std::uint32_t Color = 0;
};

enum class GraphBar { O, H, V };

class IGraph {
public:
    virtual ~IGraph() = default;
    virtual void GphCls() = 0;
    virtual void GphPSet(double x, double y, std::uint32_t color) = 0;
    virtual void GphLine(double x, double y, std::uint32_t color) = 0;
    virtual void DrwCrs(double x, double y, double err, std::uint32_t color) = 0;
    // A filled box between plot-area positions (x1, y1) and (x2, y2), each kept within 0..1.
    virtual void GphBox(double x1, double y1, double x2, double y2, std::uint32_t color) = 0;
    // plotParams: rows of 7 doubles, one row per spectrum; data: rows of `channels` doubles, one row
    // per spectrum; `rows` is the number of spectra in both.
    virtual void DrwGphSPD2D2(const SpectrumPlotParams& params, const double* plotParams, const double* data, int rows,
                              int channels) = 0;

    virtual void SetGphFrameText(std::string_view text) = 0;
    virtual std::string GphFrameText() = 0;
    virtual void SetTxtTop(std::string_view text) = 0;
    virtual std::string TxtTop() = 0;
    virtual void SetTxtMid(std::string_view text) = 0;
    virtual std::string TxtMid() = 0;
    // The second middle line, just below txtMid: the figures of the region of interest.
    virtual void SetTxtMid2(std::string_view text) = 0;
    virtual std::string TxtMid2() = 0;
    virtual void SetTxtBot(std::string_view text) = 0;
    virtual std::string TxtBot() = 0;
    virtual void SetGphBndColor(std::uint32_t color) = 0;
    virtual void SetGphBusy(bool busy) = 0;
    virtual void SetAutoXScroll(bool on) = 0;
    // The ranges the graph's axis numbers show: the values at the left and right edge of the
    // plot area, and at its bottom and top (logarithmic: a decade axis from a positive bottom).
    virtual void SetAxisX(double atLeft, double atRight) = 0;
    // Line plots drawn as histogram steps rather than straight segments.
    virtual void SetHistogramSteps(bool on) = 0;
    virtual void SetAxisY(double atBottom, double atTop, bool logarithmic) = 0;
    // The titles of the two axes ("Channel", "Counts"); empty for none.
    virtual void SetAxisTitles(std::string_view x, std::string_view y) = 0;
    // The horizontal axis numbered in energies rather than channels: E(ch) = a + b ch + c ch^2 of
    // the value shown at X, ch running linearly from chLeft at the left edge to chRight at the
    // right; the unit is written at the axis. An empty unit goes back to plain channel numbers.
    virtual void SetAxisXEnergy(double chLeft, double chRight, double a, double b, double c, std::string_view unit) = 0;

    // Scroll bars. The control keeps every value inside its range; setting a value that differs
    // from the current one raises the bar's change event synchronously.
    virtual int ScrollMin(GraphBar bar) = 0;
    virtual int ScrollMax(GraphBar bar) = 0;
    virtual int ScrollValue(GraphBar bar) = 0;
    virtual void SetScrollMin(GraphBar bar, int value) = 0;
    virtual void SetScrollMax(GraphBar bar, int value) = 0;
    virtual void SetScrollValue(GraphBar bar, int value) = 0;
    virtual void SetScrollLargeChange(GraphBar bar, int value) = 0;
    virtual void SetScrollSmallChange(GraphBar bar, int value) = 0;
};

}  // namespace orv
