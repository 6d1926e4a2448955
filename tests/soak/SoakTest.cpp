// Soak: the installed OrvSim with eight modules at the boards' full throughput for ORV_SOAK_SECONDS
// (default 600) of real time, driven from outside only.
//
// - Nothing lost: a simulated module's stream depends only on its bench block and the time since
//   its start byte, so the test makes the same streams again in-process (same bench, a manual
//   clock) and decodes them with its own decoder. Every Save Data taken during the run and after
//   the Stop must equal, channel by channel, the first N events of the remade stream, N being the
//   counts the program logged; a gap anywhere (a dropped read, a full ring, a lost tick) would
//   show as a difference. The final N must also be what the module delivered between the start
//   and the stop.
// - Memory flat: resident memory from /proc at one minute and at the end.
// - Responsive: round trips of orv-advise. An execute that does nothing ("ADVISORY=") measures how
//   long the event loop takes to answer; New File ("ADVISORY=7") waits for the next tick, so its
//   round trip, less the client's own cost, says how late the ticks come.
// - Faults: one module is unplugged half-way; one sends stray bytes and loses bytes. The program
//   must keep running and the other modules must keep counting.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "E2eSupport.h"
#include "OrvSim/Bench.h"

namespace orv::e2e {
namespace {

constexpr int kModules = 8;
constexpr int kFaultyData = 4;   // index of the module with stray and dropped bytes
constexpr int kUnplugged = 7;    // index of the module that is unplugged half-way
constexpr double kTickMs = 166;  // the main timer's period
// Events per second asked of each module: more than a board carries (ORV_SOAK_RATE to compare).
const double kRate = [] {
    const char* v = std::getenv("ORV_SOAK_RATE");
    return v && *v ? std::atof(v) : 600000.0;
}();

double Env(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

std::string Serial(int i) { return "USB_ADC_00" + std::to_string(11 + i); }

struct Memory {
    double rssMb = 0, hwmMb = 0;
};

Memory ReadMemory(pid_t pid) {
    Memory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) m.rssMb = std::atof(line.c_str() + 6) / 1024.0;
        if (line.rfind("VmHWM:", 0) == 0) m.hwmMb = std::atof(line.c_str() + 6) / 1024.0;
    }
    return m;
}

// CPU time of each thread of a process, by thread name, in seconds: the program's user-interface
// thread is the main thread (its id is the process id, named "main" here), the simulated bench's
// thread names itself "orvsim-bench". Threads of one name are added up. schedstat counts nanoseconds
// on the CPU; the clock ticks of stat are too coarse for a share of a tenth of a per cent.
std::map<std::string, double> ThreadCpu(pid_t pid) {
    std::map<std::string, double> out;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(task.c_str());
    if (!dir) return out;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = task + "/" + e->d_name;
        std::ifstream sched(base + "/schedstat");
        double ns = 0;
        if (!(sched >> ns)) continue;
        std::string name;
        std::ifstream comm(base + "/comm");
        std::getline(comm, name);
        if (std::string(e->d_name) == std::to_string(pid)) name = "main";
        out[name] += ns * 1e-9;
        out["all"] += ns * 1e-9;
    }
    ::closedir(dir);
    return out;
}

// Share of one core each thread name took between two readings `seconds` apart.
std::map<std::string, double> CpuShares(const std::map<std::string, double>& before,
                                        const std::map<std::string, double>& after, double seconds) {
    std::map<std::string, double> share;
    for (const auto& [name, t] : after) {
        const auto it = before.find(name);
        share[name] = (t - (it == before.end() ? 0.0 : it->second)) / seconds;
    }
    return share;
}

void PrintShares(const char* what, const std::map<std::string, double>& shares) {
    std::printf("[soak] CPU %s, share of one core:", what);
    for (const auto& [name, s] : shares) std::printf(" %s %.3f %%", name.c_str(), 100 * s);
    std::printf("\n");
}

double ShareOf(const std::map<std::string, double>& shares, const std::string& name) {
    const auto it = shares.find(name);
    return it == shares.end() ? 0.0 : it->second;
}

struct Snapshot {
    double at = 0;                            // seconds after the Start reply
    std::vector<std::vector<double>> counts;  // per module
    std::vector<double> totals;
    std::vector<double> seconds;  // the saved acquisition time per module
};

// Save Data through orv-advise, and the module blocks of the file it reports.
void TakeSnapshot(OrvSimProcess& orv, double at, const std::vector<std::string>& listTexts,
                  std::vector<Snapshot>& snaps, std::vector<std::string>& failures) {
    static const std::regex saved("Data Saved in (\\S+)");
    const CommandResult r = orv.Advise("ADVISORY=8");
    std::smatch m;
    if (r.exitCode != 0 || !std::regex_search(r.out, m, saved)) {
        failures.push_back("Save Data failed: " + r.out + r.err);
        return;
    }
    std::string error;
    const auto log = ParseDataLog(ReadFile(m[1].str()), &error);
    if (!log) {
        failures.push_back(m[1].str() + ": " + error);
        return;
    }
    Snapshot s;
    s.at = at;
    for (const auto& text : listTexts) {
        const LogBlock* b = log->Find(text, "1/1");
        if (!b) {
            failures.push_back("no block of " + text + " in " + m[1].str());
            return;
        }
        s.counts.push_back(b->counts);
        double total = 0;
        for (double c : b->counts) total += c;
        s.totals.push_back(total);
        s.seconds.push_back(b->seconds);
    }
    snaps.push_back(std::move(s));
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// What the remade stream of one module says about the snapshots.
struct Regenerated {
    std::vector<int> mismatches;  // per snapshot: channels that differ (-1: never reached)
    double finalAt = -1;          // simulated seconds after the start at which the final count was reached
    std::uint64_t goodEvents = 0;
    double cpuSeconds = 0;  // this thread's CPU time for the remake
    double streamSeconds = 0;
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

Regenerated Regenerate(const sim::DeviceSpec& spec, const std::vector<Snapshot>& snaps, int module,
                       double limitSeconds) {
    Regenerated out;
    const double cpu0 = ThreadCpuSeconds();
    out.mismatches.assign(snaps.size(), -1);
    sim::DeviceSpec one = spec;
    one.behind.clear();
    one.unplugAfter.reset();
    sim::ManualClock clock;
    auto driver = sim::MakeDriver(sim::Bench{{one}}, clock.AsClock());
    std::uint32_t count = 0;
    driver->FT_CreateDeviceInfoList(&count);
    FT_HANDLE h = 0;
    if (driver->FT_OpenEx(one.serial.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK) return out;
    std::uint32_t done = 0;
    const std::uint8_t configure = 0, start = 1;  // an ADC outside MP mode
    driver->FT_Write(h, &configure, 1, &done);
    driver->FT_Write(h, &start, 1, &done);

    std::vector<double> hist(kChannels, 0.0);
    ReferenceDecoder decoder({spec.id});
    std::size_t next = 0;
    const double finalTotal = snaps.back().totals[static_cast<std::size_t>(module)];
    double t = 0;
    auto compare = [&](std::size_t k) {
        int diff = 0;
        const auto& want = snaps[k].counts[static_cast<std::size_t>(module)];
        for (int c = 0; c < kChannels; ++c)
            diff += hist[static_cast<std::size_t>(c)] != want[static_cast<std::size_t>(c)];
        out.mismatches[k] = diff;
    };
    auto settle = [&] {
        while (next < snaps.size() &&
               static_cast<double>(decoder.Good()) == snaps[next].totals[static_cast<std::size_t>(module)])
            compare(next++);
    };
    settle();
    std::vector<std::uint8_t> buffer(1 << 20);
    // Millisecond steps: the time of the final count is also the measure of the saved run time.
    const auto step = std::chrono::milliseconds(1);
    while (next < snaps.size() && t < limitSeconds) {
        clock.Advance(step);
        t += 0.001;
        std::uint32_t queued = 0, got = 0;
        driver->FT_GetQueueStatus(h, &queued);
        if (queued == 0) continue;
        driver->FT_Read(h, buffer.data(), std::min<std::uint32_t>(queued, static_cast<std::uint32_t>(buffer.size())),
                        &got);
        decoder.Feed(buffer.data(), got, [&](const std::array<int, 8>& v) {
            hist[static_cast<std::size_t>(v[0])] += 1;
            if (static_cast<double>(decoder.Good()) == finalTotal && out.finalAt < 0) out.finalAt = t;
            settle();
        });
    }
    out.goodEvents = decoder.Good();
    out.cpuSeconds = ThreadCpuSeconds() - cpu0;
    out.streamSeconds = t;
    return out;
}

TEST(Soak, EightModulesAtFullThroughput) {
    const double seconds = Env("ORV_SOAK_SECONDS", 600);
    const double snapshotEvery = std::max(5.0, seconds / 10);
    Sandbox sandbox("soak");
    std::string installLog;
    ASSERT_TRUE(sandbox.Install(&installLog)) << installLog;

    // Eight single modules, each a chain of its own. The time of the unplug counts from the
    // program's start; the acquisition starts a few seconds later.
    std::string bench = "# soak bench: eight modules at full throughput\n";
    for (int i = 0; i < kModules; ++i) {
        bench += "[module]\nserial = " + Serial(i) +
                 "\nid = 1\nsource = peaks\nrate = " + std::to_string(static_cast<long>(kRate)) +
                 "\nseed = " + std::to_string(7001 + i) + "\npeaks = " + std::to_string(400 + 700 * i) + ":3:1, " +
                 std::to_string(1000 + 600 * i) + ":8:0.5\nbackground = 0.5\ndecay = 1500\n";
        if (i == kFaultyData) bench += "stray_every = 1000\ndrop_every = 3000\n";
        if (i == kUnplugged) bench += "unplug_after = " + std::to_string(static_cast<long>(seconds / 2)) + "\n";
    }
    WriteFile(sandbox.CfgDir() / "OrvSim.bench", bench);
    std::string cfg = "[OrvModCfg]\n\n";
    for (int i = 0; i < kModules; ++i)
        cfg += "OrvModCfg(" + std::to_string(i) + ") = " + Serial(i) + ", " + std::to_string(i + 1) +
               ", 1, 8, 00, 0, 0, 1\n";
    WriteFile(sandbox.CfgDir() / "OrvSim.cfg", WithCrLf(cfg));
    // No GateSets: the installed demonstration set names modules this bench does not have, and
    // OrvSim would stop at start-up to say so.
    WriteFile(sandbox.GstDir() / "OrvSim.gst", "\r\n");
    std::string parseError;
    const auto parsed = sim::ParseBench(bench, sandbox.CfgDir(), &parseError);
    ASSERT_TRUE(parsed) << parseError;

    OrvSimProcess orv(sandbox);
    const double launched = NowSeconds();
    ASSERT_TRUE(orv.Start());
    ASSERT_TRUE(orv.WaitReady(120)) << orv.Log();
    // Idle: the program with its modules stopped, before anything asks it for anything.
    const double idleSeconds = Env("ORV_SOAK_IDLE_SECONDS", 20);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto idleCpu0 = ThreadCpu(orv.Pid());
    const double idle0 = NowSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    const auto idleShares = CpuShares(idleCpu0, ThreadCpu(orv.Pid()), NowSeconds() - idle0);
    const double t0 = NowSeconds();
    const CommandResult start = orv.Advise("ADVISORY=4");
    const double t1 = NowSeconds();
    ASSERT_EQ(start.exitCode, 0) << start.out << start.err;
    // Running: from a few seconds after the Start (the scan and first spectra are behind) to the Stop.
    std::map<std::string, double> runCpu0;
    double run0 = 0;
    bool haveRunCpu = false;
    const double unplugAt = launched + seconds / 2 - t1;  // seconds after the Start reply

    std::vector<double> loopTrips, tickGaps;
    std::vector<double> gapEnds;  // when each tick gap ended, in seconds after the Start reply
    std::vector<Snapshot> snaps;
    std::vector<std::string> failures;
    bool sawQueueFailure = false;
    Memory atMinute, atEnd;
    bool haveMinute = false;
    const double quietSeconds = Env("ORV_SOAK_QUIET_SECONDS", 30);
    std::map<std::string, double> quietShares;
    bool haveQuiet = false;
    double nextSnapshot = snapshotEvery;
    std::vector<std::string> listTexts;
    for (int i = 0; i < kModules; ++i) listTexts.push_back(Serial(i) + " [Chain(" + std::to_string(i + 1) + ")/ID(1)]");
    auto takeSnapshot = [&](double at) { TakeSnapshot(orv, at, listTexts, snaps, failures); };

    // The probes use a connection of their own, so that no client start-up sits between a reply
    // and the next request: back-to-back New File requests are then answered at the ends of
    // consecutive ticks, and the gaps between the replies are the tick intervals.
    LinkClient link;
    ASSERT_TRUE(link.Connect(sandbox.AdvisorySocket()));
    while (NowSeconds() - t1 < seconds) {
        const double now = NowSeconds() - t1;
        if (!orv.Running()) {
            failures.push_back("OrvSim ended during the run");
            break;
        }
        if (!haveRunCpu && now >= 5) {
            runCpu0 = ThreadCpu(orv.Pid());
            run0 = NowSeconds();
            haveRunCpu = true;
        }
        // A quiet spell without any probe: the share of the ticks alone, since New File and Save
        // Data (each writing and syncing a file) run on the user-interface thread too.
        if (!haveQuiet && now >= 20) {
            const auto quiet0 = ThreadCpu(orv.Pid());
            const double q0 = NowSeconds();
            std::this_thread::sleep_for(std::chrono::duration<double>(quietSeconds));
            quietShares = CpuShares(quiet0, ThreadCpu(orv.Pid()), NowSeconds() - q0);
            haveQuiet = true;
            continue;
        }
        if (!haveMinute && now >= 60) {
            atMinute = ReadMemory(orv.Pid());
            haveMinute = true;
        }
        if (now >= nextSnapshot) {
            takeSnapshot(now);
            nextSnapshot += snapshotEvery;
            continue;
        }
        double previous = -1;
        for (int b = 0; b < 6; ++b) {
            const auto reply = link.Execute("ADVISORY=7", 30);
            const double at = NowSeconds();
            if (!reply || reply->rfind("OK", 0) != 0) {
                failures.push_back("New File probe failed: " + reply.value_or("no reply"));
                break;
            }
            if (previous >= 0) {
                tickGaps.push_back((at - previous) * 1000);
                gapEnds.push_back(at - t1);
            }
            previous = at;
        }
        const double asked = NowSeconds();
        const auto reply = link.Execute("ADVISORY=", 30);
        loopTrips.push_back((NowSeconds() - asked) * 1000);
        if (!reply || reply->rfind("OK", 0) != 0) failures.push_back("probe failed: " + reply.value_or("no reply"));
        if (reply && now > unplugAt && reply->find("FT_GetQueueStatus Failed") != std::string::npos)
            sawQueueFailure = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    atEnd = ReadMemory(orv.Pid());
    const auto runShares = CpuShares(runCpu0, ThreadCpu(orv.Pid()), NowSeconds() - run0);
    const double t2 = NowSeconds();
    const CommandResult stop = orv.Advise("ADVISORY=5", 60);
    const double t3 = NowSeconds();
    EXPECT_EQ(stop.exitCode, 0) << stop.out << stop.err;
    takeSnapshot(t3 - t1);
    const auto code = orv.Terminate(60);
    ASSERT_TRUE(code.has_value()) << orv.Log();
    EXPECT_EQ(*code, 0) << orv.Log();
    for (const auto& f : failures) ADD_FAILURE() << f;
    ASSERT_GE(snaps.size(), 2u);

    // Figures. A tick is due one period after the previous one ended, so the gap between two
    // tick ends is the period plus the later tick's own run; the link answers within its 10 ms poll.
    std::printf("[soak] %.0f s at %.0f events/s asked of each of %d modules; %zu snapshots\n", seconds, kRate, kModules,
                snaps.size());
    std::printf(
        "[soak] memory: VmRSS %.1f MB at 1 min, %.1f MB at the end; VmHWM %.1f MB at 1 min, %.1f MB at the end\n",
        atMinute.rssMb, atEnd.rssMb, atMinute.hwmMb, atEnd.hwmMb);
    std::printf("[soak] link answer to an execute that does nothing (%zu): median %.1f ms, p99 %.1f, max %.1f\n",
                loopTrips.size(), Percentile(loopTrips, 0.5), Percentile(loopTrips, 0.99), Percentile(loopTrips, 1.0));
    std::printf(
        "[soak] tick to tick (%zu gaps): median %.1f ms, p99 %.1f, max %.1f; lateness beyond one period: "
        "median %.1f ms, max %.1f\n",
        tickGaps.size(), Percentile(tickGaps, 0.5), Percentile(tickGaps, 0.99), Percentile(tickGaps, 1.0),
        Percentile(tickGaps, 0.5) - kTickMs, Percentile(tickGaps, 1.0) - kTickMs);
    {
        // The longest gaps and when they ended: a stall of the event loop shows here.
        std::vector<std::size_t> order(tickGaps.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return tickGaps[a] > tickGaps[b]; });
        std::printf("[soak] longest tick gaps:");
        for (std::size_t i = 0; i < std::min<std::size_t>(8, order.size()); ++i)
            std::printf(" %.0f ms at %.1f s;", tickGaps[order[i]], gapEnds[order[i]]);
        std::printf(" gaps over one period late: %zu\n",
                    static_cast<std::size_t>(
                        std::count_if(tickGaps.begin(), tickGaps.end(), [](double g) { return g > 2 * kTickMs; })));
    }
    PrintShares("idle", idleShares);
    PrintShares("running", runShares);
    std::printf("[soak] user-interface thread %.2f %% of a core (%.2f ms per %.0f ms tick), bench thread %.2f %%\n",
                100 * ShareOf(runShares, "main"), ShareOf(runShares, "main") * kTickMs, kTickMs,
                100 * ShareOf(runShares, "orvsim-bench"));
    PrintShares("running, quiet spell without probes", quietShares);
    std::printf(
        "[soak] without probes (%.0f s from 20 s on): user-interface thread %.2f %% of a core (%.2f ms per %.0f ms "
        "tick), bench thread %.2f %%\n",
        quietSeconds, 100 * ShareOf(quietShares, "main"), ShareOf(quietShares, "main") * kTickMs, kTickMs,
        100 * ShareOf(quietShares, "orvsim-bench"));
    for (std::size_t k = 0; k < snaps.size(); ++k) {
        std::printf("[soak] snapshot at %6.1f s:", snaps[k].at);
        for (int i = 0; i < kModules; ++i) std::printf(" %.0f", snaps[k].totals[static_cast<std::size_t>(i)]);
        std::printf("\n");
    }

    EXPECT_TRUE(haveMinute);
    EXPECT_LE(atEnd.rssMb - atMinute.rssMb, 16.0) << "resident memory grew";
    // Ticks on time: at the median within 10 ms of their period, at the 99th percentile within one
    // period (a tick stalled much longer loses counts at the full driver queue, which the remade
    // streams below show).
    EXPECT_LE(Percentile(tickGaps, 0.5), kTickMs + 10) << "the ticks come late";
    EXPECT_LE(Percentile(tickGaps, 0.99), 2 * kTickMs) << "ticks came more than one period late";
    // The user-interface thread's own work at full rate (read, decode, rates and redraw), without
    // the probes' file writes: at most 3 % of a core.
    EXPECT_TRUE(haveQuiet) << "the run ended before its quiet spell";
    EXPECT_LE(ShareOf(quietShares, "main"), 0.03)
        << "without probes, the user-interface thread took more than 3 % of a core";
    // Idle, the program and its bench take next to nothing.
    EXPECT_LE(ShareOf(idleShares, "all"), 0.001) << "idle, OrvSim took more than 0.1 % of a core";
    EXPECT_TRUE(sawQueueFailure) << "the unplugged module's failing driver calls were never reported";

    // Counting on after the unplug: every other module grows from snapshot to snapshot to the
    // end; the unplugged one stops.
    for (std::size_t k = 1; k < snaps.size(); ++k) {
        for (int i = 0; i < kModules; ++i) {
            const double before = snaps[k - 1].totals[static_cast<std::size_t>(i)],
                         after = snaps[k].totals[static_cast<std::size_t>(i)];
            if (i == kUnplugged) {
                if (snaps[k - 1].at > unplugAt + 2) {
                    EXPECT_EQ(after, before) << Serial(i) << " counted after it was unplugged";
                }
            } else {
                EXPECT_GT(after, before) << Serial(i) << " stopped counting between " << snaps[k - 1].at << " and "
                                         << snaps[k].at << " s";
            }
        }
    }

    // Nothing lost: remake each stream and compare every snapshot.
    std::vector<Regenerated> regen(kModules);
    {
        std::vector<std::thread> workers;
        for (int i = 0; i < kModules; ++i)
            workers.emplace_back([&, i] {
                regen[static_cast<std::size_t>(i)] =
                    Regenerate(parsed->devices[static_cast<std::size_t>(i)], snaps, i, t3 - t0 + 30);
            });
        for (auto& w : workers) w.join();
    }
    for (int i = 0; i < kModules; ++i) {
        const Regenerated& r = regen[static_cast<std::size_t>(i)];
        for (std::size_t k = 0; k < snaps.size(); ++k)
            EXPECT_EQ(r.mismatches[k], 0) << Serial(i) << ", snapshot at " << snaps[k].at << " s ("
                                          << snaps[k].totals[static_cast<std::size_t>(i)] << " events): "
                                          << (r.mismatches[k] < 0 ? "more events than the module delivered"
                                                                  : "channels differ from the module's stream");
        if (i == kUnplugged) continue;
        std::printf(
            "[soak] %s: remaking its stream took %.1f ms of CPU per second of stream (bench and the test's "
            "decoder)\n",
            Serial(i).c_str(), r.streamSeconds > 0 ? 1000 * r.cpuSeconds / r.streamSeconds : 0.0);
        // The module ran from its start byte (between the Start request and its reply) to its stop
        // byte (between the Stop request and its reply); the last counted event must lie in there.
        std::printf("[soak] %s: %.0f events, the last at %.3f s of its stream (run between %.3f and %.3f s)\n",
                    Serial(i).c_str(), snaps.back().totals[static_cast<std::size_t>(i)], r.finalAt, t2 - t1, t3 - t0);
        EXPECT_GE(r.finalAt, t2 - t1 - 0.05) << Serial(i) << ": events delivered before the stop are missing";
        EXPECT_LE(r.finalAt, t3 - t0 + 0.05) << Serial(i);
        // At full throughput a module's stream has no pauses, so its last event marks its stop byte:
        // the saved time of the whole run must be that, to within a few milliseconds.
        const double saved = snaps.back().seconds[static_cast<std::size_t>(i)];
        std::printf("[soak] %s: saved acquisition time %.3f s, the stream says %.3f s (difference %.1f ms)\n",
                    Serial(i).c_str(), saved, r.finalAt, 1000 * (saved - r.finalAt));
        EXPECT_NEAR(saved, r.finalAt, 0.010) << Serial(i) << ": saved time against the module's own stream";
    }
}

// The installed Orv itself, bound by name to a vendor library that is the bench behind a shim whose
// reads fail for one module from a given moment on: the program keeps running and reporting, the
// other modules count on, exactly; the failing module keeps what it had.
TEST(Soak, DriverFailingItsReads) {
    const double seconds = Env("ORV_SOAK_FAULT_SECONDS", 60);
    constexpr int kCount = 3;
    constexpr int kFailing = 1;
    Sandbox sandbox("fault");
    std::string installLog;
    ASSERT_TRUE(sandbox.Install(&installLog)) << installLog;
    std::string bench = "# fault soak bench\n";
    for (int i = 0; i < kCount; ++i)
        bench += "[module]\nserial = " + Serial(i) +
                 "\nid = 1\nsource = peaks\nrate = 100000\nseed = " + std::to_string(9001 + i) +
                 "\npeaks = " + std::to_string(500 + 900 * i) + ":4:1\n";
    const fs::path benchPath = sandbox.Root() / "fault.bench";
    WriteFile(benchPath, bench);
    std::string cfg = "[OrvModCfg]\n\n";
    for (int i = 0; i < kCount; ++i)
        cfg += "OrvModCfg(" + std::to_string(i) + ") = " + Serial(i) + ", " + std::to_string(i + 1) +
               ", 1, 8, 00, 0, 0, 1\n";
    WriteFile(sandbox.Bin() / "OrvCfg" / "Orv.cfg", WithCrLf(cfg));
    std::string parseError;
    const auto parsed = sim::ParseBench(bench, sandbox.Root(), &parseError);
    ASSERT_TRUE(parsed) << parseError;

    const double failAfter = 8 + seconds / 3;  // from the library's loading, a few seconds before the Start
    OrvSimProcess orv(
        sandbox, "orv.log", "Orv",
        {"LD_LIBRARY_PATH=" + std::string(ORV_SOAK_SHIM_DIR),
         "ORV_SHIM_SIM=" + (sandbox.Prefix() / "lib" / "liborvsim.so").string(), "ORV_SHIM_BENCH=" + benchPath.string(),
         "ORV_SHIM_FAIL_SERIAL=" + Serial(kFailing), "ORV_SHIM_FAIL_AFTER=" + std::to_string(failAfter)});
    const double launched = NowSeconds();
    ASSERT_TRUE(orv.Start());
    ASSERT_TRUE(orv.WaitReady(120)) << orv.Log();
    const double t0 = NowSeconds();
    const CommandResult start = orv.Advise("ADVISORY=4");
    const double t1 = NowSeconds();
    ASSERT_EQ(start.exitCode, 0) << start.out << start.err;
    const double failAt = launched + failAfter - t1;

    std::vector<std::string> listTexts;
    for (int i = 0; i < kCount; ++i) listTexts.push_back(Serial(i) + " [Chain(" + std::to_string(i + 1) + ")/ID(1)]");
    std::vector<Snapshot> snaps;
    std::vector<std::string> failures;
    bool sawReadFailure = false;
    double nextSnapshot = seconds / 6;
    while (NowSeconds() - t1 < seconds) {
        if (!orv.Running()) {
            failures.push_back("Orv ended during the run");
            break;
        }
        const double now = NowSeconds() - t1;
        if (now >= nextSnapshot) {
            TakeSnapshot(orv, now, listTexts, snaps, failures);
            nextSnapshot += seconds / 6;
        }
        const CommandResult r = orv.Advise("ADVISORY=", 10);
        if (r.exitCode != 0) failures.push_back("probe failed: " + r.out + r.err);
        if (r.out.find("FT_Read Failed") != std::string::npos) sawReadFailure = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const double t2 = NowSeconds();
    const CommandResult stop = orv.Advise("ADVISORY=5", 60);
    const double t3 = NowSeconds();
    EXPECT_EQ(stop.exitCode, 0) << stop.out << stop.err;
    TakeSnapshot(orv, t3 - t1, listTexts, snaps, failures);
    const auto code = orv.Terminate(60);
    ASSERT_TRUE(code.has_value()) << orv.Log();
    EXPECT_EQ(*code, 0) << orv.Log();
    for (const auto& f : failures) ADD_FAILURE() << f;
    ASSERT_GE(snaps.size(), 3u);
    EXPECT_TRUE(sawReadFailure) << "the failing reads were never reported on the status line";

    for (std::size_t k = 0; k < snaps.size(); ++k) {
        std::printf("[fault] snapshot at %6.1f s (reads of %s fail from %.1f s):", snaps[k].at,
                    Serial(kFailing).c_str(), failAt);
        for (int i = 0; i < kCount; ++i) std::printf(" %.0f", snaps[k].totals[static_cast<std::size_t>(i)]);
        std::printf("\n");
    }
    for (std::size_t k = 1; k < snaps.size(); ++k)
        for (int i = 0; i < kCount; ++i) {
            const double before = snaps[k - 1].totals[static_cast<std::size_t>(i)],
                         after = snaps[k].totals[static_cast<std::size_t>(i)];
            if (i != kFailing) {
                EXPECT_GT(after, before) << Serial(i) << " stopped counting at " << snaps[k].at << " s";
            } else if (snaps[k - 1].at > failAt + 1) {
                EXPECT_EQ(after, before) << Serial(i) << " counted although its reads fail";
            }
        }
    for (int i = 0; i < kCount; ++i) {
        const Regenerated r = Regenerate(parsed->devices[static_cast<std::size_t>(i)], snaps, i, t3 - t0 + 30);
        for (std::size_t k = 0; k < snaps.size(); ++k)
            EXPECT_EQ(r.mismatches[k], 0) << Serial(i) << ", snapshot at " << snaps[k].at << " s";
        if (i == kFailing) continue;
        EXPECT_GE(r.finalAt, t2 - t1 - 0.05) << Serial(i) << ": events delivered before the stop are missing";
        EXPECT_LE(r.finalAt, t3 - t0 + 0.05) << Serial(i);
        // At full throughput a module's stream has no pauses, so its last event marks its stop byte:
        // the saved time of the whole run must be that, to within a few milliseconds.
        const double saved = snaps.back().seconds[static_cast<std::size_t>(i)];
        std::printf("[soak] %s: saved acquisition time %.3f s, the stream says %.3f s (difference %.1f ms)\n",
                    Serial(i).c_str(), saved, r.finalAt, 1000 * (saved - r.finalAt));
        EXPECT_NEAR(saved, r.finalAt, 0.010) << Serial(i) << ": saved time against the module's own stream";
    }
}

}  // namespace
}  // namespace orv::e2e
