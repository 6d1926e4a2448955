// The GateSet builder (table, linking to the event groups, the spectrum selection list), per-event
// evaluation, the editor's menu states and its help.
#include "gatesets/GtBldrM.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "config/HelpM.h"
#include "core/ShownText.h"
#include "core/StringM.h"
#include "display/DisplayM.h"
#include "gatesets/GsPassBits.h"
#include "modules/OrvModCfgM.h"

namespace orv {

namespace {
constexpr const char* kSpectrumList = "OrvGphCmBx";
constexpr const char* kNoSpectra = "No Spectra To Graph";

static_assert(GsWindows::kMax == kGsMaxParams, "a GateSet has a window per parameter at most");

int FindSpectrum(const DisplayM& d, const std::string& name) {
    const int last = std::min<int>(d.LastSpectrum, static_cast<int>(d.SpcNames.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        if (EqualsIgnoreCase(d.SpcNames[static_cast<std::size_t>(i)], name)) return i;
    }
    return -1;
}
}  // namespace

GtBldrM::GtBldrM(const GtBldrMDeps& deps) : core_(deps), counts_(&core_.Display) {}

void GtBldrM::GtBldrMsbrCountInto(SpectrumCounts* counts) { counts_ = counts ? counts : &core_.Display; }

void GtBldrM::GtBldrMsbrPublishCounters() {
    shownTested_ = listTested_;
    shownAccepted_ = evalAccepted_;
    shownZeroSeen_ = zeroSeen_;
}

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
    if (core_.Acquire.LastEventGroup == -1) return -1;
    const GsParsedLine parsed = GtBldrMfntParseItems(line, GsCurrent);
    lineProblem_ = parsed.Problem;
    if (parsed.Verdict == 0) return 0;
    if (!parsed.Create) return -1;
    if (!RoiNamesKnown(parsed)) return 0;
    if (parsed.Matrix) return AddMatrix(parsed);
    // Indices are 16-bit: a table or spectrum list that would outgrow them refuses the line.
    if (LastGateSet == std::numeric_limits<std::int16_t>::max()) return 0;
    DisplayM& d = core_.Display;
    if (d.LastSpectrum == std::numeric_limits<std::int16_t>::max() && FindSpectrum(d, parsed.SpectrumName) < 0)
        return 0;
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
    MatrixSets.clear();
    matEval_.clear();
    matGroupStart_.clear();
    // The old lists name records that the new ones overwrite; until linking runs again, no group
    // evaluates anything.
    for (EventGroup& group : core_.Acquire.EventGroups) {
        group.GateListHead = -1;
        group.GateListTail = -1;
    }
    ClearEvaluationLists();
    const std::string text = core_.svc.controls.Text(kGtStTxtBox);
    const std::vector<std::string_view> lines = GtBldrMfntSplitLines(text);
    CollectTextTargets(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line(lines[i]);
        if (GtBldrMfntParseLine(line) == 0) {
            textTargets_.clear();
            // A definition line can be of any length; the box shows its beginning.
            core_.svc.dialogs.MessageBox("GateSet Error",
                                         "GateSet Error in Definition Line " + IntText(static_cast<long long>(i) + 1) +
                                             " :" + "\r\n" + ClipLines(line) +
                                             (lineProblem_.empty() ? std::string() : "\r\n" + lineProblem_),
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
    d.State.UiBusy = -1;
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

    const int lastGroup = core_.Acquire.LastEventGroup;
    const int last = std::min<int>(LastGateSet, static_cast<int>(GateSets.size()) - 1);
    for (int j = 0; j <= lastGroup; ++j) {
        for (int k = 0; k <= last; ++k) {
            const GateSet& g = GateSets[static_cast<std::size_t>(k)];
            if (g.GsGroup != j || g.GsActive != 1) continue;
            if (g.GsSpectrum < 0 || static_cast<std::size_t>(g.GsSpectrum) >= d.SpcNames.size()) continue;
            c.ListAdd(kSpectrumList, d.SpcNames[static_cast<std::size_t>(g.GsSpectrum)], g.GsSpectrum);
        }
    }

    d.State.UiBusy = 0;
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
    eval_.clear();
    evalStart_.assign(GateSets.size(), -1);
    listTested_.clear();
    evalAccepted_.clear();
    zeroSeen_ = counts_->SpectraZeroed;
    GtBldrMsbrPublishCounters();
}

void GtBldrM::BuildEvaluationLists() {
    ClearEvaluationLists();
    const EventGroupTable& a = core_.Acquire;
    const int lastGroup = std::min<int>(a.LastEventGroup, static_cast<int>(a.EventGroups.size()) - 1);
    const int last = std::min<int>(LastGateSet, static_cast<int>(GateSets.size()) - 1);
    for (int j = 0; j <= lastGroup; ++j) {
        const std::size_t first = eval_.size();
        int guard = 0;
        for (int g = a.EventGroups[static_cast<std::size_t>(j)].GateListHead; g >= 0 && g <= last && guard <= last;
             g = GateSets[static_cast<std::size_t>(g)].GsNext, ++guard) {
            const GateSet& gs = GateSets[static_cast<std::size_t>(g)];
            EvalGate e;
            e.gate = static_cast<std::int16_t>(g);
            e.list = static_cast<std::int32_t>(listTested_.size());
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
            evalStart_[static_cast<std::size_t>(g)] = static_cast<std::int32_t>(eval_.size());
            eval_.push_back(e);
        }
        if (eval_.size() > first) {
            eval_.back().last = true;
            listTested_.push_back(0);
        }
    }
    evalAccepted_.assign(eval_.size(), 0);
}

void GtBldrM::GtBldrMsbrEvaluate(std::int16_t head, const std::int16_t* values) {
    if (head < 0 || static_cast<std::size_t>(head) >= evalStart_.size()) return;
    const std::int32_t start = evalStart_[static_cast<std::size_t>(head)];
    if (start < 0) return;
    SpectrumCounts& d = *counts_;
    const SpectrumDef* defs = d.SpcDefs.data();
    double* data = d.SpcData.data();
    double* totals = d.SpcEventTotal.data();
    ZeroCountersIfSpectraZeroed();
    ++listTested_[static_cast<std::size_t>(eval_[static_cast<std::size_t>(start)].list)];

    for (const EvalGate* e = eval_.data() + start;; ++e) {
        bool pass = true;
        if (!e->hasRoi) {
            for (int k = 0; k < e->params; ++k) {
                const auto i = static_cast<std::size_t>(k);
                pass &= static_cast<std::uint32_t>(values[k]) - static_cast<std::uint32_t>(e->low[i]) <= e->span[i];
            }
        } else {
            for (int k = 0; k < e->params; ++k) {
                const auto i = static_cast<std::size_t>(k);
                const int v = values[k];
                if (e->roi[i] == -1) {
                    pass &= static_cast<std::uint32_t>(v) - static_cast<std::uint32_t>(e->low[i]) <= e->span[i];
                } else {
                    // Read at the moment of the event, so that moving the region in the display
                    // moves the gate. Worked out in int: the bounds cannot wrap.
                    const SpectrumDef& roi = defs[e->roi[i]];
                    const int low = roi.SelDivisor * roi.RoiLow - 1;
                    const int high = roi.SelDivisor * roi.RoiHigh - 1;
                    pass &= (v >= low) & (v <= high);
                }
            }
        }
        if (pass) {
            const int s = e->target;
            totals[s] += 1;
            ++evalAccepted_[static_cast<std::size_t>(e - eval_.data())];
            const SpectrumDef& target = defs[s];
            // Values are 0..8191 and the divisors 1, 2 or 4; anything else still lands inside the
            // spectrum or is left out, never in another spectrum's channels.
            const unsigned v = static_cast<unsigned>(values[e->fill]);
            const unsigned divisor = static_cast<unsigned>(target.SelDivisor);
            const unsigned scaled = divisor == 1   ? v
                                    : divisor == 2 ? v >> 1
                                    : divisor == 4 ? v >> 2
                                    : divisor      ? v / divisor
                                                   : v;
            const unsigned channel = scaled + static_cast<unsigned>(target.SelStart);
            if (channel < static_cast<unsigned>(kChannels))
                data[static_cast<std::size_t>(s) * kChannels + channel] += e->negative ? -1.0 : 1.0;
        }
        if (e->last) break;
    }
}

void GtBldrM::ZeroCountersIfSpectraZeroed() noexcept {
    const std::uint64_t zeroed = counts_->SpectraZeroed;
    if (zeroed == zeroSeen_) return;
    zeroSeen_ = zeroed;
    std::fill(listTested_.begin(), listTested_.end(), 0);
    std::fill(evalAccepted_.begin(), evalAccepted_.end(), 0);
}

void GtBldrM::GtBldrMsbrEvaluateBatch(std::int16_t head, const std::int16_t* values, int stride, int count) noexcept {
    if (count <= 0 || head < 0 || static_cast<std::size_t>(head) >= evalStart_.size()) return;
    const std::int32_t start = evalStart_[static_cast<std::size_t>(head)];
    if (start < 0) return;
    count = std::min(count, kGsBatch);
    SpectrumCounts& d = *counts_;
    const SpectrumDef* defs = d.SpcDefs.data();
    double* data = d.SpcData.data();
    double* totals = d.SpcEventTotal.data();
    ZeroCountersIfSpectraZeroed();
    listTested_[static_cast<std::size_t>(eval_[static_cast<std::size_t>(start)].list)] +=
        static_cast<std::uint64_t>(count);

    std::uint64_t bits[kGsBatch / 64];
    const int words = (count + 63) / 64;
    const GsVectors vectors = GsBestVectors();
    for (const EvalGate* e = eval_.data() + start;; ++e) {
        // The bounds for this batch as 16-bit windows on the values: a region's are read now.
        GsWindows b;
        bool never = false;
        for (int k = 0; k < e->params && !never; ++k) {
            const auto i = static_cast<std::size_t>(k);
            std::int64_t low = 0, high = 0;
            if (e->roi[i] == -1) {
                // (v - low) as unsigned at most span, low and span from 16-bit bounds: no wrap.
                low = e->low[i];
                high = low + static_cast<std::int64_t>(e->span[i]);
            } else {
                // Worked out as the event-by-event evaluation does (in int, which cannot wrap).
                const SpectrumDef& roi = defs[e->roi[i]];
                low = roi.SelDivisor * roi.RoiLow - 1;
                high = roi.SelDivisor * roi.RoiHigh - 1;
            }
            never = !b.Add(values + static_cast<std::ptrdiff_t>(k) * stride, low, high);
        }
        int n = 0;
        if (!never) {
            GsPassBits(b, count, bits, vectors);
            std::uint64_t any = 0;
            for (int w = 0; w < words; ++w) any |= bits[w];
            never = any == 0;
        }
        if (!never) {
            const int s = e->target;
            const SpectrumDef& target = defs[s];
            double* row = data + static_cast<std::size_t>(s) * kChannels;
            const double weight = e->negative ? -1.0 : 1.0;
            const std::int16_t* column = values + static_cast<std::ptrdiff_t>(e->fill) * stride;
            const unsigned divisor = static_cast<unsigned>(target.SelDivisor);
            const unsigned first = static_cast<unsigned>(target.SelStart);
            // As in GtBldrMsbrEvaluate: a channel outside the spectrum is left out.
            const auto fill = [&](auto scale) {
                for (int w = 0; w < words; ++w) {
                    for (std::uint64_t m = bits[w]; m != 0; m &= m - 1) {
                        const int i = 64 * w + std::countr_zero(m);
                        const unsigned channel = scale(static_cast<unsigned>(column[i])) + first;
                        if (channel < static_cast<unsigned>(kChannels)) row[channel] += weight;
                        ++n;
                    }
                }
            };
            if (divisor == 1 || divisor == 0) fill([](unsigned v) { return v; });
            else if (divisor == 2) fill([](unsigned v) { return v >> 1; });
            else if (divisor == 4) fill([](unsigned v) { return v >> 2; });
            else fill([divisor](unsigned v) { return v / divisor; });
            totals[s] += static_cast<double>(n);
            evalAccepted_[static_cast<std::size_t>(e - eval_.data())] += static_cast<std::uint64_t>(n);
        }
        if (e->last) break;
    }
}

std::vector<GsCounter> GtBldrM::GtBldrMfntCounters() const {
    std::vector<GsCounter> out;
    const DisplayM& d = core_.Display;
    // While the engine counts on its thread the window reads the counters as the engine's lock
    // last handed them over; otherwise they are its own.
    const bool handedOver = counts_ != static_cast<const SpectrumCounts*>(&core_.Display);
    const std::vector<std::uint64_t>& tested = handedOver ? shownTested_ : listTested_;
    const std::vector<std::uint64_t>& accepted = handedOver ? shownAccepted_ : evalAccepted_;
    const bool zeroed = d.SpectraZeroed != (handedOver ? shownZeroSeen_ : zeroSeen_);
    const int last = std::min<int>(LastGateSet, static_cast<int>(GateSets.size()) - 1);
    for (int k = 0; k <= last; ++k) {
        const GateSet& g = GateSets[static_cast<std::size_t>(k)];
        GsCounter c;
        c.Number = k + 1;
        if (g.GsSpectrum >= 0 && static_cast<std::size_t>(g.GsSpectrum) < d.SpcNames.size())
            c.Spectrum = d.SpcNames[static_cast<std::size_t>(g.GsSpectrum)];
        const std::int32_t at =
            static_cast<std::size_t>(k) < evalStart_.size() ? evalStart_[static_cast<std::size_t>(k)] : -1;
        if (at >= 0 && static_cast<std::size_t>(at) < eval_.size()) {
            c.Linked = true;
            if (!zeroed) {
                const EvalGate& e = eval_[static_cast<std::size_t>(at)];
                const auto list = static_cast<std::size_t>(e.list);
                const auto entry = static_cast<std::size_t>(at);
                c.Tested = list < tested.size() ? tested[list] : 0;
                c.Accepted = entry < accepted.size() ? accepted[entry] : 0;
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

void GtBldrM::GtBldrMsbrAddCounters(const GtBldrM& other) {
    ZeroCountersIfSpectraZeroed();
    if (other.counts_->SpectraZeroed != other.zeroSeen_) return;
    if (other.listTested_.size() != listTested_.size() || other.evalAccepted_.size() != evalAccepted_.size()) return;
    for (std::size_t i = 0; i < listTested_.size(); ++i) listTested_[i] += other.listTested_[i];
    for (std::size_t i = 0; i < evalAccepted_.size(); ++i) evalAccepted_[i] += other.evalAccepted_[i];
}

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
