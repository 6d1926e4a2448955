// The module table: its records and rings, the scan that fills it, and the chain links.
// The window's rows are OrvModCfgMRows.cpp, the splash window's bars OrvModCfgMSplash.cpp.
#include "modules/OrvModCfgM.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "modules/OrvModCfgMInternal.h"

namespace orv {

using namespace modcfg;

namespace {

// Turns the driver's device list into the module table and the lists of the windows. The scan asks
// each matching device for its ID and gives it a record, a ring and event counters at one common
// index. It then asks pairs of modules over the cable to find the chains, and fills the report and
// the lists from the result. The order matters: the link test compares the IDs read before, and
// the lists are built from the chains. Handles are open only within a query, and LastModule, not
// the vectors' size, tells which entries count.
constexpr const char* kCrLf = "\r\n";

// Command bytes of the identify and link protocol (the module kinds' table lays them out).
constexpr std::uint8_t kCmdIdle = kCmdStop;
constexpr std::uint8_t kCmdMp = kCmdMP;
// Carries the MP bit as well, so that the module is asked to identify itself in MP mode.
constexpr std::uint8_t kCmdIdentifyMp = kCmdIdentify | kCmdMP;
// When this runs out, FT_Read returns FT_OK with the bytes received so far, so a silent module
// shows as a count of 0 and not as an error status.
constexpr std::uint32_t kScanReadTimeoutMs = 50;
constexpr std::uint32_t kScanWriteTimeoutMs = 100;
// Larger than the 2 or 4 bytes accepted as answers, so a read lasts until its timeout and the
// count shows whether the answer had exactly the right length.
constexpr std::uint32_t kAnswerBufferSize = 512;
constexpr double kScanPauseSeconds = 3.0;

// Text of a fixed driver buffer up to its first NUL, never beyond the buffer.
std::string BufferText(const char* buffer, std::size_t size) {
    // Without a NUL the whole buffer is taken, so a text that fills it completely is not read past
    // its end.
    const void* nul = std::memchr(buffer, 0, size);
    return std::string(buffer, nul ? static_cast<const char*>(nul) - buffer : size);
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

OrvModCfgM::OrvModCfgM(const OrvModCfgMDeps& deps) : core_(deps) {}

// One zeroed record and its ring remain allocated, so index 0 can still be addressed, while
// LastModule -1 makes the loops over the table do nothing.
void OrvModCfgM::ResetTables() {
    Modules.assign(1, ModuleRecord{});
    LastModule = -1;
    ChainCount = 0;
    MaxModuleID = 0;
    ShownChain = 0;
    SameIdCables.clear();
    ModuleRing.assign(kRingSize, 0);
    RingWrite.assign(1, 0);
    RingRead.assign(1, 0);
}

// Returns the ID as the module sends it, 0..7, or -1 on any failure. The device is opened by
// serial number for this one question and closed again, so it must not be open already.
std::int16_t OrvModCfgM::OrvModCfgMfntReadDevID(const std::string& serial) {
    ID2xx& d = core_.svc.driver;
    std::int16_t result = -1;
    FT_HANDLE h = 0;
    FT_STATUS st = d.FT_OpenEx(serial.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &h);
    const bool opened = st == FT_OK;
    if (st == FT_OK) st = d.FT_SetTimeouts(h, kScanReadTimeoutMs, kScanWriteTimeoutMs);
    if (st == FT_OK) {
        std::uint8_t cmd = kCmdIdentify;
        std::uint32_t written = 0;
        st = d.FT_Write(h, &cmd, 1, &written);
    }
    if (st == FT_OK) {
        std::array<std::uint8_t, kAnswerBufferSize> answer{};
        std::uint32_t got = 0;
        st = d.FT_Read(h, answer.data(), kAnswerBufferSize, &got);
        // The ID is in the top three bits of the second byte, and the other bits must be 0. For
        // example 0x00 0x60 gives 3, which the scan stores as DevID 4, while 0x00 0x61 is refused.
        if (st == FT_OK && got == 2 && answer[0] == 0 && (answer[1] & 0x1F) == 0)
            result = static_cast<std::int16_t>(answer[1] >> 5);
    }
    // Asks for the opening's own result, since st may by now hold a later error and the device
    // must be closed in that case too.
    if (opened && h != 0) {
        // A failed close discards even a good ID, so the scan leaves the module out.
        if (d.FT_Close(h) != FT_OK) result = -1;
    }
    return result;
}

// Tells whether module b is cabled directly behind module a: -1 if so, 0 if not or if any driver
// call of the test fails. Both are set to MP mode and asked to identify themselves; the pair
// counts as linked when a answers for both and b is silent on its own connection. The direction
// matters, so (a, b) and (b, a) are different questions.
std::int16_t OrvModCfgM::OrvModCfgMfntLinked(int a, int b) {
    ID2xx& d = core_.svc.driver;
    ModuleRecord& ma = Modules[std::size_t(a)];
    ModuleRecord& mb = Modules[std::size_t(b)];
    bool linked = false;
    std::array<std::uint8_t, kAnswerBufferSize> answerA{};
    std::array<std::uint8_t, kAnswerBufferSize> answerB{};
    std::uint32_t gotA = 0;
    std::uint32_t gotB = 0;
    auto write = [&d](FT_HANDLE h, std::uint8_t cmd) {
        std::uint32_t written = 0;
        return d.FT_Write(h, &cmd, 1, &written);
    };
    FT_STATUS st = d.FT_OpenEx(ma.SerialNumber.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &ma.Handle);
    // A handle of 0 makes the clean-up below skip a module that was not opened.
    if (st != FT_OK) ma.Handle = 0;
    if (st == FT_OK) {
        st = d.FT_OpenEx(mb.SerialNumber.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &mb.Handle);
        if (st != FT_OK) mb.Handle = 0;
    }
    if (st == FT_OK) st = d.FT_SetTimeouts(ma.Handle, kScanReadTimeoutMs, kScanWriteTimeoutMs);
    if (st == FT_OK) st = d.FT_SetTimeouts(mb.Handle, kScanReadTimeoutMs, kScanWriteTimeoutMs);
    // Both modules get the MP command before either is asked, since the test relies on a passing
    // on the answer of b.
    if (st == FT_OK) st = write(ma.Handle, kCmdMp);
    if (st == FT_OK) st = write(mb.Handle, kCmdMp);
    if (st == FT_OK) st = write(ma.Handle, kCmdIdentifyMp);
    if (st == FT_OK) st = write(mb.Handle, kCmdIdentifyMp);
    if (st == FT_OK) st = d.FT_Read(ma.Handle, answerA.data(), kAnswerBufferSize, &gotA);
    if (st == FT_OK) st = d.FT_Read(mb.Handle, answerB.data(), kAnswerBufferSize, &gotB);
    // DevID counts from 1 and the answer from 0. With DevID 1 in front of DevID 2, a must send
    // four bytes whose second and fourth give 0 and 1 in their top three bits, and b must send
    // none; an answer from b itself rules out the link.
    if (st == FT_OK && gotA == 4 && gotB == 0 && (answerA[1] >> 5) == ma.DevID - 1 && (answerA[3] >> 5) == mb.DevID - 1)
        linked = true;
    // Runs after a failure as well, so that no opened module is left in MP mode. The results are
    // not kept in st, and both modules are stopped before either is closed.
    for (ModuleRecord* m : {&ma, &mb}) {
        if (m->Handle != 0) write(m->Handle, kCmdIdle);
    }
    for (ModuleRecord* m : {&ma, &mb}) {
        if (m->Handle != 0) d.FT_Close(m->Handle);
        m->Handle = 0;
    }
    return linked ? -1 : 0;
}

// Serves as the step of a search loop: called with the last hit plus one, it returns -1 once that
// passes LastModule. An ID of 9 also gives -1, which AssignChains relies on when it looks behind a
// module with ID 8.
std::int16_t OrvModCfgM::OrvModCfgMfntNextWithID(int start, int id) const {
    if (start < 0 || start > LastModule || id < 1 || id > 8) return -1;
    for (int i = start; i <= LastModule; ++i) {
        if (Modules[std::size_t(i)].DevID == id) return static_cast<std::int16_t>(i);
    }
    return -1;
}

// Of several modules with the same chain and ID, the one lowest in the table is returned. Chain 0
// is refused, so a module without a chain is not found here.
std::int16_t OrvModCfgM::OrvModCfgMfntFindModule(int chain, int id) const {
    if (chain < 1 || chain > ChainCount || id < 1 || id > MaxModuleID) return -1;
    for (int i = 0; i <= LastModule; ++i) {
        const ModuleRecord& m = Modules[std::size_t(i)];
        if (m.Chain == chain && m.DevID == id) return static_cast<std::int16_t>(i);
    }
    return -1;
}

// Rebuilds the table from nothing, so module indexes and settings from before a rescan no longer
// hold. It returns only after the pause below, and processes window events meanwhile.
void OrvModCfgM::OrvModCfgMsbrScan() {
    IControls& c = core_.svc.controls;
    ID2xx& d = core_.svc.driver;
    SpectrumTable& display = core_.Display;

    // Only the counters are reset here; the vectors keep their old contents until the loop below
    // resizes them for each module it accepts.
    LastModule = -1;
    ChainCount = 0;
    MaxModuleID = 0;
    SameIdCables.clear();
    std::string report;
    auto line = [&report](const std::string& text) {
        report += text;
        report += kCrLf;
    };
    // A rescan reuses the splash window of the last one: its bars start hidden as on a fresh window.
    for (int s = 0; s < 8; ++s) {
        for (const char* base : {"CHlbl", "DVlbl", "DevCntPBox"}) c.SetVisible(Indexed(base, s), false);
    }

    std::uint32_t count = 0;
    ILog& log = core_.svc.log;
    if (const FT_STATUS listed = d.FT_CreateDeviceInfoList(&count); listed != FT_OK) {
        line("FT_CreateDeviceInfoList() failed.");
        log.Error("modules",
                  "Scan: FT_CreateDeviceInfoList() failed with " + FtStatusText(listed) + "; no module can be found");
        // With no devices the rest still runs, so the report and the lists show an empty result
        // instead of the last scan's.
        count = 0;
    } else {
        // The header also names the binding in use, so that a report tells how the bus was read.
        const std::string binding = d.BindingName();
        line(" Number of D2xx devices detected - " + Dec(count) + (binding.empty() ? "" : "   (" + binding + ")"));
    }
    if (const std::string problem = d.BindingProblem(); !problem.empty()) {
        line(problem);
        // Said where a program started from a terminal is read, too: without a driver no module appears.
        if (count == 0) log.Warning("modules", "No USB devices were found: " + problem);
    }

    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t flags = 0, type = 0, id = 0, locId = 0;
        char serialBuf[kSerialBufferSize];
        char descBuf[kDescriptionBufferSize];
        std::memset(serialBuf, ' ', sizeof serialBuf);
        std::memset(descBuf, ' ', sizeof descBuf);
        FT_HANDLE handle = 0;
        if (const FT_STATUS detail =
                d.FT_GetDeviceInfoDetail(i, &flags, &type, &id, &locId, serialBuf, descBuf, &handle);
            detail != FT_OK) {
            line("FT_GetDeviceInfoDetail(" + Dec(i) + ") Failed");
            log.Error("modules", "Scan: FT_GetDeviceInfoDetail(" + Dec(i) + ") failed with " + FtStatusText(detail) +
                                     "; that device is left out");
            continue;
        }
        const std::string serial = BufferText(serialBuf, sizeof serialBuf);
        const std::string description = BufferText(descBuf, sizeof descBuf);
        const ModuleKind* kind = ModuleKindOfSerial(serial);
        // Other devices on the bus are passed over without a line in the report. The check of kind
        // also protects its use for the timer flag below.
        if (id != kModuleUsbId || !StartsWith(description, kModuleBoardDescription.data()) || !kind) continue;
        // A handle reported here means that the device is open, and OrvModCfgMfntReadDevID could
        // not open it a second time.
        if (handle != 0) {
            if (const FT_STATUS closed = d.FT_Close(handle); closed != FT_OK) {
                line("Device " + serial + " could not be closed.");
                log.Error("modules", "Scan: module " + serial + ": FT_Close() failed with " + FtStatusText(closed) +
                                         "; it is left out");
                continue;
            }
            handle = 0;
        }
        // Adding 1 turns the IDs 0..7 into 1..8 and the failure value -1 into 0, which the range
        // test then refuses.
        const int devId = OrvModCfgMfntReadDevID(serial) + 1;
        if (devId < 1 || devId > 8) {
            line("Device " + serial + " returned an invalid ID - " + Dec(devId - 1));
            // A module that could not even be opened: the binding's reason (no permission, say).
            const std::string why = d.OpenProblem();
            if (!why.empty()) line("    " + why);
            log.Error("modules", "Scan: module " + serial + " returned an invalid ID (" + Dec(devId - 1) +
                                     "); it is left out" + (why.empty() ? "" : ": " + why));
            continue;
        }
        MaxModuleID = static_cast<std::int16_t>(std::max<int>(MaxModuleID, devId));
        ++LastModule;
        // All per-module tables grow together, so one index serves them all. The third module has
        // LastModule 2 and rows 3, and its ring is the bytes from 2097152 up to 3145728.
        const auto rows = std::size_t(LastModule) + 1;
        Modules.resize(rows);
        // Growing can move the whole block, so a pointer obtained from Ring() before this does not
        // stay valid.
        ModuleRing.resize(rows * kRingSize);
        // resize() zeroes only bytes it adds; on a rescan the block may still hold data of an
        // earlier module.
        std::fill(ModuleRing.begin() + long((rows - 1) * kRingSize), ModuleRing.end(), std::uint8_t{0});
        RingWrite.resize(rows);
        RingRead.resize(rows);
        RingWrite.back() = 0;
        RingRead.back() = 0;
        display.SpcEventTotal.resize(rows);
        display.SpcEventPrev.resize(rows);
        display.SpcEventTotal.back() = 0;
        display.SpcEventPrev.back() = 0;

        ModuleRecord& m = Modules.back();
        m = ModuleRecord{};
        m.Flags = flags;
        m.Type = type;
        m.ID = id;
        m.LocId = locId;
        m.SerialNumber = serial;
        m.Description = description;
        m.Handle = handle;
        m.DevID = static_cast<std::int16_t>(devId);
        m.ResIndex = 8;
        m.TmrCode = 0;
        // Decides whether OrvModCfgMsbrShowChain shows the timer list in this module's row.
        m.TmrModule = kind->Timer ? 1 : 0;

        line("");
        // This is the position in the driver's list counted from 1, not the table index, so
        // numbers are skipped where devices were left out.
        line("  Dev #" + Dec(i + 1LL));
        line("    Flags        = " + Dec(m.Flags));
        line("    Type         = " + Dec(m.Type));
        line("    ID           = 0x" + StringMfntHex8(m.ID));
        line("    LocId        = 0x" + StringMfntHex8(m.LocId));
        line("    SerialNumber = " + m.SerialNumber);
        line("    Description  = " + m.Description);
        line("    Handle       = " + Dec(static_cast<long long>(m.Handle)));
        // Printed as the module sends it, counted from 0, while the chain listing further down
        // counts from 1: the same module can read "Dev ID = 2" here and "ID #3" there.
        line("    Dev ID       = " + Dec(m.DevID - 1));
    }

    if (MaxModuleID > 0) {
        for (int s = 0; s < 8; ++s) SplashSetBar(s, kBarStep, 0);
        AssignChains();
        FindSameIdCables();
    }

    // The pause also runs when nothing was found. Handlers may run during it, when the table is
    // already new but the chain and spectrum lists still show the last scan.
    const double start = core_.svc.clock.MonotonicSeconds();
    while (core_.svc.clock.MonotonicSeconds() - start < kScanPauseSeconds) core_.svc.pump.ProcessEvents();

    if (ChainCount > 0 && MaxModuleID > 0) {
        for (int chain = 1; chain <= ChainCount; ++chain) {
            line("");
            line("  Chain #" + Dec(chain));
            // Sorts each chain by ID. Modules that share chain and ID are all printed, unlike in
            // the spectrum list, which takes only the first.
            for (int id = 1; id <= MaxModuleID; ++id) {
                for (int i = 0; i <= LastModule; ++i) {
                    const ModuleRecord& m = Modules[std::size_t(i)];
                    if (m.Chain == chain && m.DevID == id) line("    ID #" + Dec(id) + ",  " + m.SerialNumber);
                }
            }
        }
    }
    // Must be stored before OrvModCfgMsbrReportWarnings runs, which builds the shown text from it.
    DeviceReport = report;
    log.Info("modules", "Scan: " + Dec(LastModule + 1LL) + " module(s) in " + Dec(ChainCount) + " chain(s)" +
                            (d.BindingName().empty() ? "" : " (" + d.BindingName() + ")"));
    for (const std::string& warning : OrvModCfgMsbrReportWarnings()) log.Warning("modules", warning);

    {
        // While this is held the row handlers do nothing; otherwise clearing the rows could write
        // the blank values into the new records.
        const BusyScope busy(ModCfgBusy);
        c.ListClear(kChainList);
        if (ChainCount > 0) {
            // The entry's data is the chain number, which RowModule and ChainSelectorClick read
            // back.
            for (int chain = 1; chain <= ChainCount; ++chain) c.ListAdd(kChainList, Dec(chain), chain);
        } else {
            // Data 0 names no chain, so the row handlers find no module to change.
            c.ListAdd(kChainList, "X", 0);
        }
        c.SetListIndex(kChainList, 0);
        for (int r = 0; r < 8; ++r) {
            c.SetText(Indexed("OrvDevSNlbl", r), "");
            c.SetListIndex(Indexed("OrvResCmBx", r), 8);
            c.SetListIndex(Indexed("OrvTmrCmBx", r), 0);
            c.SetValue(Indexed("OrvMPChBx", r), 0);
            c.SetValue(Indexed("OrvEnabledChBx", r), 0);
            c.SetText(Indexed("OrvCPSlbl", r), "0 ");
            c.SetText(Indexed("OrvErrlbl", r), "0 ");
        }
    }

    const BusyScope busy(display.State.UiBusy);
    c.ListClear(kSpectrumList);
    bool any = false;
    for (int chain = 1; chain <= ChainCount; ++chain) {
        for (int id = 1; id <= MaxModuleID; ++id) {
            const int m = OrvModCfgMfntFindModule(chain, id);
            if (m < 0) continue;
            // The entry's data is the module index. OrvModCfgMsbrSelectChainOf reads the chain
            // back from the text, so "Chain(" followed directly by the number must stay.
            c.ListAdd(kSpectrumList,
                      Modules[std::size_t(m)].SerialNumber + " [Chain(" + Dec(chain) + ")" + "/ID(" + Dec(id) + ")]",
                      m);
            any = true;
        }
    }
    if (!any) c.ListAdd(kSpectrumList, "No Spectra To Graph", -1);
    c.SetListIndex(kSpectrumList, 0);
}

// Goes through the IDs in ascending order, so a module's chain is settled before it is passed on.
// With IDs 1, 2 and 3 cabled in that order, ID 1 opens chain 1, ID 2 takes it over and then hands
// it to ID 3. Only ID + 1 is looked for behind a module, so with IDs 1 and 3 alone each opens its
// own chain.
void OrvModCfgM::AssignChains() {
    for (int id = 1; id <= MaxModuleID; ++id) {
        for (int i = OrvModCfgMfntNextWithID(0, id); i != -1; i = OrvModCfgMfntNextWithID(i + 1, id)) {
            ModuleRecord& mi = Modules[std::size_t(i)];
            // After eight chains a further module keeps chain 0, and so does one linked behind it;
            // ChainWarnings reports these if they are enabled.
            if (mi.Chain == 0 && ChainCount < 8) {
                ++ChainCount;
                mi.Chain = ChainCount;
                SplashChainCreated(ChainCount);
            }
            for (int j = OrvModCfgMfntNextWithID(0, id + 1); j != -1; j = OrvModCfgMfntNextWithID(j + 1, id + 1)) {
                if (OrvModCfgMfntLinked(i, j) == 0) continue;
                Modules[std::size_t(j)].Chain = mi.Chain;
                if (mi.Chain != 0) SplashModuleJoined(mi.Chain);
                // At most one module can be directly behind another, so the first link found ends
                // the search.
                break;
            }
        }
    }
}

}  // namespace orv
