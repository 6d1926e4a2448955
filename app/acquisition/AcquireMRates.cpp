// Count rates, acquisition times and the module status columns, about once a second and once
// more after a stop.
#include <cmath>
#include <string>

#include "acquisition/AcquireM.h"
#include "core/StringM.h"
#include "modules/OrvModCfgM.h"

namespace orv {

namespace {
constexpr double kTickRange = 4294967296.0;  // the tick counter wraps at 2^32 ms
constexpr int kSelections = 7;
constexpr const char* kRingFullMark = "Ring Full ";
}  // namespace

void AcquireM::RateSource(int m, int& d, int& c) const {
    const OrvModCfgM& mc = core_.ModCfg;
    d = m;
    c = 1;
    const ModuleRecord& rec = mc.Modules[static_cast<std::size_t>(m)];
    if (rec.MP != 1) return;
    // An MP chain's events all arrive in the ring of its lowest-ID enabled MP module, one word
    // per enabled MP module.
    int count = 0;
    int first = -1;
    for (int id = 1; id <= 8; ++id) {
        const int k = mc.OrvModCfgMfntFindModule(rec.Chain, id);
        if (k < 0 || static_cast<std::size_t>(k) >= mc.Modules.size()) continue;
        const ModuleRecord& other = mc.Modules[static_cast<std::size_t>(k)];
        if (other.Enabled != 1 || other.MP != 1) continue;
        ++count;
        if (first == -1) first = k;
    }
    if (count > 0) {
        d = first;
        c = count;
    }
}

double AcquireM::ModuleRate(int m) const {
    const SpectrumTable& dm = core_.Display;
    int d = m;
    int c = 1;
    RateSource(m, d, c);
    const auto i = static_cast<std::size_t>(d);
    const double bytes =
        i < dm.SpcEventTotal.size() && i < dm.SpcEventPrev.size() ? dm.SpcEventTotal[i] - dm.SpcEventPrev[i] : 0.0;
    return bytes / (2.0 * c * RateInterval);
}

void AcquireM::AcquireMsbrAddRunTime() {
    SpectrumTable& dm = core_.Display;
    const double now = TickNow();
    // Whole milliseconds of the monotonic tick counter, across its wrap at 2^32.
    double elapsed = std::fmod(now - LastTimeTick, kTickRange);
    if (elapsed < 0) elapsed += kTickRange;
    LastTimeTick = now;
    const double seconds = elapsed / 1000.0;
    for (int s = 0; s <= dm.LastSpectrum && static_cast<std::size_t>(s) < dm.SpcDefs.size(); ++s) {
        SpectrumDef& def = dm.SpcDefs[static_cast<std::size_t>(s)];
        if (def.Active == 1 && def.DataSel >= 0 && def.DataSel < kSelections)
            def.SelTime[static_cast<std::size_t>(def.DataSel)] += seconds;
    }
}

double AcquireM::AcquireMfntRunSeconds() const {
    double elapsed = std::fmod(TickNow() - RunStartTick, kTickRange);
    if (elapsed < 0) elapsed += kTickRange;
    return elapsed / 1000.0;
}

void AcquireM::AcquireMsbrUpdateRates() {
    if (LastEventGroup == -1) return;
    SpectrumTable& dm = core_.Display;
    const OrvModCfgM& mc = core_.ModCfg;
    IControls& controls = core_.svc.controls;

    if (core_.Orv.Running == -1) {
        RateNowTick = TickNow();
        double elapsed = std::fmod(RateNowTick - LastRateTick, kTickRange);
        if (elapsed < 0) elapsed += kTickRange;
        RateInterval = elapsed / 1000.0;
        AcquireMsbrAddRunTime();
    }
    LastRateTick = RateNowTick;
    if (RateInterval == 0) return;

    const int s = dm.CurSpectrum;
    if (s >= 0 && s <= dm.LastSpectrum && static_cast<std::size_t>(s) < dm.SpcDefs.size()) {
        const auto si = static_cast<std::size_t>(s);
        bool computed = false;
        double rate = 0;
        if (s <= mc.LastModule && si < mc.Modules.size()) {
            if (mc.Modules[si].Enabled == 1) {
                rate = ModuleRate(s);
                computed = true;
            }
        } else if (dm.SpcDefs[si].Active == 1 && si < dm.SpcEventTotal.size() && si < dm.SpcEventPrev.size()) {
            rate = (dm.SpcEventTotal[si] - dm.SpcEventPrev[si]) / RateInterval;
            computed = true;
        }
        if (computed) {
            const int shown = dm.State.DataSel;
            const double time =
                shown >= 0 && shown < kSelections ? dm.SpcDefs[si].SelTime[static_cast<std::size_t>(shown)] : 0.0;
            controls.SetText("TbxCntRate", FormatNumber(rate, "###,###,##0"));
            controls.SetText("TbxTime", FormatNumber(time, "#,###,##0.0"));
        } else {
            controls.SetText("TbxCntRate", "0");
            controls.SetText("TbxTime", "0.0");
        }
    }

    for (int id = 1; id <= 8; ++id) {
        const std::string row = std::to_string(id - 1);
        const int m = mc.OrvModCfgMfntFindModule(mc.ShownChain, id);
        std::string cps = "0 ";
        std::string errors = "0 ";
        if (m >= 0 && static_cast<std::size_t>(m) < mc.Modules.size() &&
            mc.Modules[static_cast<std::size_t>(m)].Enabled == 1) {
            int d = m;
            int c = 1;
            RateSource(m, d, c);
            cps = FormatNumber(ModuleRate(m), "###,###,##0") + " ";
            // Only the module whose ring the group reads carries the group's error count; the MP
            // modules behind it show the chain's rate and no errors of their own.
            if (d == m) {
                for (int g = 0; g <= LastEventGroup && static_cast<std::size_t>(g) < EventGroups.size(); ++g) {
                    if (EventGroups[static_cast<std::size_t>(g)].GroupModule == m) {
                        errors =
                            FormatNumber(EventGroups[static_cast<std::size_t>(g)].ErrorEpisodes, "###,###,##0") + " ";
                        break;
                    }
                }
            }
            // A ring that ever had less room than its driver held is told until the next start: the
            // program lost nothing, but the module came close to losing events on the board.
            if (d == m && static_cast<std::size_t>(m) < RingWasFull.size() &&
                RingWasFull[static_cast<std::size_t>(m)] == -1)
                errors += kRingFullMark;
        }
        controls.SetText("OrvCPSlbl_" + row, cps);
        controls.SetText("OrvErrlbl_" + row, errors);
    }

    for (int i = 0; i <= dm.LastSpectrum; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        if (ii < dm.SpcEventPrev.size() && ii < dm.SpcEventTotal.size()) dm.SpcEventPrev[ii] = dm.SpcEventTotal[ii];
    }
}

}  // namespace orv
