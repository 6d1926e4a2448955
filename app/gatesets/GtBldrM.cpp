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

int FindSpectrum(const DisplayM& d, const std::string& name) {
    const int last = std::min<int>(d.LastSpectrum, static_cast<int>(d.SpcNames.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        if (EqualsIgnoreCase(d.SpcNames[static_cast<std::size_t>(i)], name)) return i;
    }
    return -1;
}
}  // namespace

GtBldrM::GtBldrM(const GtBldrMDeps& deps) : evaluation_(&deps.Display), core_(deps) {}

void GtBldrM::GtBldrMsbrCountInto(SpectrumCounts* counts) { evaluation_.CountInto(counts ? counts : &core_.Display); }

void GtBldrM::GtBldrMsbrPublishCounters() { shown_ = evaluation_; }

void GtBldrM::CollectTextTargets(const std::vector<std::string_view>& lines) {
    textTargets_.clear();
    if (core_.Acquire.LastEventGroup == -1) return;
    // A trial run on a copy of the parser state: the targets the text's own lines will create.
    GsParserState probe = GsCurrent;
    for (const std::string_view line : lines) {
        const GsParsedLine parsed = GtBldrMfntParseItems(line, probe);
        if (parsed.Create) textTargets_.insert(UpperCase(parsed.SpectrumName));
    }
}

bool GtBldrM::RoiNamesKnown(const GsParsedLine& parsed) const {
    // A region gate on a name that no spectrum has would pass every event, so the gated spectrum
    // would silently hold everything: such a name (a digit left out of a serial number) is an
    // error of the line. The name may be a spectrum that exists or one that a line of the text
    // being built creates, before or after this one.
    for (const std::string& name : parsed.RoiNames) {
        if (name.empty() || EqualsIgnoreCase(name, parsed.SpectrumName)) continue;
        if (FindSpectrum(core_.Display, name) >= 0) continue;
        if (textTargets_.count(UpperCase(name)) != 0) continue;
        return false;
    }
    return true;
}

std::int16_t GtBldrM::GtBldrMfntParseLine(const std::string& line) {
    LastRejectReason.clear();
    if (core_.Acquire.LastEventGroup == -1) return -1;
    LineProblem.clear();
    const GsParsedLine parsed = GtBldrMfntParseItems(line, GsCurrent);
    if (parsed.Verdict == 0) {
        LineProblem = parsed.Reason;
        return 0;
    }
    if (line.size() > kGsMaxLineChars) {
        LastRejectReason = "A GateSet line holds at most " + IntText(static_cast<long long>(kGsMaxLineChars)) +
                           " characters; this one holds " + IntText(static_cast<long long>(line.size())) + ".";
        return 0;
    }
    if (!parsed.Create) return -1;
    if (!RoiNamesKnown(parsed)) {
        LineProblem = "a B region names a spectrum that no module has and no line of the text fills";
        return 0;
    }
    if (parsed.Matrix) return AddMatrix(parsed);
    // Indices are 16-bit: a table or spectrum list that would outgrow them refuses the line.
    constexpr const char* kFull = "the GateSet table or the spectrum list is full";
    if (LastGateSet == std::numeric_limits<std::int16_t>::max()) {
        LineProblem = kFull;
        return 0;
    }
    if (LastGateSet + 1 >= kGsMaxGateSets) {
        LastRejectReason =
            "A GateSet text defines at most " + IntText(kGsMaxGateSets) + " GateSets; this line would define one more.";
        return 0;
    }
    if (parsed.SpectrumName.size() > kGsMaxNameChars) {
        LastRejectReason = "A target spectrum's name holds at most " +
                           IntText(static_cast<long long>(kGsMaxNameChars)) + " characters.";
        return 0;
    }
    DisplayM& d = core_.Display;
    if (FindSpectrum(d, parsed.SpectrumName) < 0) {
        if (d.LastSpectrum == std::numeric_limits<std::int16_t>::max()) {
            LineProblem = kFull;
            return 0;
        }
        if (d.LastSpectrum - core_.ModCfg.LastModule >= kGsMaxTargetSpectra) {
            LastRejectReason = "The GateSets may add at most " + IntText(kGsMaxTargetSpectra) +
                               " spectra beside the module spectra; this line would add one more. Let GateSets "
                               "share target spectra, or remove some.";
            return 0;
        }
    }
    const int target = d.FindOrAddSpectrum(parsed.SpectrumName);
    if (target < 0 || target > d.LastSpectrum || static_cast<std::size_t>(target) >= d.SpcDefs.size()) return 0;

    LastGateSet = static_cast<std::int16_t>(LastGateSet + 1);
    const auto count = static_cast<std::size_t>(LastGateSet) + 1;
    GateSets.resize(count);
    GsRoiNames.resize(count);
    GateSet& g = GateSets.back();
    g = GateSet{};
    g.GsActive = 1;
    g.GsNext = -1;
    g.GsChain = GsCurrent.Chain;
    g.GsParams = GsCurrent.Params;
    g.GsFill = parsed.Fill;
    g.GsNegative = parsed.Negative;
    g.GsLow = parsed.Low;
    g.GsHigh = parsed.High;
    g.GsRoiSpectrum.fill(-1);
    g.GsSpectrum = static_cast<std::int16_t>(target);
    GsRoiNames.back() = parsed.RoiNames;
    d.SpcDefs[static_cast<std::size_t>(target)].Defined = 1;
    return -1;
}

std::int16_t GtBldrM::GtBldrMfntBuild() {
    LastGateSet = -1;
    ErrorLine = 0;
    MatrixSets.clear();
    // The old lists name records that the new ones overwrite; until linking runs again, no group
    // evaluates anything.
    for (EventGroup& group : core_.Acquire.EventGroups) {
        group.GateListHead = -1;
        group.GateListTail = -1;
        group.MatrixList = -1;
    }
    ClearEvaluationLists();
    const std::string text = core_.svc.controls.Text(kGtStTxtBox);
    const std::vector<std::string_view> lines = GtBldrMfntSplitLines(text);
    CollectTextTargets(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line(lines[i]);
        if (GtBldrMfntParseLine(line) == 0) {
            textTargets_.clear();
            // The editor marks this line and says why (LineProblem, or the bound in LastRejectReason).
            ErrorLine = static_cast<int>(i) + 1;
            // A definition line can be of any length; the box shows its beginning.
            core_.svc.dialogs.MessageBox("GateSet Error",
                                         "GateSet Error in Definition Line " + IntText(static_cast<long long>(i) + 1) +
                                             " :" + "\r\n" + ClipLines(line) +
                                             (LastRejectReason.empty() ? "" : "\r\n" + LastRejectReason),
                                         MsgButtons::Ok, MsgIcon::None);
            return 0;
        }
    }
    textTargets_.clear();
    InstallMatrices();
    GtBldrMsbrLink();
    GtBldrMsbrFillSpectrumList();
    return -1;
}

void GtBldrM::GtBldrMsbrLink() {
    DisplayM& d = core_.Display;
    EventGroupTable& a = core_.Acquire;
    const int lastModule = core_.ModCfg.LastModule;
    // Evaluation indexes these arrays without checks, so only spectra present in all of them count.
    int lastSpectrum = std::min<int>(d.LastSpectrum, static_cast<int>(d.SpcDefs.size()) - 1);
    lastSpectrum = std::min<int>(lastSpectrum, static_cast<int>(d.SpcNames.size()) - 1);
    lastSpectrum = std::min<int>(lastSpectrum, static_cast<int>(d.SpcEventTotal.size()) - 1);
    lastSpectrum = std::min<int>(lastSpectrum, static_cast<int>(d.SpcData.size() / kChannels) - 1);
    const int lastGroup = std::min<int>(a.LastEventGroup, static_cast<int>(a.EventGroups.size()) - 1);
    const int last = std::min<int>(LastGateSet, static_cast<int>(GateSets.size()) - 1);
    auto spectrum = [&](int s) -> SpectrumDef& { return d.SpcDefs[static_cast<std::size_t>(s)]; };
    auto gate = [&](int k) -> GateSet& { return GateSets[static_cast<std::size_t>(k)]; };

    ClearEvaluationLists();
    for (int k = 0; k <= last; ++k) gate(k).GsActive = 0;
    for (int s = lastModule + 1; s <= lastSpectrum; ++s) spectrum(s).Active = 0;
    for (EventGroup& group : a.EventGroups) {
        group.GateListHead = -1;
        group.GateListTail = -1;
    }
    if (lastSpectrum <= lastModule || lastGroup < 0) {
        // Matrices fill from the groups whatever GateSets there are.
        LinkMatrices();
        return;
    }

    // Records written by hand rather than by the parser must not lead evaluation out of bounds.
    auto sound = [&](const GateSet& g) {
        return g.GsParams >= 1 && g.GsParams <= kGsMaxParams && g.GsFill >= 1 && g.GsFill <= g.GsParams &&
               g.GsSpectrum >= 0 && g.GsSpectrum <= lastSpectrum;
    };
    for (int j = 0; j <= lastGroup; ++j) {
        const EventGroup& group = a.EventGroups[static_cast<std::size_t>(j)];
        for (int k = 0; k <= last; ++k) {
            GateSet& g = gate(k);
            if (g.GsChain != group.GroupChain || g.GsParams != group.WordCount || !sound(g)) continue;
            g.GsActive = 1;
            g.GsGroup = static_cast<std::int16_t>(j);
            spectrum(g.GsSpectrum).Active = 1;
        }
    }

    // A GateSet gated on the region of a spectrum that receives no data is dropped, and with it
    // every GateSet gated on its target in turn. A target stays active while another linked
    // GateSet still feeds it (its counts go on and must reach the data files), and a module
    // spectrum always does.
    std::vector<int> feeders(static_cast<std::size_t>(lastSpectrum) + 1, 0);
    // A region named after no spectrum at all never opens: its GateSet is dropped like one gated
    // on a spectrum without data, instead of passing every event.
    std::vector<char> unresolved(static_cast<std::size_t>(last + 1), 0);
    for (int k = 0; k <= last; ++k) {
        GateSet& g = gate(k);
        if (g.GsActive != 1) continue;
        ++feeders[static_cast<std::size_t>(g.GsSpectrum)];
        const auto& names = GsRoiNames[static_cast<std::size_t>(k)];
        for (int p = 0; p < g.GsParams; ++p) {
            const std::string& name = names[static_cast<std::size_t>(p)];
            if (name.empty()) continue;
            const int r = FindSpectrum(d, name);
            if (r >= 0 && r <= lastSpectrum)
                g.GsRoiSpectrum[static_cast<std::size_t>(p)] = static_cast<std::int16_t>(r);
            else if (g.GsRoiSpectrum[static_cast<std::size_t>(p)] == -1) unresolved[static_cast<std::size_t>(k)] = 1;
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int j = 0; j <= last; ++j) {
            GateSet& g = gate(j);
            if (g.GsActive != 1) continue;
            for (int k = 0; k < g.GsParams; ++k) {
                const int r = g.GsRoiSpectrum[static_cast<std::size_t>(k)];
                if (r == -1 && !unresolved[static_cast<std::size_t>(j)]) continue;
                if (r >= 0 && r <= lastSpectrum && spectrum(r).Active != 0) continue;
                g.GsActive = 0;
                const int s = g.GsSpectrum;
                if (--feeders[static_cast<std::size_t>(s)] == 0 && s > lastModule) spectrum(s).Active = 0;
                changed = true;
                break;
            }
        }
    }

    for (int j = 0; j <= lastGroup; ++j) {
        EventGroup& group = a.EventGroups[static_cast<std::size_t>(j)];
        for (int k = 0; k <= last; ++k) {
            GateSet& g = gate(k);
            if (g.GsGroup != j || g.GsActive != 1) continue;
            g.GsNext = -1;
            if (group.GateListHead == -1) group.GateListHead = static_cast<std::int16_t>(k);
            if (group.GateListTail != -1) gate(group.GateListTail).GsNext = static_cast<std::int16_t>(k);
            group.GateListTail = static_cast<std::int16_t>(k);
        }
    }
    BuildEvaluationLists();
    LinkMatrices();
}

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
    const int lastGroup = core_.Acquire.LastEventGroup;
    const int last = std::min<int>(LastGateSet, static_cast<int>(GateSets.size()) - 1);
    for (int j = 0; j <= lastGroup; ++j) {
        for (int k = 0; k <= last; ++k) {
            const GateSet& g = GateSets[static_cast<std::size_t>(k)];
            if (g.GsGroup != j || g.GsActive != 1) continue;
            if (g.GsSpectrum < 0 || static_cast<std::size_t>(g.GsSpectrum) >= d.SpcNames.size()) continue;
            if (listed[static_cast<std::size_t>(g.GsSpectrum)]) continue;
            listed[static_cast<std::size_t>(g.GsSpectrum)] = true;
            c.ListAdd(kSpectrumList, d.SpcNames[static_cast<std::size_t>(g.GsSpectrum)], g.GsSpectrum);
        }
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

void GtBldrM::ClearEvaluationLists() {
    evaluation_.Clear(GateSets.size());
    evaluation_.MatrixFill().Clear();
    GtBldrMsbrPublishCounters();
}

void GtBldrM::BuildEvaluationLists() {
    ClearEvaluationLists();
    const EventGroupTable& a = core_.Acquire;
    const int lastGroup = std::min<int>(a.LastEventGroup, static_cast<int>(a.EventGroups.size()) - 1);
    const int last = std::min<int>(LastGateSet, static_cast<int>(GateSets.size()) - 1);
    std::vector<GsEvaluation::Gate> list;
    for (int j = 0; j <= lastGroup; ++j) {
        list.clear();
        int guard = 0;
        for (int g = a.EventGroups[static_cast<std::size_t>(j)].GateListHead; g >= 0 && g <= last && guard <= last;
             g = GateSets[static_cast<std::size_t>(g)].GsNext, ++guard) {
            const GateSet& gs = GateSets[static_cast<std::size_t>(g)];
            GsEvaluation::Gate e;
            e.gate = static_cast<std::int16_t>(g);
            e.params = gs.GsParams;
            e.fill = static_cast<std::int16_t>(gs.GsFill - 1);
            e.target = gs.GsSpectrum;
            e.negative = gs.GsNegative == 1;
            for (int k = 0; k < kGsMaxParams; ++k) {
                const auto i = static_cast<std::size_t>(k);
                const int low = gs.GsLow[i] - 1;
                const int high = gs.GsHigh[i] - 1;
                e.low[i] = low;
                // An empty range never passes: no unsigned difference reaches it.
                e.span[i] = high >= low ? static_cast<std::uint32_t>(high - low) : 0u;
                if (high < low) e.low[i] = std::numeric_limits<std::int32_t>::max();
                e.roi[i] = gs.GsRoiSpectrum[i];
                if (k < gs.GsParams && e.roi[i] != -1) e.hasRoi = true;
            }
            list.push_back(e);
        }
        evaluation_.AddList(list);
    }
}

void GtBldrM::GtBldrMsbrEvaluate(std::int16_t head, const std::int16_t* values) { evaluation_.Evaluate(head, values); }

void GtBldrM::GtBldrMsbrEvaluateBatch(std::int16_t head, const std::int16_t* values, int stride, int count) noexcept {
    evaluation_.EvaluateBatch(head, values, stride, count);
}

bool GtBldrM::GtBldrMfntFillsMatrices(int group) const noexcept {
    const EventGroupTable& a = core_.Acquire;
    return group >= 0 && group <= a.LastEventGroup && static_cast<std::size_t>(group) < a.EventGroups.size() &&
           a.EventGroups[static_cast<std::size_t>(group)].MatrixList != -1;
}

void GtBldrM::GtBldrMsbrFillMatrices(int group, const std::int16_t* values, int stride, int count) noexcept {
    if (!GtBldrMfntFillsMatrices(group)) return;
    evaluation_.FillMatrices(core_.Acquire.EventGroups[static_cast<std::size_t>(group)].MatrixList, values, stride,
                             count);
}

std::vector<GsCounter> GtBldrM::GtBldrMfntCounters() const {
    std::vector<GsCounter> out;
    // A build that stopped at a bad line linked nothing: its GateSets are no build to count, and
    // would all read "not linked", which says something else.
    if (ErrorLine != 0) return out;
    const DisplayM& d = core_.Display;
    // While the engine counts on its thread the window reads the counters as the engine's lock
    // last handed them over; otherwise they are its own.
    const bool handedOver = evaluation_.Counts() != static_cast<const SpectrumCounts*>(&core_.Display);
    const GsEvaluation& source = handedOver ? shown_ : evaluation_;
    const bool zeroed = d.SpectraZeroed != source.ZeroSeen();
    const int last = std::min<int>(LastGateSet, static_cast<int>(GateSets.size()) - 1);
    for (int k = 0; k <= last; ++k) {
        const GateSet& g = GateSets[static_cast<std::size_t>(k)];
        GsCounter c;
        c.Number = k + 1;
        if (g.GsSpectrum >= 0 && static_cast<std::size_t>(g.GsSpectrum) < d.SpcNames.size())
            c.Spectrum = d.SpcNames[static_cast<std::size_t>(g.GsSpectrum)];
        if (evaluation_.Linked(k)) {
            c.Linked = true;
            if (!zeroed) {
                c.Tested = source.Tested(k);
                c.Accepted = source.Accepted(k);
            }
        }
        out.push_back(std::move(c));
    }
    return out;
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

void GtBldrM::GtBldrMsbrAddCounters(const GtBldrM& other) { evaluation_.AddCounters(other.evaluation_); }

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
