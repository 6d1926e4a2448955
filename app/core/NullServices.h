/*
 * Answers the driver, help browser and graph interfaces from memory alone, so program logic can
 * run with no device or window behind it. Device enumeration succeeds with a count of zero, while
 * opening or using a device returns an error status. Setters that matter to a reader store their
 * argument for the matching getter or public field, and drawing calls do nothing. Scroll bars
 * carry real logic: changes to a limit or a value end in one clamping setter, which calls a
 * virtual hook that a derived class can override.
 */
#pragma once
// Stand-ins used where a service has no real counterpart: a driver that lists no device, and a
// graph and help browser that only keep their state.
#include <algorithm>
#include <string>

#include "core/FT_D2XXM.h"
#include "core/IGraph.h"
#include "core/Platform.h"

namespace orv {

class EmptyDriver final : public ID2xx {
public:
    explicit EmptyDriver(std::string problem = {}) : problem_(std::move(problem)) {}
    // An empty list is a success, not a failure: the caller gets FT_OK and a count of 0. A null
    // count is accepted and simply not written.
    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override {
        if (count) *count = 0;
        return FT_OK;
    }
    // Fails for any index and leaves the output arguments unwritten, so a caller must check the
    // status before reading them.
    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                     char*, char*, FT_HANDLE*) override {
        return FT_DEVICE_NOT_FOUND;
    }
    // No handle is ever given out here, which is why the calls below that take one answer
    // FT_INVALID_HANDLE.
    FT_STATUS FT_OpenEx(const char*, std::uint32_t, FT_HANDLE*) override { return FT_DEVICE_NOT_FOUND; }
    FT_STATUS FT_Close(FT_HANDLE) override { return FT_INVALID_HANDLE; }
    FT_STATUS FT_SetTimeouts(FT_HANDLE, std::uint32_t, std::uint32_t) override { return FT_INVALID_HANDLE; }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE, std::uint8_t) override { return FT_INVALID_HANDLE; }
    FT_STATUS FT_Purge(FT_HANDLE, std::uint32_t) override { return FT_INVALID_HANDLE; }
    FT_STATUS FT_Write(FT_HANDLE, const void*, std::uint32_t, std::uint32_t*) override { return FT_INVALID_HANDLE; }
    FT_STATUS FT_Read(FT_HANDLE, void*, std::uint32_t, std::uint32_t*) override { return FT_INVALID_HANDLE; }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE, std::uint32_t*) override { return FT_INVALID_HANDLE; }
    // Hands back the text given at construction, empty by default; no other method depends on it.
    std::string BindingProblem() override { return problem_; }

private:
    std::string problem_;
};

class NullHelpBrowser final : public IHelpBrowser {
public:
    void Navigate(const std::string& url) override { url_ = url; }
    void Back() override {}
    void Forward() override {}
    std::string CurrentUrl() override { return url_; }

private:
    std::string url_;
};

// Keeps the graph's properties (scroll values held inside their ranges, texts) and draws nothing.
class NullGraph : public IGraph {
public:
    void GphCls() override {}
    void GphPSet(double, double, std::uint32_t) override {}
    void GphLine(double, double, std::uint32_t) override {}
    void DrwCrs(double, double, double, std::uint32_t) override {}
    void GphBox(double, double, double, double, std::uint32_t) override {}
    void DrwGphSPD2D2(const SpectrumPlotParams&, const double*, const double*, int, int) override {}
    void SetGphFrameText(std::string_view t) override { frame_ = t; }
    std::string GphFrameText() override { return frame_; }
    void SetTxtTop(std::string_view t) override { top_ = t; }
    std::string TxtTop() override { return top_; }
    void SetTxtMid(std::string_view t) override { mid_ = t; }
    std::string TxtMid() override { return mid_; }
    void SetTxtMid2(std::string_view t) override { mid2_ = t; }
    std::string TxtMid2() override { return mid2_; }
    void SetTxtBot(std::string_view t) override { bot_ = t; }
    std::string TxtBot() override { return bot_; }
    void SetGphBndColor(std::uint32_t) override {}
    void SetGphBusy(bool) override {}
    void SetAutoXScroll(bool) override {}
    void SetAxisX(double left, double right) override {
        axisX[0] = left;
        axisX[1] = right;
        // An empty unit marks a plain channel axis; the old energy terms stay in axisEnergy but no
        // longer apply.
        axisUnit.clear();
    }
    void SetAxisXEnergy(double left, double right, double a, double b, double c, std::string_view unit) override {
        // Has to run before the unit is stored, because SetAxisX clears axisUnit.
        SetAxisX(left, right);
        axisEnergy[0] = a;
        axisEnergy[1] = b;
        axisEnergy[2] = c;
        axisUnit = unit;
    }
    // The last horizontal axis: the channel range and, while axisUnit is not empty, the energy terms.
    double axisX[2] = {};
    double axisEnergy[3] = {};
    std::string axisUnit;
    void SetHistogramSteps(bool on) override { histogramSteps = on; }
    bool histogramSteps = false;
    void SetAxisY(double, double, bool) override {}
    void SetAxisTitles(std::string_view x, std::string_view y) override {
        axisTitles[0] = x;
        axisTitles[1] = y;
    }
    std::string axisTitles[2];
    int ScrollMin(GraphBar b) override { return bar(b).min; }
    int ScrollMax(GraphBar b) override { return bar(b).max; }
    int ScrollValue(GraphBar b) override { return bar(b).value; }
    void SetScrollMin(GraphBar b, int v) override {
        bar(b).min = v;
        // Raising the minimum past the maximum drags the maximum along, since std::clamp needs min
        // <= max. With 0..10 and value 5, a minimum of 20 gives 20..20 and value 20.
        if (bar(b).max < v) bar(b).max = v;
        SetScrollValue(b, bar(b).value);
    }
    void SetScrollMax(GraphBar b, int v) override {
        bar(b).max = v;
        if (bar(b).min > v) bar(b).min = v;
        // Setting the current value again pulls it into the new range: at 0..100 with value 80, a
        // maximum of 50 leaves 50 and raises Changed once.
        SetScrollValue(b, bar(b).value);
    }
    void SetScrollValue(GraphBar b, int v) override {
        const int clamped = std::clamp(v, bar(b).min, bar(b).max);
        // Compares after clamping, so asking for 150 on a bar already at its maximum of 100 raises
        // nothing.
        if (clamped == bar(b).value) return;
        // Stored before the hook runs, so an override of Changed reads the new value.
        bar(b).value = clamped;
        Changed(b);
    }
    void SetScrollLargeChange(GraphBar, int) override {}
    void SetScrollSmallChange(GraphBar, int) override {}

protected:
    // Raised when a bar's value changed.
    virtual void Changed(GraphBar) {}

private:
    struct Bar {
        // The range starts as 0..0, so a value set before the limits is clamped to 0.
        int min = 0, max = 0, value = 0;
    };
    // The enumerator's number is the index, so it must lie within 0..2.
    Bar& bar(GraphBar b) { return bars_[static_cast<int>(b)]; }
    Bar bars_[3];
    std::string frame_, top_, mid_, mid2_, bot_;
};

}  // namespace orv
