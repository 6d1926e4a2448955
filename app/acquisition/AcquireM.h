#pragma once
// The acquisition engine: opening, configuring, starting, stopping and closing the modules;
// reading their byte streams into the rings and decoding events; count rates and module status.
//
// Split by topic: AcquireMConnection.cpp (open/start/stop/close), AcquireMDecoder.cpp (event
// groups, reader, decoder), AcquireMRates.cpp (rates and module status).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/EventDecoder.h"
#include "core/AdvisoryState.h"
#include "core/EventGroupTable.h"
#include "core/ListModeHooks.h"
#include "core/ModuleKinds.h"
#include "core/RunTime.h"
#include "core/Services.h"
#include "core/ShellState.h"
#include "core/SpcTable.h"

namespace orv {

class OrvModCfgM;
class GtBldrM;

// What the acquisition uses of the program.
struct AcquireMDeps {
    Services svc;
    OrvModCfgM& ModCfg;
    SpectrumTable& Display;
    GtBldrM& GtBldr;
    ShellState& Orv;
    AdvisoryState& Advisory;
    IListModeHooks& ListMode;
};

inline constexpr std::uint32_t kReadBufferSize = 65536;

// USB channel settings while acquiring.
inline constexpr std::uint32_t kAcqReadTimeoutMs = 250;
inline constexpr std::uint32_t kAcqWriteTimeoutMs = 1000;
inline constexpr std::uint8_t kAcqLatencyMs = 5;
// How long the stop waits for bytes still on their way after the stop byte.
inline constexpr double kDrainWaitSeconds = 0.5;
// How often the engine's thread reads every driver while a run goes on. A board's queue holds
// about a second at full rate; this keeps the drivers nearly empty and the screen within a tick
// plus this of the events.
inline constexpr int kEnginePeriodMs = 2;
// What the engine reads of one module before it counts it: small enough to stay in the cache
// between the read and the decoding.
inline constexpr std::uint32_t kEngineSpanBytes = 65536;
// How long a Stop waits for the engine's thread to send the stop bytes, drain and close.
inline constexpr double kEngineStopWaitSeconds = 10.0;

// Where a run is counted. Inline: the timer tick reads and decodes (the sorter, and the tests that
// step the program by hand). Thread: the engine's own thread reads every driver continuously, and
// the window only takes snapshots (the programs).
enum class AcquireMode { Inline, Thread };

class AcquireM : public EventGroupTable, public IRunTime {
public:
    explicit AcquireM(const AcquireMDeps& deps);
    ~AcquireM();
    AcquireM(const AcquireM&) = delete;
    AcquireM& operator=(const AcquireM&) = delete;

    // Chosen while no run goes on (the composition root picks Thread).
    void AcquireMsbrSetMode(AcquireMode mode);
    AcquireMode AcquireMfntMode() const { return mode_; }
    // How long a Stop waits for the engine's thread (kEngineStopWaitSeconds).
    double StopWaitSeconds = kEngineStopWaitSeconds;
    // The real-time preset in seconds (0: none), read on the window's thread at the start and at
    // every tick, so that the engine ends the run on time whatever the window is doing.
    std::function<double()> RealTimePreset;
    // Called on the window's thread whenever its table was brought to one instant (every snapshot,
    // under the engine's lock, and every inline decode), so that what the window computes from the
    // counts (the matrices' projections) is of the same instant. Computes; never waits.
    std::function<void()> CountsTaken;

    // The tick's part of a run: Inline, reads and decodes; Thread, brings the window's spectrum
    // table to this instant and hands the engine the window's display settings (regions of
    // interest, selections) and the preset.
    void AcquireMsbrSync();
    // IRunTime, on the window's thread.
    void AcquireMsbrEditCounts(const std::function<void()>& edit) override;
    // A status line text from whichever thread: the engine's are shown at the next tick.
    void AcquireMsbrPostStatus(const std::string& text);
    // True once the engine ended the running acquisition at its real-time preset (the window's
    // stop and save follow at its next tick).
    bool AcquireMfntEndedByPreset();
    // True while the engine's thread owns the run's counts.
    bool AcquireMfntEngineRunning();
    // Every tick while no run goes on: the counts of a run whose stop timed out on a driver call
    // that has answered since are taken back.
    void AcquireMsbrReclaim();

    std::vector<std::uint8_t> ReadBuffer = std::vector<std::uint8_t>(kReadBufferSize);

    // Why the last start opened nothing to run (the module and the driver's answer); empty when
    // every enabled module was opened.
    std::string StartFailure;

    // What the link reports of a module: the figures of the module configuration window's row,
    // for every module whatever chain the window shows.
    struct ModuleFigures {
        double EventsPerSecond = 0;  // as of the latest rate update
        double Events = 0;           // events its ring delivered in this run (its chain's, for MP)
        double ErrorEpisodes = 0;    // resynchronisations of its group in this run
        bool RingFull = false;       // its ring had less room than its driver held in this run
    };
    ModuleFigures AcquireMfntModuleFigures(int m) const;
    // The rates of the latest rate update, per module (0 for a module not enabled).
    std::vector<double> ModuleRates;
    // How long the last run lasted, from its start to its stop bytes, in seconds.
    double LastRunSeconds = 0;

    // Rate keeping (milliseconds and seconds).
    double LastRateTick = 0;
    double RateNowTick = 0;
    double RateInterval = 0;

    void ResetTables();

    void AcquireMsbrBuildEventGroups();
    void AcquireMsbrReadModules();
    void AcquireMsbrProcessData();
    // The stop's final read and decode: every byte each driver holds, until the drivers are empty.
    void AcquireMsbrDrainModules();

    void AcquireMsbrStart();
    void AcquireMsbrStop();
    void AcquireMsbrOpenAndStart();
    void AcquireMsbrStopAndClose();

    void AcquireMsbrUpdateRates();
    // Adds the time since the last addition to the acquisition time of every active spectrum, in
    // its own data selection; the once-a-second update, the stop and a save during a run call it.
    void AcquireMsbrAddRunTime() override;

    // Per module, -1 when during this run the driver held more than its ring had room for (the
    // bytes waited in the driver), else 0. Cleared when the event groups are built.
    std::vector<std::int16_t> RingWasFull;
    // What the start says after its status about chains that cannot frame ("" when nothing), for
    // the status line of the tick that confirms the start.
    std::string StartWarning;
    // The monotonic tick (ms) up to which acquisition time has been added.
    double LastTimeTick = 0;
    // The same as the window may read it: during a threaded run, as of the last hand-over.
    double AcquireMfntTimeAddedTick() const;
    // The tick (ms) at which the running acquisition started.
    double RunStartTick = 0;
    // Seconds the running acquisition has lasted so far, measured as its acquisition time is (whole
    // milliseconds of the tick counter since the start, across its wrap).
    double AcquireMfntRunSeconds() const;

    // The configure byte of module m for the first pass of a start; the start byte adds kCmdRun.
    std::uint8_t ConfigureByte(int m) const;
    // The tick counter read as an unsigned number, as a double of milliseconds.
    double TickNow() const;

private:
    enum class EnginePhase { Idle, Running, Draining, Stopped };
    // Adds the run time to `counts` (the window's table, or the engine's own during a threaded run).
    void AddRunTimeTo(SpectrumCounts& counts);
    // The same up to the tick `now` (ms).
    void AddRunTimeTo(SpectrumCounts& counts, double now);
    double RunSecondsAt(double tick) const;
    void EngineBegin();
    // The final drain; on the engine's thread `lock` (held) is let go during the driver calls.
    void DrainModules(std::unique_lock<std::mutex>* lock);
    // Under engineMutex_: what the unlocked reads saw of full rings, into RingWasFull.
    void TakeRingFullSeen();
    void EngineLoop();
    // Under engineMutex_: the stop bytes, and the run's time closed at them.
    void EngineSendStop();
    void EnginePurgeAndClose();
    // Window's thread: asks the engine to stop, waits, and takes back its counts.
    void EngineStop();
    // Under engineMutex_, once the engine has stopped: its counts into the window's table, which
    // owns them again.
    void EngineTakeBack();
    // Under engineMutex_: the engine's counts, totals, times and figures into the window's copy.
    void EnginePull();
    void EnginePostedStatusToWindow();
    double GroupEpisodes(int g) const;
    bool RingFull(int m) const;
    struct ReadResult {
        std::uint64_t moved = 0;   // bytes moved from the driver into the ring
        bool ringLimited = false;  // bytes stayed in the driver for want of ring space
        bool more = false;         // bytes stayed in the driver (for want of ring space, or past `limit`)
    };
    // Reads module m's driver queue into its ring, in reads of multiples of `granule` bytes, at
    // most `limit` bytes in all.
    ReadResult ReadModule(int m, std::uint32_t granule, std::uint32_t limit = 0xFFFFFFFFu);
    // The engine's thread, holding `lock` on entry and on return: reads every module a span at a
    // time without the lock and counts each span at once under it, while its bytes are still in
    // the cache; goes on without waiting while any driver holds more, until the stop, the program's
    // end or a due real-time preset.
    void EngineReadAndCount(std::unique_lock<std::mutex>& lock);
    // Under engineMutex_: adds what the decoder's counters hold to the counts they were counted for
    // (nothing while they are not in use).
    void EngineFlushCounts();
    // Decodes group g; throws on an unexpected error after storing the state reached.
    void ProcessGroup(int g);
    // d (the module whose ring feeds m's rate) and c (the words per event of that ring) for an
    // enabled module m.
    void RateSource(int m, int& d, int& c) const;
    double ModuleRate(int m) const;

    AcquireMDeps core_;
    // Where decoding counts: the window's spectrum table, or engineCounts_ during a threaded run.
    SpectrumCounts* counts_;

    // The engine. engineMutex_ guards what the window's thread may also reach during a run: the
    // event groups' figures, RingWasFull, engineCounts_, the GateSets' evaluation, the time keeping
    // (LastTimeTick, LastRunSeconds) and the fields below. The engine's thread holds it while it
    // decodes and counts, never during a driver call or a wait: the rings, the read buffer and
    // every driver call are the engine thread's alone while a run goes on, so a driver that is slow
    // to answer never holds up the window.
    AcquireMode mode_ = AcquireMode::Inline;
    std::mutex engineMutex_;
    std::condition_variable engineWake_;
    std::condition_variable engineDone_;
    std::thread engineThread_;
    std::atomic<std::thread::id> engineId_{};
    EnginePhase phase_ = EnginePhase::Idle;
    bool stopRequested_ = false;
    bool quit_ = false;
    bool endedByPreset_ = false;
    bool inEdit_ = false;  // the window's thread is inside AcquireMsbrEditCounts
    bool threadEnded_ = false;
    // Set while the engine's thread reads the drivers without its lock (engine's thread only).
    bool readingUnlocked_ = false;
    // While a run counts, the engine's thread decodes with single-word counts held in the
    // decoder's counters (one slot per group), added to the counts by EngineFlushCounts at each
    // snapshot and at the stop, not after every span; under engineMutex_.
    bool deferFlush_ = false;
    std::vector<char> ringFullSeen_;
    double presetSeconds_ = 0;
    double drainBegin_ = 0;
    SpectrumCounts engineCounts_;
    // What the window shows of the engine's figures, as of the last hand-over.
    std::vector<double> shownEpisodes_;
    std::vector<std::int16_t> shownRingFull_;
    double shownTimeTick_ = 0;
    std::mutex statusMutex_;
    std::vector<std::string> postedStatus_;

    // The decoder, with the counters of its single-word fast path (added to the spectrum at the
    // end of each call).
    EventDecoder decoder_;
};

}  // namespace orv
