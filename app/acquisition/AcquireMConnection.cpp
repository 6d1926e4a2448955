// Opening, configuring, starting, stopping and closing the enabled modules.
#include "acquisition/AcquireM.h"
#include "modules/OrvModCfgM.h"

namespace orv {

namespace {
// What an open's status means to the operator, and what to do about it.
std::string OpenFailureReason(FT_STATUS status) {
    switch (status) {
        case FT_DEVICE_NOT_FOUND:
            return "FT_DEVICE_NOT_FOUND: it is not on the USB bus; check its cable and power, then Start again";
        case FT_DEVICE_NOT_OPENED:
            return "FT_DEVICE_NOT_OPENED: another program has it open, or access to it is denied; free it, then "
                   "Start again";
        case FT_IO_ERROR: return "FT_IO_ERROR: the USB transfer failed; check the cable, then Start again";
        case FT_INVALID_HANDLE: return "FT_INVALID_HANDLE";
        case FT_INVALID_PARAMETER: return "FT_INVALID_PARAMETER";
        default: return "driver status " + std::to_string(status);
    }
}
// A driver call that failed: the fixed status-line message, and a log line that names the module,
// the call and the driver's status.
void DriverCallFailed(ShellState& orv, ILog& log, const ModuleRecord& rec, const char* call, FT_STATUS status,
                      const char* statusText) {
    orv.OrvMsbrSetStatus(statusText);
    log.Error("acquisition", "module " + rec.SerialNumber + " (chain " + std::to_string(rec.Chain) + ", ID " +
                                 std::to_string(rec.DevID) + "): " + call + " failed with " + FtStatusText(status));
}
}  // namespace

void AcquireM::AcquireMsbrStart() {
    core_.ListMode.ListModeMsbrBegin();
    AcquireMsbrOpenAndStart();
    LastRateTick = TickNow();
    LastTimeTick = LastRateTick;
    RunStartTick = LastRateTick;
    core_.Orv.StartConfirmed = -1;
    // From here the engine's thread reads the drivers; a start that opened nothing to run leaves
    // the modules it opened to the queued Stop.
    if (mode_ == AcquireMode::Thread && StartFailure.empty() && core_.ModCfg.LastModule != -1) EngineBegin();
    // Chains that cannot frame are said once at the start, after the status, and listed in full in
    // the device report.
    const std::vector<std::string> warnings = core_.ModCfg.OrvModCfgMsbrReportWarnings();
    StartWarning.clear();
    if (!warnings.empty()) {
        StartWarning = "    Warning: " + warnings.front();
        if (warnings.size() > 1)
            StartWarning += " (" + std::to_string(warnings.size() - 1) + " more in Scanned Device Information)";
    }
    core_.Orv.OrvMsbrSetStatus("Acquisition Starting" + StartWarning);
}

void AcquireM::AcquireMsbrOpenAndStart() {
    OrvModCfgM& mc = core_.ModCfg;
    ID2xx& driver = core_.svc.driver;
    ShellState& orv = core_.Orv;
    ILog& log = core_.svc.log;
    StartFailure.clear();
    if (mc.LastModule == -1) return;
    const auto enabled = [&](int m) {
        return static_cast<std::size_t>(m) < mc.Modules.size() && mc.Modules[static_cast<std::size_t>(m)].Enabled == 1;
    };

    // Every module is configured before the first one runs.
    for (int m = 0; m <= mc.LastModule; ++m) {
        if (!enabled(m)) continue;
        ModuleRecord& rec = mc.Modules[static_cast<std::size_t>(m)];
        FT_HANDLE handle = 0;
        const FT_STATUS opened = driver.FT_OpenEx(rec.SerialNumber.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &handle);
        rec.Handle = handle;
        if (opened != FT_OK) {
            // The modules opened so far stay open and idle; the queued Stop drains and closes them.
            DriverCallFailed(orv, log, rec, "FT_OpenEx()", opened, "FT_OpenEx() failed.");
            StartFailure = "Acquisition Not Started: module " + rec.SerialNumber + " (chain " +
                           std::to_string(rec.Chain) + ", ID " + std::to_string(rec.DevID) + ") could not be opened (" +
                           OpenFailureReason(opened) + ")";
            core_.Advisory.DeferredAdvisory = static_cast<std::int16_t>(Advisory::FromWindow(Advisory::Stop));
            return;
        }
        if (const FT_STATUS s = driver.FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX); s != FT_OK)
            DriverCallFailed(orv, log, rec, "FT_Purge()", s, "FT_Putge() failed.");
        if (const FT_STATUS s = driver.FT_SetTimeouts(handle, kAcqReadTimeoutMs, kAcqWriteTimeoutMs); s != FT_OK)
            DriverCallFailed(orv, log, rec, "FT_SetTimeouts()", s, "FT_SetTimeouts() failed.");
        if (const FT_STATUS s = driver.FT_SetLatencyTimer(handle, kAcqLatencyMs); s != FT_OK)
            DriverCallFailed(orv, log, rec, "FT_SetLatencyTimer()", s, "FT_SetLatencyTimer() failed.");
        const std::uint8_t configure = ConfigureByte(m);
        std::uint32_t written = 0;
        if (const FT_STATUS s = driver.FT_Write(handle, &configure, 1, &written); s != FT_OK)
            DriverCallFailed(orv, log, rec, "FT_Write() of the configure byte", s, "FT_Write() failed.");
    }
    // The start bytes follow each other with no other driver call in between, so that the
    // modules begin as nearly together as the bus allows.
    for (int m = 0; m <= mc.LastModule; ++m) {
        if (!enabled(m)) continue;
        const std::uint8_t start = static_cast<std::uint8_t>(ConfigureByte(m) + kCmdRun);
        std::uint32_t written = 0;
        const ModuleRecord& rec = mc.Modules[static_cast<std::size_t>(m)];
        if (const FT_STATUS s = driver.FT_Write(rec.Handle, &start, 1, &written); s != FT_OK)
            DriverCallFailed(orv, log, rec, "FT_Write() of the start byte", s, "FT_Write() failed.");
    }
}

void AcquireM::AcquireMsbrStop() {
    AcquireMsbrStopAndClose();
    // The last bytes were decoded (inline) or taken back from the engine.
    if (CountsTaken) CountsTaken();
    core_.Orv.Running = 0;
    core_.Orv.FinalRateDue = -1;
    // A stop the engine could not finish in time has said so; that stays on the status line, and
    // the recording stays open for what the engine still reads (it ends when the counts come back).
    if (AcquireMfntEngineRunning()) return;
    core_.Orv.OrvMsbrSetStatus("Acquisition Stopped");
    core_.ListMode.ListModeMsbrEnd();
}

void AcquireM::AcquireMsbrStopAndClose() {
    OrvModCfgM& mc = core_.ModCfg;
    ID2xx& driver = core_.svc.driver;
    ShellState& orv = core_.Orv;
    ILog& log = core_.svc.log;
    if (mc.LastModule == -1) return;
    if (AcquireMfntEngineRunning()) {
        // The engine's thread sends the stop bytes, closes the time at them, drains and closes.
        EngineStop();
        core_.Display.State.RedrawFlags |= kRedrawData | kRedrawLabels;
        return;
    }
    const auto enabled = [&](int m) {
        return static_cast<std::size_t>(m) < mc.Modules.size() && mc.Modules[static_cast<std::size_t>(m)].Enabled == 1;
    };

    for (int m = 0; m <= mc.LastModule; ++m) {
        if (!enabled(m)) continue;
        const std::uint8_t stop = kCmdStop;
        std::uint32_t written = 0;
        const ModuleRecord& rec = mc.Modules[static_cast<std::size_t>(m)];
        if (const FT_STATUS s = driver.FT_Write(rec.Handle, &stop, 1, &written); s != FT_OK)
            DriverCallFailed(orv, log, rec, "FT_Write() of the stop byte", s, "FT_Write() failed.");
    }
    // The run lasted until the stop bytes: its last interval is closed here, so that the saved
    // time is the time the run really lasted, also for a run shorter than the first rate update.
    if (orv.Running == -1) AcquireMsbrAddRunTime();
    if (orv.Running == -1) LastRunSeconds = AcquireMfntRunSeconds();

    // Bytes already on their way arrive within this time. It is measured on the monotonic clock:
    // a difference of times of day goes wrong when midnight passes or the clock is set during
    // the wait (too short, or never over). No window events are processed meanwhile.
    IClock& clock = core_.svc.clock;
    const double begin = clock.MonotonicSeconds();
    while (clock.MonotonicSeconds() - begin < kDrainWaitSeconds) {}

    AcquireMsbrDrainModules();
    core_.Display.State.RedrawFlags |= kRedrawData | kRedrawLabels;

    for (int m = 0; m <= mc.LastModule; ++m) {
        if (!enabled(m)) continue;
        ModuleRecord& rec = mc.Modules[static_cast<std::size_t>(m)];
        if (const FT_STATUS s = driver.FT_Purge(rec.Handle, FT_PURGE_RX | FT_PURGE_TX); s != FT_OK)
            DriverCallFailed(orv, log, rec, "FT_Purge()", s, "FT_Purge() failed.");
        if (const FT_STATUS s = driver.FT_Close(rec.Handle); s != FT_OK)
            DriverCallFailed(orv, log, rec, "FT_Close()", s, "FT_Close() failed.");
        rec.Handle = 0;
    }
}

}  // namespace orv
