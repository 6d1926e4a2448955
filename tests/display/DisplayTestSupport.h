#pragma once
// A program on fakes with two 8192-channel spectra, the main window visible, and the control and
// scroll events routed to the display handlers as the main window does.
#include <gtest/gtest.h>

#include <string>

#include "support/Fakes.h"

namespace orv::test {

class DisplayTest : public ::testing::Test {
protected:
    TestProgram prog;
    DisplayM& dm = prog->Display;
    FakeControls& controls = prog.controls;
    RecordingGraph& graph = prog.graph;

    void SetUp() override {
        controls.onChange = [this](const std::string& name) {
            if (name == "ChkOverlay") dm.OverlayClick();
            else if (name == "ChkVLinLog" || name == "ChkVTrnRol" || name == "ChkStrip" || name == "ChkAutoScale")
                dm.CheckBoxClick(name.c_str());
            else if (name == "OrvGphCmBx") dm.SpectrumListClick();
        };
        graph.onScroll = [this](GraphBar bar) {
            switch (bar) {
                case GraphBar::O: dm.OScrollChanged(); break;
                case GraphBar::H: dm.HScrollChanged(); break;
                case GraphBar::V: dm.VScrollChanged(); break;
            }
        };
        controls.SetVisible("OrvF", true);
        controls.SetText("TbxChan_0", "1");
        controls.SetText("TbxChan_1", "1");
        dm.InitSpectrumTable();
        dm.SetSpectrumCount(1);
        Select(0);
        dm.State.RedrawFlags = 0;
        graph.calls.clear();
    }

    // As start-up does: the selection runs with the handlers suppressed.
    void Select(int spectrum) {
        dm.State.UiBusy = -1;
        dm.SelectSpectrum(spectrum);
        dm.State.UiBusy = 0;
    }
    void SetScaleStep(int step) {
        dm.State.ScaleStep = static_cast<std::int16_t>(step);
        dm.StepScale(2);
    }
    // The operator ticks or clears a box: the box's own handler runs.
    void Check(const char* box, bool on) { controls.SetValue(box, on ? 1 : 0); }
    int O() { return graph.ScrollValue(GraphBar::O); }
    int H() { return graph.ScrollValue(GraphBar::H); }
    int V() { return graph.ScrollValue(GraphBar::V); }
    SpectrumDef& Rec(int s = 0) { return dm.SpcDefs[std::size_t(s)]; }
    double* Counts(int s = 0) { return dm.Data(s); }
    void Redraw() {
        graph.calls.clear();
        dm.RedrawSpectrum();
        dm.UpdateLabels();
    }
    std::vector<RecordingGraph::Call> Calls(const std::string& op) const {
        std::vector<RecordingGraph::Call> out;
        for (const auto& c : graph.calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
    // The calls that draw the region's background line (in its colour), without the region's
    // shade and limit lines.
    std::vector<RecordingGraph::Call> LineCalls(const std::string& op) const {
        std::vector<RecordingGraph::Call> out;
        for (const auto& c : graph.calls)
            if (c.op == op && c.color == Rgb(255, 192, 255)) out.push_back(c);
        return out;
    }
};

}  // namespace orv::test
