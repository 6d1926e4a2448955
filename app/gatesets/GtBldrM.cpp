// The GateSet builder (table, linking to the event groups, the spectrum selection list), per-event
// evaluation, the editor's menu states and its help.
#include "gatesets/GtBldrM.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>

#include "config/HelpM.h"
#include "core/BusyScope.h"
#include "core/ShownText.h"
#include "core/StringM.h"
#include "display/DisplayM.h"
#include "modules/OrvModCfgM.h"

namespace orv {

namespace {
constexpr const char* kSpectrumList = "OrvGphCmBx";
constexpr const char* kNoSpectra = "No Spectra To Graph";
}  // namespace

SpectrumCounts& GtBldrM::Spectra::Counts() { return d_; }
const std::vector<std::string>& GtBldrM::Spectra::Names() const { return d_.SpcNames; }
int GtBldrM::Spectra::FindOrAdd(const std::string& name) { return d_.FindOrAddSpectrum(name); }

GtBldrM::GtBldrM(const GtBldrMDeps& deps) : GsBuilder(&deps.Display), core_(deps), spectra_(deps.Display) {}

GsTables GtBldrM::Tables() { return GsTables{spectra_, core_.Acquire, core_.ModCfg.LastModule}; }

void GtBldrM::GtBldrMsbrCountInto(SpectrumCounts* counts) { Evaluation().CountInto(counts ? counts : &core_.Display); }

void GtBldrM::GtBldrMsbrPublishCounters() { shown_ = Evaluation(); }

std::int16_t GtBldrM::GtBldrMfntParseLine(const std::string& line) { return ParseLine(line, Tables()); }

std::int16_t GtBldrM::GtBldrMfntBuild() {
    const std::string text = core_.svc.controls.Text(kGtStTxtBox);
    if (Build(text, Tables()) == 0) {
        core_.svc.dialogs.MessageBox("GateSet Error", ErrorText, MsgButtons::Ok, MsgIcon::None);
        return 0;
    }
    GtBldrMsbrFillSpectrumList();
    return -1;
}

void GtBldrM::GtBldrMsbrLink() { Link(Tables()); }

void GtBldrM::GtBldrMsbrFillSpectrumList() {
    IControls& c = core_.svc.controls;
    DisplayM& d = core_.Display;
    std::optional<BusyScope> busy(std::in_place, d.State.UiBusy);
    const int selected = c.ListIndex(kSpectrumList);
    const std::string remembered = selected >= 0 ? c.ListText(kSpectrumList, selected) : std::string();
    c.SetListIndex(kSpectrumList, -1);

    // The scan lists the module spectra first, each once; a module outside any chain has no entry,
    // so the leading run of distinct module indices is what stays.
    const int lastModule = core_.ModCfg.LastModule;
    std::vector<bool> seen(static_cast<std::size_t>(std::max(lastModule + 1, 0)), false);
    int keep = 0;
    const int count = c.ListCount(kSpectrumList);
    while (keep < count) {
        const int data = c.ListData(kSpectrumList, keep);
        if (data < 0 || data > lastModule || seen[static_cast<std::size_t>(data)]) break;
        seen[static_cast<std::size_t>(data)] = true;
        ++keep;
    }
    for (int i = c.ListCount(kSpectrumList) - 1; i >= keep; --i) c.ListRemove(kSpectrumList, i);

    // Each spectrum once, where its first GateSet puts it: a spectrum that several GateSets fill
    // (or a module spectrum a GateSet also fills) is one spectrum, as the link's SPECTRA lists it.
    std::vector<bool> listed(d.SpcNames.size(), false);
    for (int i = 0; i < keep; ++i) {
        const int data = c.ListData(kSpectrumList, i);
        if (data >= 0 && static_cast<std::size_t>(data) < listed.size()) listed[static_cast<std::size_t>(data)] = true;
    }
    for (const int s : LinkedTargets(core_.Acquire, d.SpcNames.size())) {
        if (listed[static_cast<std::size_t>(s)]) continue;
        listed[static_cast<std::size_t>(s)] = true;
        c.ListAdd(kSpectrumList, d.SpcNames[static_cast<std::size_t>(s)], s);
    }

    busy.reset();
    const int n = c.ListCount(kSpectrumList);
    for (int i = 0; i < n; ++i) {
        if (c.ListText(kSpectrumList, i) == remembered) {
            c.SetListIndex(kSpectrumList, i);
            return;
        }
    }
    if (n > 0) {
        c.SetListIndex(kSpectrumList, 0);
        return;
    }
    c.ListAdd(kSpectrumList, kNoSpectra, -1);
    c.SetListIndex(kSpectrumList, 0);
}

void GtBldrM::GtBldrMsbrEvaluate(std::int16_t head, const std::int16_t* values) { Evaluation().Evaluate(head, values); }

void GtBldrM::GtBldrMsbrEvaluateBatch(std::int16_t head, const std::int16_t* values, int stride, int count) noexcept {
    Evaluation().EvaluateBatch(head, values, stride, count);
}

bool GtBldrM::GtBldrMfntFillsMatrices(int group) const noexcept {
    const EventGroupTable& a = core_.Acquire;
    return group >= 0 && group <= a.LastEventGroup && static_cast<std::size_t>(group) < a.EventGroups.size() &&
           a.EventGroups[static_cast<std::size_t>(group)].MatrixList != -1;
}

void GtBldrM::GtBldrMsbrFillMatrices(int group, const std::int16_t* values, int stride, int count) noexcept {
    if (!GtBldrMfntFillsMatrices(group)) return;
    Evaluation().FillMatrices(core_.Acquire.EventGroups[static_cast<std::size_t>(group)].MatrixList, values, stride,
                              count);
}

std::vector<GsCounter> GtBldrM::GtBldrMfntCounters() const {
    const DisplayM& d = core_.Display;
    // While the engine counts on its thread the window reads the counters as the engine's lock
    // last handed them over; otherwise they are its own.
    const bool handedOver = Evaluation().Counts() != static_cast<const SpectrumCounts*>(&core_.Display);
    const GsEvaluation& source = handedOver ? shown_ : Evaluation();
    return CountersOf(d.SpcNames, source, d.SpectraZeroed != source.ZeroSeen());
}

std::string GtBldrM::GtBldrMfntCounterText() const {
    std::string out;
    for (const GsCounter& c : GtBldrMfntCounters()) {
        if (!c.Linked) continue;
        if (!out.empty()) out += ',';
        out += std::to_string(c.Number) + ':' + std::to_string(c.Tested) + ':' + std::to_string(c.Accepted);
    }
    return out;
}

void GtBldrM::GtBldrMsbrAddCounters(const GtBldrM& other) { Evaluation().AddCounters(other.Evaluation()); }

void GtBldrM::GtBldrMsbrSetMenus(int state) {
    IControls& c = core_.svc.controls;
    c.SetEnabled(kMenuGtBldrOpen, state == -1);
    c.SetEnabled(kMenuGtBldrTest, state == -1);
}

void GtBldrM::ShowHelp() {
    try {
        const std::string& start = core_.Help.HelpStartUrl;
        const std::size_t slash = start.rfind('/');
        const std::string base = slash == std::string::npos ? std::string() : start.substr(0, slash + 1);
        core_.svc.help.Navigate(base + "AmnuCfg.htm#Gate");
        core_.svc.controls.SetVisible("HelpF", true);
        core_.svc.controls.Raise("HelpF");
    } catch (...) {
        // Help is a convenience: a failure to show it must not disturb the editor.
    }
}

void GtBldrM::MenuOpenGateSetFile() {
    GtBldrMsbrOpenGtSt();
    if (openCancelled_) return;
    GtBldrMfntBuild();
}

}  // namespace orv
