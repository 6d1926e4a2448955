// The GateSet builder on plain tables: parsing the lines into the table, linking it to the event
// groups, and laying the evaluation lists out.
#include "gatesets/GsBuilder.h"

#include <algorithm>
#include <limits>

#include "core/ShownText.h"
#include "core/StringM.h"

namespace orv {

int GsFindSpectrum(const SpectrumCounts& counts, const std::vector<std::string>& names, const std::string& name) {
    const int last = std::min<int>(counts.LastSpectrum, static_cast<int>(names.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        if (EqualsIgnoreCase(names[static_cast<std::size_t>(i)], name)) return i;
    }
    return -1;
}

void GsBuilder::CollectTextTargets(const std::vector<std::string_view>& lines, const GsTables& t) {
    textTargets_.clear();
    if (t.Groups.LastEventGroup == -1) return;
    // A trial run on a copy of the parser state: the targets the text's own lines will create.
    GsParserState probe = GsCurrent;
    for (const std::string_view line : lines) {
        const GsParsedLine parsed = GtBldrMfntParseItems(line, probe);
        if (parsed.Create) textTargets_.insert(UpperCase(parsed.SpectrumName));
    }
}

bool GsBuilder::RoiNamesKnown(const GsParsedLine& parsed, const GsTables& t) const {
    // A region gate on a name that no spectrum has would pass every event, so the gated spectrum
    // would silently hold everything: such a name (a digit left out of a serial number) is an
    // error of the line. The name may be a spectrum that exists or one that a line of the text
    // being built creates, before or after this one.
    for (const std::string& name : parsed.RoiNames) {
        if (name.empty() || EqualsIgnoreCase(name, parsed.SpectrumName)) continue;
        if (GsFindSpectrum(t.Spectra.Counts(), t.Spectra.Names(), name) >= 0) continue;
        if (textTargets_.count(UpperCase(name)) != 0) continue;
        return false;
    }
    return true;
}

std::int16_t GsBuilder::ParseLine(const std::string& line, const GsTables& t) {
    LastRejectReason.clear();
    if (t.Groups.LastEventGroup == -1) return -1;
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
    if (!RoiNamesKnown(parsed, t)) {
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
    SpectrumCounts& d = t.Spectra.Counts();
    if (GsFindSpectrum(d, t.Spectra.Names(), parsed.SpectrumName) < 0) {
        if (d.LastSpectrum == std::numeric_limits<std::int16_t>::max()) {
            LineProblem = kFull;
            return 0;
        }
        if (d.LastSpectrum - t.LastModule >= kGsMaxTargetSpectra) {
            LastRejectReason = "The GateSets may add at most " + IntText(kGsMaxTargetSpectra) +
                               " spectra beside the module spectra; this line would add one more. Let GateSets "
                               "share target spectra, or remove some.";
            return 0;
        }
    }
    const int target = t.Spectra.FindOrAdd(parsed.SpectrumName);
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

std::int16_t GsBuilder::Build(std::string_view text, const GsTables& t) {
    LastGateSet = -1;
    ErrorLine = 0;
    ErrorText.clear();
    MatrixSets.clear();
    // The old lists name records that the new ones overwrite; until linking runs again, no group
    // evaluates anything.
    for (EventGroup& group : t.Groups.EventGroups) {
        group.GateListHead = -1;
        group.GateListTail = -1;
        group.MatrixList = -1;
    }
    ClearEvaluationLists();
    const std::vector<std::string_view> lines = GtBldrMfntSplitLines(text);
    CollectTextTargets(lines, t);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line(lines[i]);
        if (ParseLine(line, t) == 0) {
            textTargets_.clear();
            // The editor marks this line and says why (LineProblem, or the bound in LastRejectReason).
            ErrorLine = static_cast<int>(i) + 1;
            // A definition line can be of any length; the message shows its beginning.
            ErrorText = "GateSet Error in Definition Line " + IntText(static_cast<long long>(i) + 1) + " :" + "\r\n" +
                        ClipLines(line) + (LastRejectReason.empty() ? "" : "\r\n" + LastRejectReason);
            return 0;
        }
    }
    textTargets_.clear();
    InstallMatrices(t);
    Link(t);
    return -1;
}

void GsBuilder::Link(const GsTables& t) {
    SpectrumCounts& d = t.Spectra.Counts();
    const std::vector<std::string>& names = t.Spectra.Names();
    EventGroupTable& a = t.Groups;
    const int lastModule = t.LastModule;
    // Evaluation indexes these arrays without checks, so only spectra present in all of them count.
    int lastSpectrum = std::min<int>(d.LastSpectrum, static_cast<int>(d.SpcDefs.size()) - 1);
    lastSpectrum = std::min<int>(lastSpectrum, static_cast<int>(names.size()) - 1);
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
        LinkMatrices(t);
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
        const auto& roiNames = GsRoiNames[static_cast<std::size_t>(k)];
        for (int p = 0; p < g.GsParams; ++p) {
            const std::string& name = roiNames[static_cast<std::size_t>(p)];
            if (name.empty()) continue;
            const int r = GsFindSpectrum(d, names, name);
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
    BuildEvaluationLists(a);
    LinkMatrices(t);
}

void GsBuilder::ClearEvaluationLists() {
    evaluation_.Clear(GateSets.size());
    evaluation_.MatrixFill().Clear();
    EvaluationCleared();
}

void GsBuilder::BuildEvaluationLists(const EventGroupTable& a) {
    ClearEvaluationLists();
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

std::vector<int> GsBuilder::LinkedTargets(const EventGroupTable& groups, std::size_t rows) const {
    std::vector<int> out;
    const int last = std::min<int>(LastGateSet, static_cast<int>(GateSets.size()) - 1);
    for (int j = 0; j <= groups.LastEventGroup; ++j) {
        for (int k = 0; k <= last; ++k) {
            const GateSet& g = GateSets[static_cast<std::size_t>(k)];
            if (g.GsGroup != j || g.GsActive != 1) continue;
            if (g.GsSpectrum < 0 || static_cast<std::size_t>(g.GsSpectrum) >= rows) continue;
            out.push_back(g.GsSpectrum);
        }
    }
    return out;
}

std::vector<GsCounter> GsBuilder::CountersOf(const std::vector<std::string>& names, const GsEvaluation& source,
                                             bool zeroed) const {
    std::vector<GsCounter> out;
    // A build that stopped at a bad line linked nothing: its GateSets are no build to count, and
    // would all read "not linked", which says something else.
    if (ErrorLine != 0) return out;
    const int last = std::min<int>(LastGateSet, static_cast<int>(GateSets.size()) - 1);
    for (int k = 0; k <= last; ++k) {
        const GateSet& g = GateSets[static_cast<std::size_t>(k)];
        GsCounter c;
        c.Number = k + 1;
        if (g.GsSpectrum >= 0 && static_cast<std::size_t>(g.GsSpectrum) < names.size())
            c.Spectrum = names[static_cast<std::size_t>(g.GsSpectrum)];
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

}  // namespace orv
