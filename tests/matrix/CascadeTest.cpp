// The cascade bench source through the whole program: an MP pair of detectors seeing a source of
// two gamma lines always in coincidence and a third never. The gated projection on one line of the
// cascade holds its partner and, within its sigma, nothing of the line never in coincidence.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>

#include "OrvSim/Bench.h"
#include "support/Fakes.h"

namespace orv::test {
namespace {

sim::Bench CascadeBench() {
    sim::Bench bench;
    for (int i = 1; i <= 2; ++i) {
        sim::DeviceSpec d;
        d.serial = "USB_ADC_000" + std::to_string(i);
        d.id = i;
        d.source = i == 1 ? sim::Source::Cascade : sim::Source::Silent;
        d.rate = 30000;
        d.seed = 77;
        // 1173 and 1332 keV at 0.5 keV a channel in cascade; 1460 keV alone.
        d.peaks = {{2346, 2.5, 1}, {2664, 2.7, 1}, {2921, 2.9, 1}};
        d.cascadeShare = 0.6;
        d.efficiency = 0.35;
        d.decay = 900;
        if (i == 1) d.behind = "USB_ADC_0002";
        bench.devices.push_back(d);
    }
    return bench;
}

TEST(Cascade, TheGatedProjectionFindsThePartnerLineAndNotTheLoneOne) {
    sim::ManualClock simClock;
    std::unique_ptr<ID2xx> driver = sim::MakeDriver(CascadeBench(), simClock.AsClock());
    TestProgram t{driver.get()};
    t->ModCfg.OrvModCfgMsbrScan();
    t->Display.InitSpectrumTable();
    t->Orv.OrvMsbrSetRunControls(-1);
    t->Orv.OrvMsbrSetAdvisoryState(-1);
    t.clock.autoAdvance = 0.001;
    for (auto& m : t->ModCfg.Modules) {
        m.Enabled = 1;
        m.MP = 1;
    }
    t.controls.SetText(kGtStTxtBox, "E\nC 1\nP 2\nM 'Ge1-Ge2', X (1, 1024), Y (2, 1024)\n");
    const auto tick = [&] {
        t.clock.Advance(0.166);
        simClock.Advance(std::chrono::milliseconds(166));
        t->Orv.OrvMsbrTimerTick();
    };
    int cancel = 0;
    ASSERT_EQ(t->Advisory.OrvMsbrLinkExecute("ADVISORY=4", cancel), LinkOutcome::Dispatched);
    tick();
    ASSERT_EQ(t->Orv.Running, -1) << t.controls.Text("Status");
    for (int i = 0; i < 40; ++i) tick();
    ASSERT_EQ(t->Advisory.OrvMsbrLinkExecute("ADVISORY=5", cancel), LinkOutcome::Dispatched);
    tick();
    ASSERT_EQ(t->Orv.Running, 0);
    ASSERT_EQ(t->Display.Matrices.size(), 1u);
    ASSERT_GT(t->Display.Matrices[0].Events, 50000u);

    // Gate on 1332 keV in detector 2 (channel 2664: matrix channel 333), background on both sides.
    MatrixProjection p;
    p.Spectrum = "Gate 1332";
    p.Matrix = "Ge1-Ge2";
    p.How = MatrixProjection::Kind::GatedOntoX;
    p.Peak = {331, 334};
    p.Background = {{318, 325}, {341, 348}};
    ASSERT_EQ(t->Matrix.MatrixMfntAddProjection(p), "");
    const int s = t->Display.FindSpectrum("Gate 1332");
    ASSERT_GE(s, 0);
    const double* counts = t->Display.Data(s);
    const std::vector<double>& sigma = t->Matrix.Projections[0].Sigma;
    const auto net = [&](int lo, int hi, double& err) {
        double sum = 0, var = 0;
        for (int c = lo; c <= hi; ++c) {
            sum += counts[c];
            var += sigma[static_cast<std::size_t>(c)] * sigma[static_cast<std::size_t>(c)];
        }
        err = std::sqrt(var);
        return sum;
    };
    double partnerErr = 0, loneErr = 0;
    const double partner = net(291, 294, partnerErr);  // 1173 keV: channel 2346 / 8
    const double lone = net(363, 366, loneErr);        // 1460 keV: channel 2921 / 8
    EXPECT_GT(partner, 10 * partnerErr) << "the partner line stands out of the gated projection";
    EXPECT_GT(partner, 200);
    EXPECT_LT(std::abs(lone), 3 * loneErr + 1e-9)
        << "the lone line is not in coincidence: " << lone << " ± " << loneErr;
    // Without the gate the lone line is plainly there in detector 1.
    EXPECT_GT(t->Display.Data(0)[2921] + t->Display.Data(0)[2920] + t->Display.Data(0)[2922], 100);
}

TEST(Cascade, TheShippedBenchIsACascadeChainAndABadShareIsRefused) {
    std::string error;
    const std::optional<sim::Bench> bench = sim::LoadBenchFile(ORV_SIM_EXAMPLES "/cascade.bench", &error);
    ASSERT_TRUE(bench) << error;
    ASSERT_EQ(bench->devices.size(), 2u);
    const sim::DeviceSpec& head = bench->devices[0];
    EXPECT_EQ(head.source, sim::Source::Cascade);
    EXPECT_EQ(head.behind, "USB_ADC_0002");
    EXPECT_DOUBLE_EQ(head.cascadeShare, 0.6);
    EXPECT_DOUBLE_EQ(head.efficiency, 0.35);
    ASSERT_EQ(head.peaks.size(), 3u);
    ASSERT_TRUE(sim::ParseBench("[module]\nserial = A\nid = 1\nsource = cascade\ncascade_share = 1.5\n", ".", &error) ==
                std::nullopt);
    EXPECT_NE(error.find("line 5"), std::string::npos) << error;
}

}  // namespace
}  // namespace orv::test
