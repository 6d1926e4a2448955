// The engine's thread: while a run goes on it reads every driver continuously and counts into a
// copy of the spectra of its own; the window's thread takes snapshots of that copy (at every tick,
// and before it saves, exports or answers with counts) and hands its edits back, always under
// engineMutex_. See README.md for the whole picture.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "acquisition/AcquireM.h"
#include "core/StringM.h"
#include "gatesets/GtBldrM.h"
#include "modules/OrvModCfgM.h"

namespace orv {

namespace {
// Copies the times of every selection of `from` into `to`, row by row as far as both go.
void CopyTimes(const std::vector<SpectrumDef>& from, std::vector<SpectrumDef>& to) {
    const std::size_t rows = std::min(from.size(), to.size());
    for (std::size_t s = 0; s < rows; ++s) {
        to[s].SelTime = from[s].SelTime;
        to[s].SelStartUtc = from[s].SelStartUtc;
    }
}

void CopyPrefix(const std::vector<double>& from, std::vector<double>& to) {
    std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
}
}  // namespace

AcquireM::~AcquireM() {
    if (!engineThread_.joinable()) return;
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(engineMutex_);
        quit_ = true;
        engineWake_.notify_all();
        ended = engineDone_.wait_for(lock, std::chrono::duration<double>(kEngineStopWaitSeconds),
                                     [&] { return threadEnded_; });
    }
    // A driver call that never returns must not keep the program from ending: the process ends
    // around the thread instead.
    if (ended) engineThread_.join();
    else engineThread_.detach();
}

void AcquireM::AcquireMsbrSetMode(AcquireMode mode) {
    std::lock_guard<std::mutex> lock(engineMutex_);
    if (phase_ == EnginePhase::Idle) mode_ = mode;
}

void AcquireM::AcquireMsbrPostStatus(const std::string& text) {
    if (engineId_.load() != std::this_thread::get_id()) {
        core_.Orv.OrvMsbrSetStatus(text);
        return;
    }
    std::lock_guard<std::mutex> lock(statusMutex_);
    // A failing driver would say the same every pass; the window needs it once per tick.
    if (!postedStatus_.empty() && postedStatus_.back() == text) return;
    if (postedStatus_.size() >= 64) postedStatus_.erase(postedStatus_.begin());
    postedStatus_.push_back(text);
}

void AcquireM::EnginePostedStatusToWindow() {
    std::vector<std::string> texts;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        texts.swap(postedStatus_);
    }
    for (const std::string& t : texts) core_.Orv.OrvMsbrSetStatus(t);
}

bool AcquireM::AcquireMfntEngineRunning() {
    std::lock_guard<std::mutex> lock(engineMutex_);
    return phase_ != EnginePhase::Idle;
}

bool AcquireM::AcquireMfntEndedByPreset() {
    std::lock_guard<std::mutex> lock(engineMutex_);
    return endedByPreset_ && (phase_ == EnginePhase::Draining || phase_ == EnginePhase::Stopped);
}

void AcquireM::EngineBegin() {
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        // The engine counts on from what the window's table holds now.
        static_cast<SpectrumCounts&>(engineCounts_) = static_cast<const SpectrumCounts&>(core_.Display);
        counts_ = &engineCounts_;
        core_.GtBldr.GtBldrMsbrCountInto(&engineCounts_);
        core_.GtBldr.GtBldrMsbrPublishCounters();
        presetSeconds_ = RealTimePreset ? RealTimePreset() : 0.0;
        stopRequested_ = false;
        endedByPreset_ = false;
        phase_ = EnginePhase::Running;
        shownEpisodes_.assign(EventGroups.size(), 0.0);
        decoder_.ReserveSlots(EventGroups.size());
        shownRingFull_ = RingWasFull;
        shownTimeTick_ = LastTimeTick;
        ringFullSeen_.assign(RingWasFull.size(), 0);
        if (!engineThread_.joinable()) engineThread_ = std::thread([this] { EngineLoop(); });
    }
    engineWake_.notify_all();
}

void AcquireM::EngineLoop() {
    engineId_.store(std::this_thread::get_id());
    IClock& clock = core_.svc.clock;
    std::unique_lock<std::mutex> lock(engineMutex_);
    // Driver calls wait as long as a driver takes: they run without the lock.
    const auto readUnlocked = [&] {
        lock.unlock();
        readingUnlocked_ = true;
        AcquireMsbrReadModules();
        readingUnlocked_ = false;
        lock.lock();
        TakeRingFullSeen();
    };
    while (!quit_) {
        if (phase_ == EnginePhase::Idle || phase_ == EnginePhase::Stopped) {
            engineWake_.wait(lock, [&] { return quit_ || phase_ == EnginePhase::Running; });
            continue;
        }
        auto pause = std::chrono::milliseconds(kEnginePeriodMs);
        if (phase_ == EnginePhase::Running) {
            const bool presetDue = presetSeconds_ > 0 && AcquireMfntRunSeconds() >= presetSeconds_;
            if (stopRequested_ || presetDue) {
                endedByPreset_ = !stopRequested_;
                lock.unlock();
                EngineSendStop();
                const double stopTick = TickNow();
                lock.lock();
                // The drain decodes as the inline tick does, adding its counts at once.
                EngineFlushCounts();
                deferFlush_ = false;
                // The run lasted until the stop bytes.
                AddRunTimeTo(*counts_, stopTick);
                LastRunSeconds = RunSecondsAt(stopTick);
                phase_ = EnginePhase::Draining;
                drainBegin_ = clock.MonotonicSeconds();
            } else {
                EngineReadAndCount(lock);
                if (presetSeconds_ > 0) {
                    // Wake for the preset to the millisecond rather than to the period.
                    const double leftMs = (presetSeconds_ - AcquireMfntRunSeconds()) * 1000.0;
                    if (leftMs < kEnginePeriodMs)
                        pause = std::chrono::milliseconds(std::max(0, static_cast<int>(std::floor(leftMs))));
                }
            }
        }
        if (phase_ == EnginePhase::Draining) {
            // Bytes already on their way arrive within the drain wait; they are read as they come.
            readUnlocked();
            AcquireMsbrProcessData();
            if (clock.MonotonicSeconds() - drainBegin_ >= kDrainWaitSeconds) {
                DrainModules(&lock);
                lock.unlock();
                EnginePurgeAndClose();
                lock.lock();
                phase_ = EnginePhase::Stopped;
                engineDone_.notify_all();
                continue;
            }
        }
        engineWake_.wait_for(lock, pause, [&] { return quit_ || (phase_ == EnginePhase::Running && stopRequested_); });
    }
    threadEnded_ = true;
    engineDone_.notify_all();
}

void AcquireM::EngineReadAndCount(std::unique_lock<std::mutex>& lock) {
    OrvModCfgM& mc = core_.ModCfg;
    const auto presetDue = [&] { return presetSeconds_ > 0 && AcquireMfntRunSeconds() >= presetSeconds_; };
    bool more = true;
    while (more && !quit_ && !stopRequested_ && !presetDue()) {
        more = false;
        lock.unlock();
        readingUnlocked_ = true;
        for (int m = 0; m <= mc.LastModule; ++m) {
            const ReadResult r = ReadModule(m, 4, kEngineSpanBytes);
            // A ring that takes nothing more (its decoding cannot go on) must not keep the pass going.
            more = more || (r.more && r.moved > 0);
        }
        readingUnlocked_ = false;
        lock.lock();
        TakeRingFullSeen();
        deferFlush_ = true;
        AcquireMsbrProcessData();
    }
}

void AcquireM::EngineFlushCounts() {
    if (!deferFlush_) return;
    for (int g = 0; g <= LastEventGroup; ++g) decoder_.FlushCounts(static_cast<std::size_t>(g), *counts_);
}

void AcquireM::TakeRingFullSeen() {
    for (std::size_t i = 0; i < ringFullSeen_.size(); ++i) {
        if (ringFullSeen_[i] == 0) continue;
        ringFullSeen_[i] = 0;
        if (i < RingWasFull.size()) RingWasFull[i] = -1;
    }
}

void AcquireM::EngineSendStop() {
    OrvModCfgM& mc = core_.ModCfg;
    ID2xx& driver = core_.svc.driver;
    for (int m = 0; m <= mc.LastModule && static_cast<std::size_t>(m) < mc.Modules.size(); ++m) {
        const ModuleRecord& rec = mc.Modules[static_cast<std::size_t>(m)];
        if (rec.Enabled != 1) continue;
        const std::uint8_t stop = kCmdStop;
        std::uint32_t written = 0;
        if (driver.FT_Write(rec.Handle, &stop, 1, &written) != FT_OK) AcquireMsbrPostStatus("FT_Write() failed.");
    }
}

void AcquireM::EnginePurgeAndClose() {
    OrvModCfgM& mc = core_.ModCfg;
    ID2xx& driver = core_.svc.driver;
    for (int m = 0; m <= mc.LastModule && static_cast<std::size_t>(m) < mc.Modules.size(); ++m) {
        const ModuleRecord& rec = mc.Modules[static_cast<std::size_t>(m)];
        if (rec.Enabled != 1) continue;
        if (driver.FT_Purge(rec.Handle, FT_PURGE_RX | FT_PURGE_TX) != FT_OK)
            AcquireMsbrPostStatus("FT_Purge() failed.");
        if (driver.FT_Close(rec.Handle) != FT_OK) AcquireMsbrPostStatus("FT_Close() failed.");
    }
}

void AcquireM::EngineStop() {
    bool stopped = false;
    {
        std::unique_lock<std::mutex> lock(engineMutex_);
        stopRequested_ = true;
        engineWake_.notify_all();
        stopped = engineDone_.wait_for(lock, std::chrono::duration<double>(StopWaitSeconds),
                                       [&] { return phase_ == EnginePhase::Stopped; });
        if (stopped) EngineTakeBack();
    }
    EnginePostedStatusToWindow();
    if (!stopped) {
        // The engine is caught in a driver call; the counts stay with it until it returns, and the
        // next tick after that takes them back.
        core_.Orv.OrvMsbrSetStatus(
            "Acquisition Stop Incomplete: a module driver did not answer within " + GeneralNumber(StopWaitSeconds) +
            " s; the counts follow when it answers; unplug and replug the modules if it does not");
    }
}

void AcquireM::EngineTakeBack() {
    EnginePull();
    counts_ = &core_.Display;
    core_.GtBldr.GtBldrMsbrCountInto(nullptr);
    phase_ = EnginePhase::Idle;
    OrvModCfgM& mc = core_.ModCfg;
    for (int m = 0; m <= mc.LastModule && static_cast<std::size_t>(m) < mc.Modules.size(); ++m) {
        ModuleRecord& rec = mc.Modules[static_cast<std::size_t>(m)];
        if (rec.Enabled == 1) rec.Handle = 0;
    }
}

void AcquireM::AcquireMsbrReclaim() {
    if (mode_ != AcquireMode::Thread) return;
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        if (phase_ == EnginePhase::Stopped && counts_ != static_cast<SpectrumCounts*>(&core_.Display)) {
            EngineTakeBack();
            taken = true;
        }
    }
    if (!taken) return;
    EnginePostedStatusToWindow();
    core_.Display.State.RedrawFlags |= kRedrawData | kRedrawLabels;
    core_.Orv.OrvMsbrSetStatus("Acquisition Stopped: the module driver answered at last; the counts are complete");
    core_.ListMode.ListModeMsbrEnd();
}

void AcquireM::EnginePull() {
    SpectrumTable& dm = core_.Display;
    // Counts the engine still holds in its decoder's counters join the snapshot.
    EngineFlushCounts();
    if (phase_ == EnginePhase::Running) AddRunTimeTo(engineCounts_);
    CopyPrefix(engineCounts_.SpcData, dm.SpcData);
    CopyPrefix(engineCounts_.SpcEventTotal, dm.SpcEventTotal);
    CopyTimes(engineCounts_.SpcDefs, dm.SpcDefs);
    MatrixCopyChangedRows(engineCounts_.Matrices, dm.Matrices);
    shownEpisodes_.resize(EventGroups.size());
    for (std::size_t g = 0; g < EventGroups.size(); ++g) shownEpisodes_[g] = EventGroups[g].ErrorEpisodes;
    shownRingFull_ = RingWasFull;
    shownTimeTick_ = LastTimeTick;
    core_.GtBldr.GtBldrMsbrPublishCounters();
    if (CountsTaken) CountsTaken();
}

double AcquireM::AcquireMfntTimeAddedTick() const {
    const bool handedOver = counts_ != static_cast<const SpectrumCounts*>(&core_.Display) || inEdit_;
    return handedOver ? shownTimeTick_ : LastTimeTick;
}

void AcquireM::AcquireMsbrSync() {
    if (mode_ == AcquireMode::Inline) {
        AcquireMsbrReadModules();
        AcquireMsbrProcessData();
        if (CountsTaken) CountsTaken();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        if (phase_ == EnginePhase::Idle) return;
        EnginePull();
        // The window's settings reach the engine: regions of interest that gate, and the preset.
        // The times are the engine's own, just copied over, so the whole records can go back.
        const std::size_t rows = std::min(engineCounts_.SpcDefs.size(), core_.Display.SpcDefs.size());
        std::copy_n(core_.Display.SpcDefs.begin(), rows, engineCounts_.SpcDefs.begin());
        if (RealTimePreset) presetSeconds_ = RealTimePreset();
    }
    EnginePostedStatusToWindow();
}

void AcquireM::AcquireMsbrAddRunTime() {
    if (mode_ == AcquireMode::Inline || inEdit_) {
        AddRunTimeTo(*counts_);
        return;
    }
    std::lock_guard<std::mutex> lock(engineMutex_);
    if (phase_ == EnginePhase::Idle) AddRunTimeTo(*counts_);
    else EnginePull();
}

void AcquireM::AcquireMsbrEditCounts(const std::function<void()>& edit) {
    if (mode_ == AcquireMode::Inline || inEdit_) {
        edit();
        if (CountsTaken && !inEdit_) CountsTaken();
        return;
    }
    std::unique_lock<std::mutex> lock(engineMutex_);
    if (phase_ == EnginePhase::Idle) {
        lock.unlock();
        edit();
        if (CountsTaken) CountsTaken();
        return;
    }
    EnginePull();
    // Within the edit the window's table is the one counted into: a time added there is the
    // engine's from then on, as is everything else the edit leaves.
    struct Handback {
        AcquireM& a;
        ~Handback() {
            a.inEdit_ = false;
            const SpectrumCounts& window = a.core_.Display;
            a.engineCounts_.SpcDefs = window.SpcDefs;
            a.engineCounts_.SpcData = window.SpcData;
            a.engineCounts_.SpcEventTotal = window.SpcEventTotal;
            a.engineCounts_.LastSpectrum = window.LastSpectrum;
            // Matrices only when the edit zeroed them (Zero All Spectra), since a copy may be 128 MiB;
            // every other edit leaves them as the pull made them, the same in both.
            if (a.engineCounts_.SpectraZeroed != window.SpectraZeroed) a.engineCounts_.Matrices = window.Matrices;
            a.engineCounts_.SpectraZeroed = window.SpectraZeroed;
            a.counts_ = &a.engineCounts_;
        }
    } handback{*this};
    inEdit_ = true;
    counts_ = &core_.Display;
    edit();
    if (CountsTaken) CountsTaken();
}

}  // namespace orv
