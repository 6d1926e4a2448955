// Open, configure, start, stop, drain and close: command bytes, driver call order, status texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "AcqRig.h"

namespace orv {
namespace {

using acqtest::AddGroup;
using acqtest::Channel;
using acqtest::ModuleSpec;
using acqtest::ScriptedDriver;
using acqtest::SetUpModules;
using acqtest::Words;
using test::TestProgram;

using Calls = std::vector<std::string>;

// Rig for one program wired to a scripted driver. The modules are set up in the constructor, so a
// test only scripts failures or queued bytes, calls start or stop, and then reads the driver's
// call list, the log and the status line.
struct Connection {
    ScriptedDriver driver;
    // The program gets the driver's address when it is constructed. Members are built in the order
    // they are declared and destroyed in reverse, so the driver has to stay above this line to
    // outlive the program.
    TestProgram p{&driver};
    explicit Connection(const std::vector<ModuleSpec>& specs) {
        SetUpModules(*p, specs);
        // With the status line watched, a changed text enters the call list as "status ..." just
        // ahead of the next driver call. A text that repeats, or that no further driver call
        // follows, leaves no entry; the expected lists below depend on this.
        driver.statusWatch = &p.controls;
        p.clock.autoAdvance = 0.01;  // lets the stop's drain wait pass
    }
    std::string Status() { return p.controls.Text("Status"); }
};

// Each expected byte is put together from three parts: the timer code in the high four bits, 0x04
// for MP mode and 0x01 for running. Code 9 with MP gives 0x90 + 0x04 = 0x94 to configure and 0x95
// to start; with the timer flag 0 the high bits stay 0 whatever the code says.
TEST(Connection, ConfigureAndStartBytesFollowTheModuleSettings) {
    struct Case {
        int tmrModule, tmrCode, mp;
        std::uint8_t configure, start;
    } cases[] = {
        {1, 9, 1, 0x94, 0x95},  // timer module in MP mode
        {0, 9, 0, 0x00, 0x01},  // an ADC module never gets timer bits
        {0, 15, 1, 0x04, 0x05}, {1, 15, 0, 0xF0, 0xF1}, {1, 0, 0, 0x00, 0x01},
    };
    for (const auto& c : cases) {
        Connection k({{"USB_TMR_1", 1, 1, c.mp, 1, c.tmrModule, c.tmrCode}});
        k.p->Acquire.AcquireMsbrStart();
        // Comparing the whole vector also proves that the start sends nothing beyond these two
        // bytes.
        EXPECT_EQ(k.driver.written["USB_TMR_1"], (std::vector<std::uint8_t>{c.configure, c.start}))
            << "timer " << c.tmrModule << " code " << c.tmrCode << " MP " << c.mp;
        k.p->Acquire.AcquireMsbrStop();
        EXPECT_EQ(k.driver.written["USB_TMR_1"].back(), 0x00) << "the stop byte";
    }
}

TEST(Connection, StartOpensAndConfiguresEveryEnabledModuleBeforeAnyRuns) {
    // The values of a spec are name, chain, ID, MP, enabled, timer module and timer code, with the
    // later ones optional. The second module is therefore disabled, and the third is a timer with
    // code 3, which yields 0x30 and 0x31 below.
    Connection k({{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1, 0, 0}, {"USB_TMR_3", 3, 1, 0, 1, 1, 3}});
    k.p.clock.tickBase = 777000;
    k.p->Acquire.AcquireMsbrStart();
    // Two passes show here: each enabled module is opened, purged, given its timeouts and latency,
    // and configured; only then do the start bytes go out, in module order. "Acquisition Starting"
    // is missing from the list because it is set after the last driver call.
    EXPECT_EQ(k.driver.calls, (Calls{
                                  "OpenEx USB_ADC_1 1",
                                  "Purge USB_ADC_1 3",
                                  "SetTimeouts USB_ADC_1 250 1000",
                                  "SetLatencyTimer USB_ADC_1 5",
                                  "Write USB_ADC_1 0x00",
                                  "OpenEx USB_TMR_3 1",
                                  "Purge USB_TMR_3 3",
                                  "SetTimeouts USB_TMR_3 250 1000",
                                  "SetLatencyTimer USB_TMR_3 5",
                                  "Write USB_TMR_3 0x30",
                                  "Write USB_ADC_1 0x01",
                                  "Write USB_TMR_3 0x31",
                              }));
    EXPECT_EQ(k.Status(), "Acquisition Starting");
    EXPECT_EQ(k.p->Orv.StartConfirmed, -1);
    EXPECT_EQ(k.p->Acquire.LastRateTick, 777000.0);
    // A handle other than 0 marks an open module; the stop sets it back to 0.
    EXPECT_NE(k.p->ModCfg.Modules[0].Handle, 0u);
    EXPECT_EQ(k.p->ModCfg.Modules[1].Handle, 0u) << "a disabled module is not opened";
    EXPECT_NE(k.p->ModCfg.Modules[2].Handle, 0u);
    EXPECT_EQ(k.p->Advisory.DeferredAdvisory, 0);
}

TEST(Connection, TheStartTimeIsTheUnsignedTickCount) {
    Connection k({{"USB_ADC_1", 1, 1}});
    // 0xFFFFFF00 is 4294967040 unsigned, but would be -256 as a signed 32-bit number.
    k.p.clock.tickBase = 0xFFFFFF00u;  // top bit set: read as unsigned, not as a negative number
    k.p->Acquire.AcquireMsbrStart();
    EXPECT_EQ(k.p->Acquire.LastRateTick, 4294967040.0);
}

TEST(Connection, AModuleThatCannotBeOpenedEndsTheStartAndQueuesTheStop) {
    Connection k({{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1}, {"USB_ADC_3", 3, 1}});
    // An entry names a call and a module, and each driver call that begins with it fails. An entry
    // set before the start thus hits the start, and one set after it hits only the stop.
    k.driver.failing = {"OpenEx USB_ADC_2"};
    k.p->Acquire.AcquireMsbrStart();
    // The list breaks off at the failed open: the third module is not tried, and the second pass
    // with the start bytes never happens, not even for the module already configured.
    EXPECT_EQ(k.driver.calls, (Calls{
                                  "OpenEx USB_ADC_1 1",
                                  "Purge USB_ADC_1 3",
                                  "SetTimeouts USB_ADC_1 250 1000",
                                  "SetLatencyTimer USB_ADC_1 5",
                                  "Write USB_ADC_1 0x00",
                                  "OpenEx USB_ADC_2 1",
                              }));
    // -2 is the request for a stop, where a good start leaves 0. The start does not carry it out
    // itself, so the test calls the stop further down.
    EXPECT_EQ(k.p->Advisory.DeferredAdvisory, -2);
    EXPECT_EQ(k.Status(), "Acquisition Starting");
    EXPECT_EQ(k.p->Orv.StartConfirmed, -1);
    EXPECT_EQ(k.driver.written["USB_ADC_1"], (std::vector<std::uint8_t>{0x00})) << "opened but never started";
    EXPECT_EQ(
        k.p.log.Texts(LogLevel::Error),
        std::vector<std::string>{"module USB_ADC_2 (chain 2, ID 1): FT_OpenEx() failed with FT_DEVICE_NOT_FOUND (2)"});

    // The queued stop drains and closes the opened module; the others fail on handle 0.
    k.driver.calls.clear();
    k.p->Acquire.AcquireMsbrStop();
    // Each pass still visits all three modules in order, so those with handle 0 fail in every one.
    // The second "Write #0" has no status entry after it because the text is unchanged, and the
    // last "Close #0" has none because no call follows; purge and close alternate their texts, so
    // those show each time.
    EXPECT_EQ(k.driver.calls, (Calls{
                                  "status Acquisition Starting",
                                  "Write USB_ADC_1 0x00",
                                  "Write #0 0x00",
                                  "status FT_Write() failed.",
                                  "Write #0 0x00",
                                  "QueueStatus USB_ADC_1",
                                  "QueueStatus #0",
                                  "status FT_GetQueueStatus Failed",
                                  "QueueStatus #0",
                                  "Purge USB_ADC_1 3",
                                  "Close USB_ADC_1",
                                  "Purge #0 3",
                                  "status FT_Purge() failed.",
                                  "Close #0",
                                  "status FT_Close() failed.",
                                  "Purge #0 3",
                                  "status FT_Purge() failed.",
                                  "Close #0",
                              }));
    EXPECT_EQ(k.Status(), "Acquisition Stopped");
    for (const auto& m : k.p->ModCfg.Modules) EXPECT_EQ(m.Handle, 0u);
}

TEST(Connection, AFailedStepIsShownAndTheStartGoesOn) {
    // The status line keeps its fixed text; the log names the module, the call and the status.
    struct Case {
        const char* op;
        const char* status;
        // Texts expected in the log, in order. The write case has two because the failing entry
        // matches both the configure byte and the start byte of the module.
        std::vector<std::string> logged;
    } cases[] = {
        {"Purge", "FT_Putge() failed.", {"FT_Purge()"}},
        {"SetTimeouts", "FT_SetTimeouts() failed.", {"FT_SetTimeouts()"}},
        {"SetLatencyTimer", "FT_SetLatencyTimer() failed.", {"FT_SetLatencyTimer()"}},
        {"Write", "FT_Write() failed.", {"FT_Write() of the configure byte", "FT_Write() of the start byte"}},
    };
    for (const auto& c : cases) {
        Connection k({{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1}});
        k.driver.failing = {std::string(c.op) + " USB_ADC_1"};
        k.p->Acquire.AcquireMsbrStart();
        // The failure shows before the next call, and every later call is still made.
        const auto& calls = k.driver.calls;
        // rfind with position 0 tests whether the entry starts with the text, so this finds the
        // first call of that kind for module 1; for "Write" that is the configure byte.
        const auto failed = std::find_if(calls.begin(), calls.end(), [&](const std::string& s) {
            return s.rfind(std::string(c.op) + " USB_ADC_1", 0) == 0;
        });
        ASSERT_NE(failed, calls.end());
        // The next entry is dereferenced below, so it has to exist first.
        ASSERT_NE(failed + 1, calls.end());
        EXPECT_EQ(*(failed + 1), std::string("status ") + c.status) << c.op;
        // Status entries begin with a small "s" and driver calls with a capital, so this counts
        // driver calls alone: two modules with five setup calls and one start byte each make 12.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s[0] != 's'; }), 12)
            << c.op;
        EXPECT_EQ(calls.back(), "Write USB_ADC_2 0x01") << c.op;
        EXPECT_EQ(k.Status(), "Acquisition Starting") << c.op;
        EXPECT_EQ(k.p->Advisory.DeferredAdvisory, 0);
        std::vector<std::string> expected;
        for (const std::string& call : c.logged)
            expected.push_back("module USB_ADC_1 (chain 1, ID 1): " + call + " failed with FT_IO_ERROR (4)");
        EXPECT_EQ(k.p.log.Texts(LogLevel::Error), expected) << c.op;
    }
}

TEST(Connection, StopTellsEveryModuleDrainsReadsAndCloses) {
    Connection k({{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1, 0, 0}, {"USB_ADC_3", 3, 1}});
    k.p->Acquire.AcquireMsbrStart();
    // Drops the calls made by the start, leaving the list to the stop alone.
    k.driver.calls.clear();
    // Both values are set by hand so that the checks below can only pass if the stop itself
    // changes them.
    k.p->Orv.Running = -1;
    k.p->Display.State.RedrawFlags = 0;
    k.p->Acquire.AcquireMsbrStop();
    // The stop works in passes: stop bytes to all enabled modules first, then the queue queries of
    // the drain, and purge and close last. Purging a module before its drain would throw away
    // events not yet read.
    EXPECT_EQ(k.driver.calls, (Calls{
                                  "status Acquisition Starting",
                                  "Write USB_ADC_1 0x00",
                                  "Write USB_ADC_3 0x00",
                                  "QueueStatus USB_ADC_1",
                                  "QueueStatus USB_ADC_3",
                                  "Purge USB_ADC_1 3",
                                  "Close USB_ADC_1",
                                  "Purge USB_ADC_3 3",
                                  "Close USB_ADC_3",
                              }));
    EXPECT_EQ(k.Status(), "Acquisition Stopped");
    EXPECT_EQ(k.p->Orv.Running, 0);
    EXPECT_EQ(k.p->Orv.FinalRateDue, -1);
    // An exact comparison: both redraw bits are set and no other.
    EXPECT_EQ(k.p->Display.State.RedrawFlags, kRedrawData | kRedrawLabels);
    for (const auto& m : k.p->ModCfg.Modules) EXPECT_EQ(m.Handle, 0u);
}

TEST(Connection, AFailedStopStepIsShownAndTheStopGoesOn) {
    struct Case {
        const char* op;
        const char* status;
        const char* logged;
    } cases[] = {
        {"Write", "FT_Write() failed.", "FT_Write() of the stop byte"},
        {"Purge", "FT_Purge() failed.", "FT_Purge()"},
        {"Close", "FT_Close() failed.", "FT_Close()"},
    };
    for (const auto& c : cases) {
        Connection k({{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1}});
        k.p->Acquire.AcquireMsbrStart();
        k.driver.calls.clear();
        // Set after the start, so the modules open and run normally and the failure falls in the
        // stop.
        k.driver.failing = {std::string(c.op) + " USB_ADC_1"};
        k.p->Acquire.AcquireMsbrStop();
        const auto& calls = k.driver.calls;
        const auto failed = std::find_if(calls.begin(), calls.end(), [&](const std::string& s) {
            return s.rfind(std::string(c.op) + " USB_ADC_1", 0) == 0;
        });
        ASSERT_NE(failed, calls.end()) << c.op;
        EXPECT_EQ(*(failed + 1), std::string("status ") + c.status) << c.op;
        EXPECT_EQ(calls.back(), "Close USB_ADC_2") << c.op;
        EXPECT_EQ(k.Status(), "Acquisition Stopped") << c.op;
        // The handle is cleared in the close case too, so a failed close does not leave the module
        // marked as open.
        EXPECT_EQ(k.p->ModCfg.Modules[0].Handle, 0u);
        EXPECT_EQ(k.p.log.Texts(LogLevel::Error),
                  std::vector<std::string>{std::string("module USB_ADC_1 (chain 1, ID 1): ") + c.logged +
                                           " failed with FT_IO_ERROR (4)"})
            << c.op;
    }
}

TEST(Connection, WithNoModulesStartAndStopOnlyReport) {
    Connection k({});
    k.p->Acquire.AcquireMsbrStart();
    EXPECT_EQ(k.Status(), "Acquisition Starting");
    EXPECT_EQ(k.p->Orv.StartConfirmed, -1);
    k.p->Acquire.AcquireMsbrStop();
    EXPECT_EQ(k.Status(), "Acquisition Stopped");
    // The list stays empty although the status line changed twice, because status texts are noted
    // only when a driver call is made.
    EXPECT_TRUE(k.driver.calls.empty());
}

// The drain wait lasts half a second of monotonic time, whatever the time of day does, and lets
// no window event run; what the modules send meanwhile is counted.
TEST(Connection, TheDrainWaitIsHalfASecondEvenAcrossMidnight) {
    // Noon is the plain case. From 86399.9 midnight falls 0.1 s into the wait and from 86399.6 it
    // falls 0.4 s in; a wait measured by the time of day would see its start lie ahead of the
    // present.
    for (double timeOfDay : {43200.0, 86399.9, 86399.6}) {
        Connection k({{"USB_ADC_1", 1, 1}});
        AddGroup(*k.p, 0, {1}, {0});
        k.p->Acquire.AcquireMsbrStart();
        k.p.clock.timeOfDay = timeOfDay;
        double stopByteAt = -1;
        double readAt = -1;
        // The hook sees the text of each driver call and notes the clock at the stop byte and at
        // the first queue query; the time between them is the drain wait.
        k.driver.onCall = [&](const std::string& call) {
            if (call == "Write USB_ADC_1 0x00") stopByteAt = k.p.clock.seconds;
            // Only the first query counts. The drain may ask again until the driver is empty, and
            // a later query would make the wait look longer.
            if (call == "QueueStatus USB_ADC_1" && readAt < 0) {
                readAt = k.p.clock.seconds;
                // Events that were still on their way 0.45 s after the stop byte.
                if (readAt - stopByteAt >= 0.45) k.driver.Queue("USB_ADC_1", Words(1, 321, 6));
            }
        };
        // Taken after the start, so pump calls made there do not count against the wait.
        const int pumped = k.p.pump.calls;
        k.p->Acquire.AcquireMsbrStop();
        const double waited = readAt - stopByteAt;
        EXPECT_GE(waited, 0.5) << "time of day " << timeOfDay;
        EXPECT_LT(waited, 0.55) << "time of day " << timeOfDay;
        EXPECT_EQ(k.p.pump.calls, pumped) << "the wait processes no window events";
        EXPECT_EQ(Channel(*k.p, 0, 321), 6.0) << "events sent during the wait reach the spectrum";
        EXPECT_EQ(k.Status(), "Acquisition Stopped");
    }
}

// After the stop byte and the drain wait nothing more arrives: the final read takes every byte the
// driver holds, also a tail that is no multiple of 4, and the decoder completes the last event.
TEST(Connection, TheDrainReadsEveryByteTheDriverHoldsAndCountsTheLastEvent) {
    struct Case {
        const char* what;
        std::vector<int> ids;  // the words of one event (an MP chain of modules 1..n)
        int events;
        std::vector<std::uint8_t> tail;  // bytes after the events
        double badRun;
    } cases[] = {
        {"1,001 single words", {1}, 1001, {}, 0},
        {"one word", {1}, 1, {}, 0},
        {"a 3-module MP chain, 6 bytes an event", {1, 2, 3}, 5, {}, 0},
        {"a 3-module MP chain, 1,001 events", {1, 2, 3}, 1001, {}, 0},
        {"a word and one byte of the next", {1}, 3, {0x01}, 0},
    };
    for (const auto& c : cases) {
        std::vector<ModuleSpec> specs;
        std::vector<int> spectra;
        for (int id : c.ids) {
            // Several words make one MP chain: all modules share chain 1 and have MP set. A single
            // word gives a plain module without MP.
            specs.push_back({"USB_ADC_" + std::to_string(id), 1, id, c.ids.size() > 1 ? 1 : 0});
            spectra.push_back(id - 1);
        }
        Connection k(specs);
        AddGroup(*k.p, 0, c.ids, spectra);
        k.p->Acquire.AcquireMsbrStart();
        std::vector<std::uint8_t> stream;
        for (int e = 0; e < c.events; ++e)
            for (int id : c.ids) acqtest::PutWord(stream, id, 100 * id + e % 50);
        stream.insert(stream.end(), c.tail.begin(), c.tail.end());
        // The whole stream is queued at the first module, which delivers the words of all modules
        // in its chain.
        k.driver.Queue("USB_ADC_1", stream);
        k.p->Orv.Running = -1;
        k.p->Acquire.AcquireMsbrStop();
        for (std::size_t w = 0; w < c.ids.size(); ++w)
            EXPECT_EQ(acqtest::SpectrumSum(*k.p, spectra[w]), c.events) << c.what << ", word " << w + 1;
        // Values repeat every 50 events, so the last event has a known channel and count. With
        // 1,001 events the last index is 1000: channel 100 + 0, hit 1000 / 50 + 1 = 21 times.
        // Losing only that event would leave 20.
        EXPECT_EQ(Channel(*k.p, 0, 100 + (c.events - 1) % 50), (c.events - 1) / 50 + 1.0)
            << c.what << ": the last event";
        // The tail is shorter than one event, so it has to remain as carried bytes: 1 in the last
        // case, otherwise 0.
        EXPECT_EQ(k.p->Acquire.EventGroups[0].PartialCount, static_cast<std::int16_t>(c.tail.size())) << c.what;
        // Everything was read before the purge: the purge threw nothing away.
        std::size_t read = 0;
        // The prefix "Read USB_ADC_1 " is 15 characters long, so what follows it is the byte count
        // of that read.
        for (const auto& call : k.driver.Calls("Read USB_ADC_1 ")) read += std::stoul(call.substr(15));
        EXPECT_EQ(read, stream.size()) << c.what;
    }
}

// A backlog larger than the ring at the stop is read, decoded and read again until the driver is
// empty.
TEST(Connection, TheDrainEmptiesABacklogLargerThanTheRing) {
    Connection k({{"USB_ADC_1", 1, 1}});
    AddGroup(*k.p, 0, {1}, {0});
    k.p->Acquire.AcquireMsbrStart();
    k.driver.recordReads = false;
    const int events = 1500001;  // 3,000,002 bytes
    k.driver.Queue("USB_ADC_1", Words(1, 4321, events));
    k.p->Orv.Running = -1;
    k.p->Acquire.AcquireMsbrStop();
    // All events carry the same value, so this one channel shows both losses and double counting.
    EXPECT_EQ(Channel(*k.p, 0, 4321), events);
    // No error episode means the two-byte framing stayed in step over the repeated reads.
    EXPECT_EQ(k.p->Acquire.EventGroups[0].ErrorEpisodes, 0.0);
}

// The stop closes the last interval of acquisition time at the stop byte, so the saved time is the
// time the run lasted: also a run shorter than the first rate update, and one with an update in it.
TEST(Connection, TheStopAddsTheTimeUpToTheStopByte) {
    struct Case {
        double beforeUpdate, afterUpdate;  // seconds of the run before and after a rate update
        bool update;
    } cases[] = {{0.2, 0, false}, {0.013, 0, false}, {1.0, 0.532, true}, {2.0, 1.15, true}};
    for (const auto& c : cases) {
        Connection k({{"USB_ADC_1", 1, 1}});
        // The clock stands still except for the explicit advances, so the length of the run is
        // known exactly.
        k.p.clock.autoAdvance = 0;
        k.p->Acquire.AcquireMsbrBuildEventGroups();
        SpectrumDef& def = k.p->Display.SpcDefs[0];
        // Acquisition time is booked under the spectrum's data selection; choosing 4 rather than 0
        // shows that the right entry is used.
        def.DataSel = 4;
        k.p->Acquire.AcquireMsbrStart();
        k.p->Orv.Running = -1;
        k.p.clock.Advance(c.beforeUpdate);
        // An update books the time so far, and the stop may then add only the rest: 1.0 + 0.532 =
        // 1.532 s in the third case. Without an update the stop has to book the entire run.
        if (c.update) k.p->Acquire.AcquireMsbrUpdateRates();
        k.p.clock.Advance(c.afterUpdate);
        k.p.clock.autoAdvance = 0.01;  // the drain wait passes (0.5 s), and must add nothing
        k.p->Acquire.AcquireMsbrStop();
        const double run = c.beforeUpdate + c.afterUpdate;
        EXPECT_NEAR(def.SelTime[4], run, 1e-9) << run;
        // The final rate update after the stop adds nothing more.
        k.p->Acquire.AcquireMsbrUpdateRates();
        EXPECT_NEAR(def.SelTime[4], run, 1e-9) << run;
        double others = 0;
        // Sums the six other selections, none of which may have received any time.
        for (std::size_t sel = 0; sel < 7; ++sel) others += sel == 4 ? 0 : def.SelTime[sel];
        EXPECT_EQ(others, 0.0);
    }
}

}  // namespace
}  // namespace orv
