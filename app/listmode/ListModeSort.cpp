#include "listmode/ListModeSort.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_set>

#include "acquisition/EventDecoder.h"
#include "acquisition/EventGroups.h"
#include "advisory/DataLogBlocks.h"
#include "config/ConfigLines.h"
#include "core/FileIo.h"
#include "core/StringM.h"
#include "gatesets/GsBuilder.h"
#include "gatesets/GsEvaluation.h"
#include "matrix/MatrixFiles.h"

namespace orv {

namespace {

// 8 chains of at most 8 modules.
constexpr std::size_t kMaxSortModules = 64;
// Spectra a configuration file may append beside those it names that exist (as the program's
// configuration reader allows).
constexpr int kMaxSpectraFromConfig = 256;

}  // namespace

// The tables a sort prepares: the module table, the spectrum rows (what counting and the data log
// use, and nothing of the display), the spectrum selection list's entries (the data log's order
// and names), the event groups and the GateSets.
struct ListModeSorter::Impl final : IGsSpectra {
    std::vector<ModuleSetup> modules;
    std::vector<std::string> moduleNames;  // the list texts (or serials) the summary names
    SpectrumCounts counts;
    std::vector<std::string> names;
    // The spectrum selection list: each entry's text and row.
    std::vector<std::pair<std::string, int>> list;
    EventGroupTable groups;
    GsBuilder gates{&counts};
    // What decodes the chunks: the prepared tables' engine part.
    std::unique_ptr<SortEngine> engine;

    SpectrumCounts& Counts() override { return counts; }
    const std::vector<std::string>& Names() const override { return names; }
    int FindOrAdd(const std::string& name) override {
        const int found = GsFindSpectrum(counts, names, name);
        return found >= 0 ? found : AddRow(name, 0);
    }
    int AddRow(const std::string& name, std::int16_t defined) {
        if (counts.LastSpectrum >= 32767) return -1;
        SpectrumDef def;
        def.Defined = defined;
        counts.SpcDefs.push_back(def);
        counts.SpcData.resize(counts.SpcData.size() + kChannels, 0.0);
        counts.SpcEventTotal.push_back(0.0);
        names.push_back(name);
        return ++counts.LastSpectrum;
    }
    GsTables Tables() { return GsTables{*this, groups, static_cast<int>(modules.size()) - 1}; }
    void ApplyConfig(const std::string& text);
};

void ListModeSorter::Impl::ApplyConfig(const std::string& text) {
    // Module settings (enabled, MP) and each spectrum's data selection and region of interest, as
    // the program applies them at start-up; the rest of the file (windows, display, calibration)
    // changes nothing a sort writes.
    int room = kMaxSpectraFromConfig;
    ForEachConfigLine(text, [&](ConfigSection section, const std::string& line) {
        if (section == ConfigSection::OrvModCfg) {
            const std::optional<ModuleCfgLine> m = ParseModuleCfgLine(line);
            if (!m) return;
            for (ModuleSetup& r : modules) {
                if (r.SerialNumber != m->Serial) continue;
                ApplyModuleCfgLine(*m, r);
                return;
            }
        } else if (section == ConfigSection::Display) {
            if (const std::optional<DisplayCfgLine> d = ParseDisplayCfgLine(line)) {
                if (GsFindSpectrum(counts, names, d->Name) < 0) {
                    if (room <= 0) return;
                    --room;
                }
                const int s = FindOrAdd(d->Name);
                if (s >= 0) ApplyDisplayCfgLine(*d, counts.SpcDefs[static_cast<std::size_t>(s)]);
            } else if (UpperCase(line).rfind("DSPAUTO", 0) == 0) {
                // Names a spectrum (the program adds a row for it) without changing what is sorted.
                std::string name, values;
                if (SplitNamedConfigLine(line, line.find('='), name, values)) FindOrAdd(name);
            }
        }
    });
}

// A copy of `from` for a sorter thread: every spectrum row, and the cells only of the matrices
// marked in `fills` (those its event groups fill; the others keep their layout and no cells, so
// that a sort's matrices take their room once however many threads it runs on).
SpectrumCounts CountsFiling(const SpectrumCounts& from, const std::vector<char>& fills) {
    SpectrumCounts out;
    out.SpcDefs = from.SpcDefs;
    out.SpcData = from.SpcData;
    out.SpcEventTotal = from.SpcEventTotal;
    out.LastSpectrum = from.LastSpectrum;
    out.SpectraZeroed = from.SpectraZeroed;
    out.Matrices.resize(from.Matrices.size());
    for (std::size_t i = 0; i < from.Matrices.size(); ++i) {
        if (i < fills.size() && fills[i] != 0) {
            out.Matrices[i] = from.Matrices[i];
        } else {
            out.Matrices[i].Def = from.Matrices[i].Def;
            out.Matrices[i].Events = from.Matrices[i].Events;
        }
    }
    return out;
}

// The engine part of a prepared sorter: the event groups, the counts (spectra, event totals,
// matrices), GateSet evaluation and the decoder, and nothing of the program. Every thread of a sort has
// one, copied from the prepared sorter's tables, and is fed the chunks of its own groups.
class SortEngine {
public:
    SortEngine(const EventGroupTable& groups, const std::vector<ModuleSetup>& modules, const SpectrumCounts& counts,
               const GsEvaluation& gates, const SortOptions& options)
        : from_(options.From), to_(options.To) {
        groups_.assign(groups.EventGroups.begin(), groups.EventGroups.begin() + (groups.LastEventGroup + 1));
        for (const ModuleSetup& m : modules) enabled_.push_back(m.Enabled == 1);
        groupOf_.assign(enabled_.size(), -1);
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            const auto m = static_cast<std::size_t>(groups_[g].GroupModule);
            if (m < groupOf_.size()) groupOf_[m] = static_cast<int>(g);
        }
        stuck_.assign(groups_.size(), false);
        counts_ = counts;
        gates_ = gates;
        gates_.CountInto(&counts_);
        decoder_.ReserveSlots(groups_.size());
    }
    // A copy to be fed the chunks of the groups g with g % workers == worker (all for workers 1).
    SortEngine(const SortEngine& other, int worker, int workers)
        : from_(other.from_),
          to_(other.to_),
          groups_(other.groups_),
          enabled_(other.enabled_),
          groupOf_(other.groupOf_),
          stuck_(other.stuck_),
          counts_(CountsFiling(other.counts_, other.MatricesFilledBy(worker, workers))),
          gates_(other.gates_) {
        gates_.CountInto(&counts_);
        decoder_.ReserveSlots(groups_.size());
    }
    // The matrices the groups of such a copy fill, one entry per matrix.
    std::vector<char> MatricesFilledBy(int worker, int workers) const {
        std::vector<char> fills(counts_.Matrices.size(), 0);
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            if (workers > 1 && static_cast<int>(g % static_cast<std::size_t>(workers)) != worker) continue;
            gates_.MatrixFill().MarkFilled(groups_[g].MatrixList, fills);
        }
        return fills;
    }
    SortEngine& operator=(const SortEngine&) = delete;

    void Feed(const ListChunk& chunk) {
        const double t = static_cast<double>(chunk.Micros) / 1e6;
        if (t < from_ || t >= to_) return;
        const std::size_t m = chunk.Module;
        if (m >= enabled_.size()) return;
        if (chunk.Kind == ChunkKind::Gap) {
            // The missing bytes would have completed or shifted the event being assembled: the
            // event that straddles the gap is dropped.
            bytesLost_ += chunk.Size;
            for (EventGroup& eg : groups_)
                if (static_cast<std::size_t>(eg.GroupModule) == m) eg.PartialCount = 0;
            return;
        }
        if (!enabled_[m]) return;
        const int g = groupOf_[m];
        if (g < 0) {
            // Read through the first module of its chain (or not at all): nothing decodes them.
            bytesSorted_ += chunk.Size;
            return;
        }
        // A group whose decoding failed (its selection cannot place a value) decodes nothing more:
        // the event that failed would fail again, and the rest of its stream cannot be decoded.
        if (stuck_[static_cast<std::size_t>(g)]) return;
        EventGroup& eg = groups_[static_cast<std::size_t>(g)];
        const DecodeSpan span{chunk.Bytes, chunk.Size};
        std::size_t consumed = 0;
        try {
            decoder_.Decode(eg, &span, 1, counts_, &gates_, consumed, static_cast<std::size_t>(g), false);
        } catch (...) {
            stuck_[static_cast<std::size_t>(g)] = true;
        }
        if (m < counts_.SpcEventTotal.size()) counts_.SpcEventTotal[m] += static_cast<double>(consumed);
        bytesSorted_ += consumed;
    }

    // Adds what the decoder still holds to the spectra.
    void Flush() {
        for (std::size_t g = 0; g < groups_.size(); ++g) decoder_.FlushCounts(g, counts_);
    }

    // Adds the counts of an engine copied from the same sorter and fed other groups' chunks.
    void Absorb(SortEngine& other) {
        other.Flush();
        Flush();
        const std::size_t values = std::min(counts_.SpcData.size(), other.counts_.SpcData.size());
        for (std::size_t i = 0; i < values; ++i) counts_.SpcData[i] += other.counts_.SpcData[i];
        const std::size_t totals = std::min(counts_.SpcEventTotal.size(), other.counts_.SpcEventTotal.size());
        for (std::size_t i = 0; i < totals; ++i) counts_.SpcEventTotal[i] += other.counts_.SpcEventTotal[i];
        // A matrix this copy held no cells of takes the other's whole; the rest are added.
        for (std::size_t i = 0; i < std::min(counts_.Matrices.size(), other.counts_.Matrices.size()); ++i) {
            MatrixCounts& mine = counts_.Matrices[i];
            MatrixCounts& theirs = other.counts_.Matrices[i];
            if (!mine.Cells.empty() || theirs.Cells.empty() || !mine.Def.SameLayout(theirs.Def)) continue;
            mine.Cells.swap(theirs.Cells);
            mine.DirtyRows.swap(theirs.DirtyRows);
            mine.Events += theirs.Events;
            theirs.Events = 0;
        }
        MatrixAddCounts(counts_.Matrices, other.counts_.Matrices);
        for (std::size_t g = 0; g < std::min(groups_.size(), other.groups_.size()); ++g)
            groups_[g].ErrorEpisodes += other.groups_[g].ErrorEpisodes;
        gates_.AddCounters(other.gates_);
        bytesSorted_ += other.bytesSorted_;
        bytesLost_ += other.bytesLost_;
    }

    // The counts, the groups' error figures and the GateSet counters into the prepared tables.
    void Into(SpectrumCounts& counts, EventGroupTable& groups, GsEvaluation& gates) {
        Flush();
        counts.SpcData.swap(counts_.SpcData);
        counts.SpcEventTotal.swap(counts_.SpcEventTotal);
        // Matrices laid out alike take this engine's cells (the prepared tables' are as built).
        for (std::size_t i = 0; i < std::min(counts_.Matrices.size(), counts.Matrices.size()); ++i) {
            MatrixCounts& mc = counts.Matrices[i];
            if (mc.Def.SameLayout(counts_.Matrices[i].Def) && mc.Cells.size() == counts_.Matrices[i].Cells.size())
                mc = std::move(counts_.Matrices[i]);
        }
        for (std::size_t g = 0; g < groups_.size() && g < groups.EventGroups.size(); ++g)
            groups.EventGroups[g].ErrorEpisodes = groups_[g].ErrorEpisodes;
        gates = gates_;
        gates.CountInto(&counts);
    }

    std::uint64_t BytesSorted() const { return bytesSorted_; }
    std::uint64_t BytesLost() const { return bytesLost_; }

private:
    double from_, to_;
    std::vector<EventGroup> groups_;
    std::vector<bool> enabled_;
    std::vector<int> groupOf_;  // per module: the group that reads its stream, or -1
    std::vector<bool> stuck_;
    SpectrumCounts counts_;
    GsEvaluation gates_;
    EventDecoder decoder_;
    std::uint64_t bytesSorted_ = 0;
    std::uint64_t bytesLost_ = 0;
};

ListModeSorter::ListModeSorter() : impl_(std::make_unique<Impl>()) {}
ListModeSorter::~ListModeSorter() = default;

const SpectrumCounts& ListModeSorter::Counts() const { return impl_->counts; }
const std::vector<std::string>& ListModeSorter::Names() const { return impl_->names; }
const EventGroupTable& ListModeSorter::Groups() const { return impl_->groups; }

bool ListModeSorter::Prepare(const ListHeader& header, const SortOptions& options, std::string& error) {
    options_ = options;
    startUtc_ = static_cast<double>(header.StartMicrosUtc) / 1e6;
    Impl& t = *impl_;
    if (header.Modules.empty()) {
        error = "the file lists no module";
        return false;
    }
    if (header.Modules.size() > kMaxSortModules) {
        error =
            "the file lists " + std::to_string(header.Modules.size()) + " modules, more than the 64 a bench can hold";
        return false;
    }
    const std::size_t n = header.Modules.size();
    t.modules.assign(n, ModuleSetup{});
    t.moduleNames.clear();
    t.counts = SpectrumCounts{};
    t.names.clear();
    t.list.clear();
    GroupModules groupModules;
    for (std::size_t m = 0; m < n; ++m) {
        const ListModule& lm = header.Modules[m];
        ModuleSetup& r = t.modules[m];
        r.SerialNumber = lm.SerialNumber;
        r.Description = lm.Description;
        r.Chain = lm.Chain;
        r.DevID = lm.DevID;
        r.ResIndex = lm.ResIndex;
        r.TmrCode = lm.TmrCode;
        r.TmrModule = lm.TmrModule;
        r.MP = lm.MP;
        r.Enabled = lm.Enabled;
        groupModules.ChainCount = std::max<int>(groupModules.ChainCount, lm.Chain);
        groupModules.MaxModuleId = std::max<int>(groupModules.MaxModuleId, lm.DevID);
        t.moduleNames.push_back(lm.ListText.empty() ? lm.SerialNumber : lm.ListText);
    }

    // A row per module, named by its serial, and the list entries the run's spectrum list had.
    const std::string& gateText = options.GateSetText ? *options.GateSetText : header.GateSetText;
    {
        // Room for the rows the GateSet text will add, so that building it does not move the
        // counts already there.
        GsParserState probe;
        std::unordered_set<std::string> targets;
        for (const std::string_view line : GtBldrMfntSplitLines(gateText)) {
            const GsParsedLine parsed = GtBldrMfntParseItems(line, probe);
            if (parsed.Create) targets.insert(UpperCase(parsed.SpectrumName));
        }
        const std::size_t rows = n + std::min<std::size_t>(targets.size(), kGsMaxTargetSpectra);
        t.counts.SpcData.reserve(rows * kChannels);
    }
    for (std::size_t m = 0; m < n; ++m) t.AddRow(t.modules[m].SerialNumber, 1);
    for (std::size_t m = 0; m < n; ++m)
        if (!header.Modules[m].ListText.empty()) t.list.emplace_back(header.Modules[m].ListText, static_cast<int>(m));

    if (options.ConfigText) t.ApplyConfig(*options.ConfigText);
    for (const ModuleSetup& m : t.modules) groupModules.Modules.push_back(&m);
    const std::vector<std::int16_t> active = BuildEventGroups(groupModules, t.groups);
    for (std::size_t m = 0; m < n; ++m) t.counts.SpcDefs[m].Active = active[m];
    if (t.groups.LastEventGroup < 0) {
        error = "no module of the file is enabled";
        return false;
    }
    if (t.gates.Build(gateText, t.Tables()) != -1) {
        // As the program's box would say it, on one line.
        error = "GateSet Error: " + t.gates.ErrorText;
        std::replace(error.begin(), error.end(), '\r', ' ');
        std::replace(error.begin(), error.end(), '\n', ' ');
        return false;
    }
    // The spectrum list as the build leaves it: the module entries, then each GateSet target once.
    std::vector<bool> listed(t.names.size(), false);
    for (const auto& entry : t.list) listed[static_cast<std::size_t>(entry.second)] = true;
    for (const int s : t.gates.LinkedTargets(t.groups, t.names.size())) {
        if (listed[static_cast<std::size_t>(s)]) continue;
        listed[static_cast<std::size_t>(s)] = true;
        t.list.emplace_back(t.names[static_cast<std::size_t>(s)], s);
    }
    if (!options.ConfigText) {
        // The selections and regions of interest the run had, for every spectrum of that name.
        for (const ListSpectrum& ls : header.Spectra) {
            const int s = GsFindSpectrum(t.counts, t.names, ls.Name);
            if (s < 0) continue;
            SpectrumDef& def = t.counts.SpcDefs[static_cast<std::size_t>(s)];
            def.Length = ls.Length;
            def.DataSel = ls.DataSel;
            def.SelStart = ls.SelStart;
            def.SelWidth = ls.SelWidth;
            def.SelDivisor = ls.SelDivisor;
            def.RoiLow = ls.RoiLow;
            def.RoiHigh = ls.RoiHigh;
        }
    }
    t.engine = std::make_unique<SortEngine>(t.groups, t.modules, t.counts, t.gates.Evaluation(), options_);
    return true;
}

void ListModeSorter::Flush() {
    if (impl_->engine) impl_->engine->Flush();
}

void ListModeSorter::Absorb(ListModeSorter& other) {
    if (impl_->engine && other.impl_->engine) impl_->engine->Absorb(*other.impl_->engine);
}

void ListModeSorter::Feed(const ListChunk& chunk) {
    if (impl_->engine) impl_->engine->Feed(chunk);
}

std::unique_ptr<SortEngine, SortEngineDelete> ListModeSorter::CopyEngine(int worker, int workers) const {
    return std::unique_ptr<SortEngine, SortEngineDelete>(impl_->engine ? new SortEngine(*impl_->engine, worker, workers)
                                                                       : nullptr);
}

void SortEngineDelete::operator()(SortEngine* e) const { delete e; }

void ListModeSorter::Absorb(SortEngine& other) {
    if (impl_->engine) impl_->engine->Absorb(other);
}

void ListModeSorter::Finish(double runSeconds) {
    Impl& t = *impl_;
    if (t.engine) {
        t.engine->Into(t.counts, t.groups, t.gates.Evaluation());
        bytesSorted_ = t.engine->BytesSorted();
        bytesLost_ = t.engine->BytesLost();
    }
    const double from = std::max(0.0, options_.From);
    const double to = std::min(runSeconds, options_.To);
    seconds_ = std::max(0.0, to - from);
    for (int s = 0; s <= t.counts.LastSpectrum; ++s) {
        SpectrumDef& def = t.counts.SpcDefs[static_cast<std::size_t>(s)];
        if (def.Active == 1 && def.DataSel >= 0 && def.DataSel <= 6)
            def.SelTime[static_cast<std::size_t>(def.DataSel)] += seconds_;
    }
}

SortSummary ListModeSorter::Summary() const {
    SortSummary out;
    out.BytesSorted = bytesSorted_;
    out.BytesLost = bytesLost_;
    out.AcquisitionSeconds = seconds_;
    const Impl& t = *impl_;
    const EventGroupTable& a = t.groups;
    const SpectrumCounts& d = t.counts;
    for (int g = 0; g <= a.LastEventGroup; ++g) {
        const EventGroup& eg = a.EventGroups[static_cast<std::size_t>(g)];
        SortGroupSummary s;
        for (int k = 0; k < eg.WordCount; ++k) {
            const auto m = static_cast<std::size_t>(eg.WordSpectra[static_cast<std::size_t>(k)]);
            if (!s.Modules.empty()) s.Modules += " + ";
            s.Modules += m < t.moduleNames.size() ? t.moduleNames[m] : std::to_string(m);
        }
        // Every good event adds one count to the group module's spectrum: the data selections
        // the spectrum table offers place every value inside it.
        const auto gm = static_cast<std::size_t>(eg.GroupModule);
        const double* data = d.SpcData.data() + gm * kChannels;
        double counted = 0;
        for (int ch = 0; ch < kChannels; ++ch) counted += data[ch];
        s.Events = gm < d.SpcDefs.size() && d.SpcDefs[gm].Active == 1 ? counted : 0;
        s.ErrorEpisodes = eg.ErrorEpisodes;
        out.Groups.push_back(std::move(s));
    }
    // Each linked GateSet's own counters (a spectrum's total would add up every GateSet filling it).
    const GsEvaluation& e = t.gates.Evaluation();
    for (const GsCounter& c : t.gates.CountersOf(t.names, e, d.SpectraZeroed != e.ZeroSeen())) {
        if (!c.Linked) continue;
        SortGateSummary s;
        s.Number = c.Number;
        s.Spectrum = c.Spectrum;
        s.Tested = c.Tested;
        s.Accepted = c.Accepted;
        out.GateSets.push_back(std::move(s));
    }
    return out;
}

bool ListModeSorter::WriteDataLog(const std::string& path, std::string& error) {
    const Impl& t = *impl_;
    // The whole log is formatted first: a formatting failure writes nothing.
    std::string out = DataLogFirstLine(path);
    try {
        std::vector<int> rows;
        for (const auto& entry : t.list) rows.push_back(entry.second);
        std::vector<SelectionBlock> blocks;
        std::size_t room = out.size();
        for (const int s : DataLogSpectra(rows, t.counts.LastSpectrum)) {
            for (int sel = 0; sel <= 6; ++sel) {
                std::optional<SelectionBlock> b = SelectionBlockFrom(t.counts, s, sel);
                if (!b) continue;
                for (const auto& entry : t.list) {
                    if (entry.second != s) continue;
                    b->ListText = entry.first;
                    break;
                }
                room += static_cast<std::size_t>(b->Channels) * 8 + 512;
                blocks.push_back(std::move(*b));
            }
        }
        // The whole text in one allocation.
        out.reserve(room);
        for (const SelectionBlock& b : blocks) AppendSelectionBlock(out, b);
    } catch (const std::exception&) {
        error = "the spectra could not be written";
        return false;
    }
    // The matrices of the same counts, for the companion file (Save Data's layout).
    std::string companion;
    const std::string companionPath = path + ".mtx";
    if (!t.counts.Matrices.empty()) {
        try {
            companion = kMatrixFileMagic;
            MatrixSaveFacts facts;
            facts.DataLog = std::filesystem::path(path).filename().string();
            facts.SavedUtc = startUtc_ + std::max(0.0, options_.From) + seconds_;
            facts.TimeSeconds = seconds_;
            for (const MatrixCounts& m : t.counts.Matrices) companion += MatrixCompanionRecord(m, facts);
        } catch (const std::exception&) {
            error = "the matrices could not be written";
            return false;
        }
        // Neither file is written when the companion's place is taken: a sort's two files belong
        // together, and an older companion would be read as this one's.
        std::error_code ec;
        if (std::filesystem::symlink_status(companionPath, ec).type() != std::filesystem::file_type::not_found) {
            error = companionPath + ": " + std::strerror(EEXIST) + " (orv-sort never replaces a file)";
            return false;
        }
    }
    // Created only where no file is, written whole and flushed to the disk before orv-sort says it
    // is written; a file the disk could not take whole is removed again.
    try {
        if (!CreateNewFile(path, out)) {
            error = std::string(std::strerror(EEXIST)) + " (orv-sort never replaces a file)";
            return false;
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    if (companion.empty()) return true;
    try {
        if (CreateNewFile(companionPath, companion)) return true;
        error = companionPath + ": " + std::strerror(EEXIST) + " (orv-sort never replaces a file)";
    } catch (const std::exception& e) {
        error = companionPath + ": " + e.what();
    }
    error = "the spectra are in " + path + ", but its matrices are not: " + error;
    return false;
}

namespace {

// The chunks of one block for one worker, and the block's bytes they point into (shared by all
// the workers, so that the reading thread copies nothing).
struct Batch {
    std::vector<ListChunk> chunks;
    std::shared_ptr<const unsigned char[]> bytes;
};

// A worker thread's queue: a few blocks ahead at most, so that memory stays bounded.
class BatchQueue {
public:
    void Push(Batch b) {
        std::unique_lock lock(m_);
        room_.wait(lock, [&] { return q_.size() < 4; });
        q_.push_back(std::move(b));
        ready_.notify_one();
    }
    void Close() {
        std::lock_guard lock(m_);
        closed_ = true;
        ready_.notify_one();
    }
    bool Pop(Batch& b) {
        std::unique_lock lock(m_);
        ready_.wait(lock, [&] { return closed_ || !q_.empty(); });
        if (q_.empty()) return false;
        b = std::move(q_.front());
        q_.pop_front();
        room_.notify_one();
        return true;
    }

private:
    std::mutex m_;
    std::condition_variable ready_, room_;
    std::deque<Batch> q_;
    bool closed_ = false;
};

// Buffers for decompressed blocks, handed out again once every holder (the reader, the sorter
// threads' batches) has let go of one: a fresh buffer per block would cost the kernel a page fault
// and a zeroed page for every 4 KiB decompressed, more than the decompression itself.
class BlockBuffers {
public:
    BlockBuffers() : free_(std::make_shared<Free>()) {}
    // A buffer of at least `size` bytes, and its capacity (null when out of memory).
    std::shared_ptr<unsigned char[]> Take(std::size_t size, std::size_t& capacity) {
        unsigned char* p = nullptr;
        {
            std::lock_guard lock(free_->m);
            for (std::size_t i = 0; i < free_->buffers.size(); ++i) {
                if (free_->buffers[i].second < size) continue;
                std::tie(p, capacity) = free_->buffers[i];
                free_->buffers[i] = free_->buffers.back();
                free_->buffers.pop_back();
                break;
            }
        }
        if (!p) {
            // Room for the blocks the writer makes (it closes one a little past its target).
            capacity = std::max(size, 2 * kListBlockTarget);
            p = new (std::nothrow) unsigned char[capacity];
            if (!p) return nullptr;
        }
        return std::shared_ptr<unsigned char[]>(p, [free = free_, capacity](unsigned char* b) {
            std::lock_guard lock(free->m);
            free->buffers.emplace_back(b, capacity);
        });
    }

private:
    // Outlives the pipeline while the reader still holds its last block.
    struct Free {
        std::mutex m;
        std::vector<std::pair<unsigned char*, std::size_t>> buffers;
        ~Free() {
            for (const auto& b : buffers) delete[] b.first;
        }
    };
    std::shared_ptr<Free> free_;
};

// Blocks read ahead and checked and decompressed on helper threads, taken back in file order:
// the reader stops and reports at the first block that fails exactly as it would on one thread.
class BlockPipeline {
public:
    BlockPipeline(ListModeReader& reader, int threads)
        : reader_(reader), slots_(static_cast<std::size_t>(2 * threads + 2)) {
        for (int t = 0; t < threads; ++t) {
            threads_.emplace_back([this] {
                ListBlockUnpacker unpacker;
                for (;;) {
                    std::size_t i = 0;
                    {
                        std::unique_lock lock(m_);
                        work_.wait(lock, [&] { return closed_ || !queued_.empty(); });
                        if (queued_.empty()) return;
                        i = queued_.front();
                        queued_.pop_front();
                    }
                    unpacker.Unpack(slots_[i].block, reader_.ModuleCount());
                    {
                        std::lock_guard lock(m_);
                        slots_[i].ready = true;
                    }
                    done_.notify_all();
                }
            });
        }
    }
    ~BlockPipeline() {
        {
            std::lock_guard lock(m_);
            closed_ = true;
            queued_.clear();
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // As ListModeReader::NextBlock.
    bool Next(std::vector<ListChunk>& chunks) {
        // Read ahead while there are free slots; a slot is free once its block has been taken.
        while (!endRead_ && read_ - taken_ < slots_.size()) {
            // The slot's last block has been taken, so no helper touches it now.
            Slot& s = slots_[read_ % slots_.size()];
            ++read_;
            // Each block is decompressed into bytes of its own: the previous ones may still be
            // with the sorter threads.
            s.block.Bytes.reset();
            // A frame the source lends for as long as it lives is not copied: the helpers read it
            // where it lies.
            const bool block = reader_.ReadPending(s.block, reader_.BorrowsStay());
            if (block) {
                s.block.Bytes = buffers_.Take(s.block.Size, s.block.Capacity);
                if (!s.block.Bytes) s.block.Capacity = 0;
            }
            std::lock_guard lock(m_);
            s.ready = !block;
            endRead_ = !block;
            if (block) {
                queued_.push_back(static_cast<std::size_t>(&s - slots_.data()));
                work_.notify_one();
            }
        }
        if (taken_ == read_) return false;
        Slot& s = slots_[taken_ % slots_.size()];
        ++taken_;
        {
            std::unique_lock lock(m_);
            done_.wait(lock, [&] { return s.ready; });
        }
        if (!reader_.TakePending(s.block, chunks)) {
            // Nothing after this is taken: the slots read beyond it are dropped.
            taken_ = read_;
            endRead_ = true;
            return false;
        }
        return true;
    }

private:
    struct Slot {
        ListPendingBlock block;
        bool ready = false;
    };
    ListModeReader& reader_;
    BlockBuffers buffers_;
    std::vector<Slot> slots_;
    std::size_t read_ = 0;
    std::size_t taken_ = 0;
    bool endRead_ = false;
    std::mutex m_;
    std::condition_variable work_, done_;
    std::deque<std::size_t> queued_;
    bool closed_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

MappedListSource::MappedListSource(const std::string& path, std::size_t keepBehind) : keepBehind_(keepBehind) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = "not a regular file";
        ::close(fd);
        return;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    if (size_ > 0) {
        void* m = ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ, MAP_PRIVATE, fd, 0);
        if (m == MAP_FAILED) {
            error_ = std::strerror(errno);
            ::close(fd);
            return;
        }
        map_ = static_cast<const unsigned char*>(m);
        ::madvise(m, static_cast<std::size_t>(size_), MADV_SEQUENTIAL);
    }
    ::close(fd);
    ok_ = true;
}

MappedListSource::~MappedListSource() {
    if (map_) ::munmap(const_cast<unsigned char*>(map_), static_cast<std::size_t>(size_));
}

std::size_t MappedListSource::Read(void* into, std::size_t size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - at_));
    if (n > 0) std::memcpy(into, map_ + at_, n);
    at_ += n;
    Release();
    return n;
}

const void* MappedListSource::Borrow(std::size_t size) {
    if (size > size_ - at_) return nullptr;
    const unsigned char* p = map_ + at_;
    at_ += size;
    Release();
    return p;
}

void MappedListSource::Release() {
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // Handed back in steps of half the window kept (4 pages at least): each call costs every
    // processor running one of the sorter's threads an interrupt to forget the pages' mappings,
    // so one per block read would stall the helpers as often.
    const std::uint64_t step = std::max<std::uint64_t>(4 * page, keepBehind_ / 2);
    if (at_ < keepBehind_ + released_ + step) return;
    const std::uint64_t upTo = (at_ - keepBehind_) / page * page;
    if (upTo <= released_) return;
    // Read-only file pages: dropping them loses nothing, a later access reads them again.
    ::madvise(const_cast<unsigned char*>(map_ + released_), static_cast<std::size_t>(upTo - released_), MADV_DONTNEED);
    released_ = upTo;
}

int SortDefaultJobs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(n, 1, 64);
}

std::unique_ptr<ListModeSorter> SortListFile(ListModeReader& reader, const SortOptions& options, int jobs,
                                             std::string& error, const std::function<void()>& onBlock) {
    auto first = std::make_unique<ListModeSorter>();
    if (!first->Prepare(reader.Header(), options, error)) return nullptr;
    std::vector<ListChunk> chunks;
    const EventGroupTable& groups = first->Groups();
    const int groupCount = groups.LastEventGroup + 1;
    jobs = std::max(jobs, 1);
    if (jobs == 1) {
        while (reader.NextBlock(chunks)) {
            for (const ListChunk& k : chunks) first->Feed(k);
            if (onBlock) onBlock();
        }
    } else {
        // `jobs` threads in all. Some decode (at most one per event group), each on an engine
        // copied from the prepared sorter and fed the chunks of its own groups only (the first
        // one also those of modules no group reads), and their counts are added up at the end;
        // the others check and decompress the blocks. Decompressing a block costs about four
        // times what decoding it costs without GateSets (1 of 4 threads decodes then), and about
        // twice as much with two GateSets per module (3 of 8). The calling
        // thread, which hands the blocks out, decodes the first share itself where that share
        // is light (no GateSets) or the only one; a share with GateSets would hold up the
        // handing out to every other thread.
        bool gates = false;
        for (int g = 0; g < groupCount; ++g)
            gates = gates || groups.EventGroups[static_cast<std::size_t>(g)].GateListHead != -1 ||
                    groups.EventGroups[static_cast<std::size_t>(g)].MatrixList != -1;
        const int sorters = std::clamp(gates ? (3 * jobs + 4) / 8 : (jobs + 3) / 4, 1, std::max(1, groupCount));
        const bool callerDecodes = !gates || sorters == 1;
        const int unpackers = std::max(1, jobs - (callerDecodes ? sorters - 1 : sorters));
        std::vector<int> workerOf(reader.Header().Modules.size(), 0);
        for (int g = 0; g < groupCount; ++g) {
            const auto m = static_cast<std::size_t>(groups.EventGroups[static_cast<std::size_t>(g)].GroupModule);
            if (m < workerOf.size()) workerOf[m] = g % sorters;
        }
        std::vector<std::unique_ptr<SortEngine, SortEngineDelete>> workers(static_cast<std::size_t>(sorters));
        std::vector<BatchQueue> queues(static_cast<std::size_t>(sorters));
        std::vector<std::thread> threads;
        const ListModeSorter& prepared = *first;
        if (callerDecodes) workers[0] = prepared.CopyEngine(0, sorters);
        for (int w = callerDecodes ? 1 : 0; w < sorters; ++w) {
            threads.emplace_back([&, w] {
                // Each thread copies its engine itself, all at once; nothing writes the prepared
                // sorter until they are joined.
                workers[static_cast<std::size_t>(w)] = prepared.CopyEngine(w, sorters);
                SortEngine& engine = *workers[static_cast<std::size_t>(w)];
                Batch b;
                while (queues[static_cast<std::size_t>(w)].Pop(b))
                    for (const ListChunk& k : b.chunks) engine.Feed(k);
                engine.Flush();
            });
        }
        {
            BlockPipeline blocks(reader, unpackers);
            std::vector<Batch> batches(static_cast<std::size_t>(sorters));
            while (blocks.Next(chunks)) {
                const std::shared_ptr<const unsigned char[]> bytes = reader.BlockBytes();
                for (const ListChunk& k : chunks) {
                    const int w = k.Module < workerOf.size() ? workerOf[k.Module] : 0;
                    Batch& b = batches[static_cast<std::size_t>(w)];
                    if (!b.bytes) b.bytes = bytes;
                    b.chunks.push_back(k);
                }
                for (int w = callerDecodes ? 1 : 0; w < sorters; ++w) {
                    Batch& b = batches[static_cast<std::size_t>(w)];
                    if (b.chunks.empty()) continue;
                    queues[static_cast<std::size_t>(w)].Push(std::move(b));
                    b = Batch{};
                }
                if (callerDecodes) {
                    // The calling thread's own share, while the helpers go on with the next blocks.
                    for (const ListChunk& k : batches[0].chunks) workers[0]->Feed(k);
                    batches[0] = Batch{};
                }
                if (onBlock) onBlock();
            }
        }
        for (auto& q : queues) q.Close();
        for (auto& t : threads) t.join();
        for (auto& w : workers) first->Absorb(*w);
    }
    const double runSeconds =
        static_cast<double>(reader.TrailerRead() ? reader.Trailer().RunMicros() : reader.LastMicros()) / 1e6;
    first->Finish(runSeconds);
    return first;
}

}  // namespace orv
