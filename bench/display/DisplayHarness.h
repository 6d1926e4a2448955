#pragma once
// The main window with the real graph control and Qt controls, a program on fake services, and
// one 8192-channel spectrum with peaks on a falling background. Used by the redraw benchmark and
// the screenshot program. Needs a QApplication.
#include <KvlGraph/KvlGraph.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QObject>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "display/KvlGraphAdapter.h"
#include "qt/QtControls.h"
#include "shell/OrvCore.h"
#include "shell/OrvF.h"
#include "support/Fakes.h"

namespace orv::bench {

struct DisplayHarness {
    test::FakeClock clock;
    test::FakeDialogs dialogs;
    test::FakePump pump{clock};
    test::FakeScreen screen;
    QtControls controls;
    test::FakeTimer timer;
    EmptyDriver driver;
    test::FakeSystem system;
    test::FakeQuit quit;
    test::FakeHelpBrowser help;
    test::FakeInstance instance;
    test::FakeLog log;
    OrvF main;
    KvlGraph* widget = new KvlGraph;
    KvlGraphAdapter graph{*widget};
    std::unique_ptr<OrvCore> core;

    DisplayHarness() {
        main.SetGraphWidget(widget);
        controls.AddWindow(&main);
        core = std::make_unique<OrvCore>(
            Services{clock, dialogs, pump, screen, controls, timer, driver, system, quit, graph, help, instance, log});
        OrvCore& c = *core;
        ConnectDisplayGraph(*widget, main, c);
        main.Wire(c);
        main.show();
        QCoreApplication::processEvents();

        DisplayM& d = c.Display;
        d.InitSpectrumTable();
        d.SetSpectrumCount(0);
        d.SpcNames[0] = "USB_ADC_0001";
        controls.ListAdd("OrvGphCmBx", "USB_ADC_0001 [Chain(1)/ID(1)]", 0);
        controls.SetListIndex("OrvGphCmBx", 0);
        Fill(1.0);
    }
    ~DisplayHarness() { QObject::disconnect(widget, nullptr, nullptr, nullptr); }

    DisplayM& Display() { return core->Display; }

    // Peaks on an exponential background; `scale` multiplies every count.
    void Fill(double scale) {
        double* data = Display().Data(0);
        const double peaks[][3] = {{700, 12, 9000}, {1460, 20, 4000}, {2614, 25, 2500}, {4300, 40, 1800},
                                   {5100, 30, 900}, {6500, 60, 600},  {7800, 35, 300}};
        for (int ch = 0; ch < kChannels; ++ch) {
            double v = 400 * std::exp(-ch / 2500.0) + 20;
            for (const auto& p : peaks) v += p[2] * std::exp(-0.5 * std::pow((ch - p[0]) / p[1], 2));
            // A little deterministic ripple so the trace looks like counted data.
            v += std::sqrt(v) * std::sin(ch * 12.9898) * 0.8;
            data[ch] = std::floor(v * scale);
        }
    }

    // The spectra of a large run: eight module spectra and sixteen GateSet spectra, each in the
    // spectrum list, with the peaks of Fill at scales of their own.
    void FillRun(int modules = 8, int gated = 16) {
        DisplayM& d = Display();
        d.SetSpectrumCount(modules + gated - 1);
        controls.ListClear("OrvGphCmBx");
        Fill(1.0);
        std::vector<double> shape(Display().Data(0), Display().Data(0) + kChannels);
        for (int s = 0; s < modules + gated; ++s) {
            const bool module = s < modules;
            d.SpcNames[std::size_t(s)] =
                module ? "USB_ADC_000" + std::to_string(s + 1) : "Gate_" + std::to_string(s - modules + 1);
            double* data = d.Data(s);
            for (int ch = 0; ch < kChannels; ++ch) data[ch] = std::floor(shape[std::size_t(ch)] * (0.2 + 0.1 * s));
            controls.ListAdd("OrvGphCmBx",
                             module ? d.SpcNames[std::size_t(s)] + " [Chain(1)/ID(" + std::to_string(s + 1) + ")]"
                                    : d.SpcNames[std::size_t(s)],
                             s);
        }
        controls.SetListIndex("OrvGphCmBx", 0);
    }

    // Drives the controls as the operator would; the handlers run through the window's wiring.
    void Set(const char* box, bool on) { controls.SetValue(box, on ? 1 : 0); }
    void Click(const char* button) {
        if (auto* b = main.findChild<QAbstractButton*>(button)) b->click();
    }
    void Tick() { core->Orv.OrvMsbrTimerTick(); }
};

}  // namespace orv::bench
