// The module byte stream through the event decoder (AcquireM::AcquireMsbrProcessData), checked
// against a decoder written here straight from the framing rule.
//
// Two event groups: an MP group of n words (modules 0..n-1, IDs 1..n of chain 1) and a single
// module (module 8, chain 2). The input chooses n, the single module's ID, each word's data
// selection (any divisor 1..4 and start, so channels past the end occur), an optional GateSet on
// the MP group, where the rings start (so positions wrap), and then how the stream is cut: chunks
// of 0..127 bytes for one group or the other, each followed by a decode. After every decode:
// every ring byte consumed, the byte counters grown by what was put in, the carried partial event
// and the bad-run counters as the reference has them, no error on the status line. At the end
// every channel of every spectrum equals the reference.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/Fakes.h"
#include "support/ReferenceDecoder.h"

namespace {

using orv::kChannels;
using orv::kRingSize;

constexpr int kModules = 9;  // 8 for the MP group at most, one single module
constexpr int kSingle = 8;
constexpr int kGateSpectrum = 9;

[[noreturn]] void Fail(const char* what, double got, double want) {
    std::fprintf(stderr, "decoder invariant broken: %s: program %.17g, reference %.17g\n", what, got, want);
    std::abort();
}

void Expect(bool ok, const char* what, double got = 0, double want = 0) {
    if (!ok) Fail(what, got, want);
}

struct Input {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t Byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    int Word() { return Byte() | (Byte() << 8); }
};

struct Plan {
    int start = 0;
    int divisor = 1;
};

// A group as the reference sees it: the tests' reference decoder for its framing, and the
// spectra its words fill.
struct RefGroup {
    orv::test::ReferenceDecoder decoder;
    std::vector<int> spectra;
};

struct Reference {
    std::vector<std::vector<double>> data =
        std::vector<std::vector<double>>(kModules + 1, std::vector<double>(kChannels, 0.0));
    std::array<Plan, kModules + 1> plans{};
    bool gate = false;
    int gateFill = 1, gateLow = 1, gateHigh = kChannels;
    double gateFactor = 1;
    double gateAccepted = 0;

    void Feed(RefGroup& g, std::uint8_t byte, bool gated) {
        g.decoder.Feed(&byte, 1, [&](const std::array<int, 8>& values) {
            for (std::size_t k = 0; k < g.spectra.size(); ++k) {
                const Plan& pl = plans[static_cast<std::size_t>(g.spectra[k])];
                const int channel = values[k] / pl.divisor + pl.start;
                if (channel < kChannels)
                    data[static_cast<std::size_t>(g.spectra[k])][static_cast<std::size_t>(channel)] += 1;
            }
            // Bounds on parameter 1 only; the others keep the defaults that accept every value.
            if (gated && gate && values[0] >= gateLow - 1 && values[0] <= gateHigh - 1) {
                gateAccepted += 1;
                const int v = values[static_cast<std::size_t>(gateFill - 1)];
                if (v < kChannels) data[kGateSpectrum][static_cast<std::size_t>(v)] += gateFactor;
            }
        });
    }
};

orv::test::TestProgram& Program() {
    static orv::test::TestProgram* program = [] {
        auto* p = new orv::test::TestProgram();
        orv::OrvCore& core = **p;
        core.ModCfg.Modules.assign(kModules, orv::ModuleRecord{});
        core.ModCfg.ModuleRing.assign(std::size_t(kModules) * kRingSize, 0);
        core.ModCfg.RingWrite.assign(kModules, 0);
        core.ModCfg.RingRead.assign(kModules, 0);
        core.ModCfg.LastModule = kModules - 1;
        orv::DisplayM& d = core.Display;
        const std::size_t rows = kModules + 1;
        d.SpcDefs.assign(rows, orv::SpectrumDef{});
        d.SpcNames.assign(rows, std::string());
        d.SpcData.assign(rows * kChannels, 0.0);
        d.SpcRollData.assign(rows * kChannels, 0.0);
        d.SpcScaledData.assign(rows * kChannels, 0.0);
        d.SpcPlotParams.assign(rows * orv::kPlotParams, 0.0);
        d.SpcEventTotal.assign(rows, 0.0);
        d.SpcEventPrev.assign(rows, 0.0);
        d.LastSpectrum = static_cast<std::int16_t>(rows - 1);
        return p;
    }();
    return *program;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orv::OrvCore& core = *Program();
    orv::OrvModCfgM& mc = core.ModCfg;
    orv::DisplayM& d = core.Display;
    orv::AcquireM& acq = core.Acquire;
    Input in{data, size};

    const std::uint8_t shape = in.Byte();
    const int n = shape % 8 + 1;
    const int singleId = (shape >> 3) % 8 + 1;
    Reference ref;
    ref.gate = (shape & 0x40) != 0;
    ref.gateFactor = (shape & 0x80) ? -1 : 1;

    // Module table and spectra.
    for (int m = 0; m < kModules; ++m) {
        orv::ModuleRecord& r = mc.Modules[static_cast<std::size_t>(m)];
        r = orv::ModuleRecord{};
        r.SerialNumber = "USB_ADC_000" + std::to_string(m);
        r.Description = "DLP-USB245M";
        r.Chain = static_cast<std::int16_t>(m == kSingle ? 2 : 1);
        r.DevID = static_cast<std::int16_t>(m == kSingle ? singleId : m + 1);
        r.MP = static_cast<std::int16_t>(m < n ? 1 : 0);
        r.Enabled = static_cast<std::int16_t>(m < n || m == kSingle ? 1 : 0);
    }
    std::fill(d.SpcData.begin(), d.SpcData.end(), 0.0);
    std::fill(d.SpcEventTotal.begin(), d.SpcEventTotal.end(), 0.0);
    for (int s = 0; s <= kModules; ++s) {
        orv::SpectrumDef& def = d.SpcDefs[static_cast<std::size_t>(s)];
        def = orv::SpectrumDef{};
        def.Defined = 1;
        def.Active = 1;
        if (s == kGateSpectrum) continue;  // the GateSet's target keeps "1/1"
        const std::uint8_t b = in.Byte();
        Plan& pl = ref.plans[static_cast<std::size_t>(s)];
        pl.divisor = b % 4 + 1;
        pl.start = (b & 0x80) ? in.Word() % kChannels : 0;
        def.SelDivisor = static_cast<std::int16_t>(pl.divisor);
        def.SelStart = static_cast<std::int16_t>(pl.start);
    }

    // Event groups as the builder makes them: the single module first (chain 2 comes later in
    // chain order, but the order of groups does not matter to the decoder), then the MP group.
    RefGroup single{orv::test::ReferenceDecoder({singleId}), {kSingle}};
    std::vector<int> mpIds, mpSpectra;
    for (int k = 0; k < n; ++k) {
        mpIds.push_back(k + 1);
        mpSpectra.push_back(k);
    }
    RefGroup mp{orv::test::ReferenceDecoder(mpIds), mpSpectra};
    acq.EventGroups.assign(2, orv::EventGroup{});
    acq.LastEventGroup = 1;
    orv::EventGroup& gs = acq.EventGroups[0];
    gs.GroupModule = kSingle;
    gs.GroupChain = 2;
    gs.WordCount = 1;
    gs.WordIDs[0] = static_cast<std::int16_t>(singleId);
    gs.WordSpectra[0] = kSingle;
    orv::EventGroup& gm = acq.EventGroups[1];
    gm.GroupModule = 0;
    gm.GroupChain = 1;
    gm.WordCount = static_cast<std::int16_t>(n);
    for (int k = 0; k < n; ++k) {
        gm.WordIDs[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(k + 1);
        gm.WordSpectra[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(k);
    }

    // The optional GateSet: parameter 1 within [low, high], parameter `fill` histogrammed.
    orv::GtBldrM& gt = core.GtBldr;
    gt.GateSets.assign(1, orv::GateSet{});
    gt.GsRoiNames.assign(1, std::array<std::string, 8>{});
    gt.LastGateSet = ref.gate ? 0 : -1;
    if (ref.gate) {
        ref.gateFill = in.Byte() % n + 1;
        ref.gateLow = in.Word() % kChannels + 1;
        ref.gateHigh = in.Word() % kChannels + 1;
        if (ref.gateHigh < ref.gateLow) std::swap(ref.gateLow, ref.gateHigh);
        orv::GateSet& g = gt.GateSets[0];
        g.GsActive = 1;
        g.GsGroup = 1;
        g.GsSpectrum = kGateSpectrum;
        g.GsNext = -1;
        g.GsChain = 1;
        g.GsParams = static_cast<std::int16_t>(n);
        g.GsFill = static_cast<std::int16_t>(ref.gateFill);
        g.GsNegative = ref.gateFactor < 0 ? 1 : 0;
        for (int k = 0; k < 8; ++k) {
            g.GsLow[static_cast<std::size_t>(k)] = 1;
            g.GsHigh[static_cast<std::size_t>(k)] = kChannels;
            g.GsRoiSpectrum[static_cast<std::size_t>(k)] = -1;
        }
        g.GsLow[0] = static_cast<std::int16_t>(ref.gateLow);
        g.GsHigh[0] = static_cast<std::int16_t>(ref.gateHigh);
    }
    // Linking puts the GateSet into the MP group's list (and lays the list out for evaluation).
    gt.GtBldrMsbrLink();
    Expect(gm.GateListHead == (ref.gate ? 0 : -1), "the MP group's GateSet list after linking", gm.GateListHead,
           ref.gate ? 0 : -1);
    Expect(gs.GateListHead == -1, "the single group's GateSet list after linking", gs.GateListHead, -1);

    // Rings start anywhere near their end, so that reading wraps.
    const std::uint32_t startPos[2] = {kRingSize - 1 - static_cast<std::uint32_t>(in.Word() % 2048),
                                       kRingSize - 1 - static_cast<std::uint32_t>(in.Word() % 2048)};
    const int ringModule[2] = {0, kSingle};
    RefGroup* refGroup[2] = {&mp, &single};
    const orv::EventGroup* group[2] = {&gm, &gs};
    for (int t = 0; t < 2; ++t) {
        mc.RingRead[static_cast<std::size_t>(ringModule[t])] = startPos[t];
        mc.RingWrite[static_cast<std::size_t>(ringModule[t])] = startPos[t];
    }
    double fed[2] = {0, 0};
    core.svc.controls.SetText("Status", "");

    while (in.n > 0) {
        const std::uint8_t ctrl = in.Byte();
        const int t = ctrl & 1;
        std::size_t len = ctrl >> 1;
        if (len > in.n) len = in.n;
        const auto m = static_cast<std::size_t>(ringModule[t]);
        std::uint32_t& w = mc.RingWrite[m];
        for (std::size_t i = 0; i < len; ++i) {
            const std::uint8_t b = in.Byte();
            mc.Ring(ringModule[t])[w] = b;
            w = (w + 1) % kRingSize;
            ref.Feed(*refGroup[t], b, t == 0);
        }
        fed[t] += static_cast<double>(len);
        acq.AcquireMsbrProcessData();

        Expect(core.svc.controls.Text("Status").empty(), "an error was reported on the status line");
        for (int u = 0; u < 2; ++u) {
            const auto mu = static_cast<std::size_t>(ringModule[u]);
            Expect(mc.RingRead[mu] == mc.RingWrite[mu], "ring read position after the decode", mc.RingRead[mu],
                   mc.RingWrite[mu]);
            Expect(d.SpcEventTotal[mu] == fed[u], "bytes counted for the group's module", d.SpcEventTotal[mu], fed[u]);
            const orv::EventGroup& g = *group[u];
            const RefGroup& r = *refGroup[u];
            Expect(static_cast<std::size_t>(g.PartialCount) == r.decoder.Window().size(),
                   "bytes carried to the next decode", g.PartialCount, static_cast<double>(r.decoder.Window().size()));
            Expect(r.decoder.Window().empty() ||
                       std::memcmp(g.PartialEvent.data(), r.decoder.Window().data(), r.decoder.Window().size()) == 0,
                   "carried bytes");
            Expect(g.BadRun == double(r.decoder.BadRun()), "BadRun", g.BadRun, double(r.decoder.BadRun()));
            Expect(g.ErrorEpisodes == double(r.decoder.Episodes()), "ErrorEpisodes", g.ErrorEpisodes,
                   double(r.decoder.Episodes()));
        }
    }

    for (int s = 0; s <= kModules; ++s) {
        const double* got = d.Data(s);
        const auto& want = ref.data[static_cast<std::size_t>(s)];
        for (int c = 0; c < kChannels; ++c)
            Expect(got[c] == want[static_cast<std::size_t>(c)], "a channel's count", got[c],
                   want[static_cast<std::size_t>(c)]);
    }
    Expect(d.SpcEventTotal[kGateSpectrum] == ref.gateAccepted, "events the GateSet accepted",
           d.SpcEventTotal[kGateSpectrum], ref.gateAccepted);
    return 0;
}
