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

void AcquireM::AddRunTimeTo(SpectrumCounts& dm) { AddRunTimeTo(dm, TickNow()); }

void AcquireM::AddRunTimeTo(SpectrumCounts& dm, double now) {
    // Whole milliseconds of the monotonic tick counter, across its wrap at 2^32.
    double elapsed = std::fmod(now - LastTimeTick, kTickRange);
    if (elapsed < 0) elapsed += kTickRange;
    LastTimeTick = now;
    const double seconds = elapsed / 1000.0;
    for (int s = 0; s <= dm.LastSpectrum && static_cast<std::size_t>(s) < dm.SpcDefs.size(); ++s) {
        SpectrumDef& def = dm.SpcDefs[static_cast<std::size_t>(s)];
        if (def.Active == 1 && def.DataSel >= 0 && def.DataSel < kSelections) {
            const auto sel = static_cast<std::size_t>(def.DataSel);
            // Counting into an empty selection began when the time now added began.
            if (def.SelTime[sel] == 0 && seconds > 0) def.SelStartUtc[sel] = core_.svc.clock.UtcSeconds() - seconds;
            def.SelTime[sel] += seconds;
        }
    }
}

double AcquireM::AcquireMfntRunSeconds() const { return RunSecondsAt(TickNow()); }

double AcquireM::RunSecondsAt(double tick) const {
    double elapsed = std::fmod(tick - RunStartTick, kTickRange);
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
                        errors = FormatNumber(GroupEpisodes(g), "###,###,##0") + " ";
                        break;
                    }
                }
            }
            // A ring that ever had less room than its driver held is told until the next start: the
            // program lost nothing, but the module came close to losing events on the board.
            if (d == m && RingFull(m)) errors += kRingFullMark;
        }
        controls.SetText("OrvCPSlbl_" + row, cps);
        controls.SetText("OrvErrlbl_" + row, errors);
    }

    // Every module's rate, also of the chains the window does not show, for the link.
    ModuleRates.assign(mc.Modules.size(), 0.0);
    for (int m = 0; m <= mc.LastModule && static_cast<std::size_t>(m) < mc.Modules.size(); ++m)
        if (mc.Modules[static_cast<std::size_t>(m)].Enabled == 1)
            ModuleRates[static_cast<std::size_t>(m)] = ModuleRate(m);

    for (int i = 0; i <= dm.LastSpectrum; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        if (ii < dm.SpcEventPrev.size() && ii < dm.SpcEventTotal.size()) dm.SpcEventPrev[ii] = dm.SpcEventTotal[ii];
    }
}

// The window reads the engine's figures as the last hand-over left them while the engine's thread
// owns the groups and rings; the group table's layout (modules, words) is fixed during a run.
double AcquireM::GroupEpisodes(int g) const {
    const auto i = static_cast<std::size_t>(g);
    if (counts_ != static_cast<const SpectrumCounts*>(&core_.Display) || inEdit_)
        return i < shownEpisodes_.size() ? shownEpisodes_[i] : 0.0;
    return i < EventGroups.size() ? EventGroups[i].ErrorEpisodes : 0.0;
}

bool AcquireM::RingFull(int m) const {
    const auto i = static_cast<std::size_t>(m);
    const bool handedOver = counts_ != static_cast<const SpectrumCounts*>(&core_.Display) || inEdit_;
    const std::vector<std::int16_t>& flags = handedOver ? shownRingFull_ : RingWasFull;
    return i < flags.size() && flags[i] == -1;
}

AcquireM::ModuleFigures AcquireM::AcquireMfntModuleFigures(int m) const {
    ModuleFigures f;
    const OrvModCfgM& mc = core_.ModCfg;
    if (m < 0 || m > mc.LastModule || static_cast<std::size_t>(m) >= mc.Modules.size()) return f;
    const auto mi = static_cast<std::size_t>(m);
    if (mi < ModuleRates.size()) f.EventsPerSecond = ModuleRates[mi];
    if (mc.Modules[mi].Enabled != 1) return f;
    int d = m;
    int c = 1;
    RateSource(m, d, c);
    const SpectrumTable& dm = core_.Display;
    const auto di = static_cast<std::size_t>(d);
    // The bytes its ring's decoder took, two per word and c words per event.
    if (di < dm.SpcEventTotal.size()) f.Events = dm.SpcEventTotal[di] / (2.0 * c);
    // As in the window: the errors and the ring belong to the module whose ring the group reads.
    if (d != m) return f;
    for (int g = 0; g <= LastEventGroup && static_cast<std::size_t>(g) < EventGroups.size(); ++g) {
        if (EventGroups[static_cast<std::size_t>(g)].GroupModule == m) {
            f.ErrorEpisodes = GroupEpisodes(g);
            break;
        }
    }
    f.RingFull = RingFull(m);
    return f;
}

}  // namespace orv
