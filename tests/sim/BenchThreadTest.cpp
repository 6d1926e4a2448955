// The bench as a driver: its modules run in a thread of the driver's own, and the caller only takes
// bytes. Whatever the caller does meanwhile (reading from another thread, stopping, closing, purging,
// replacing the bench), the bytes it gets are exactly the module's stream, and what it does not get is
// either counted as lost at the board or was thrown away on purpose.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <stdlib.h>

#include "SimTestUtil.h"

// The library's C entry points (the vendor library's signatures).
extern "C" {
std::uint32_t FT_CreateDeviceInfoList(std::uint32_t* numDevices);
std::uint32_t FT_OpenEx(void* arg, std::uint32_t flags, void** handle);
std::uint32_t FT_SetTimeouts(void* handle, std::uint32_t readTimeout, std::uint32_t writeTimeout);
std::uint32_t FT_Write(void* handle, void* buffer, std::uint32_t length, std::uint32_t* written);
std::uint32_t FT_Read(void* handle, void* buffer, std::uint32_t length, std::uint32_t* returned);
std::uint32_t FT_GetQueueStatus(void* handle, std::uint32_t* bytesWaiting);
}

namespace orv::sim::test {
namespace {

using WallClock = std::chrono::steady_clock;

// A scratch folder for a replay file, removed at the end.
struct ScratchDir {
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvsim-thread-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path = made;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// A driver over a bench text whose modules run in the driver's thread on the machine's clock.
struct LiveBench {
    explicit LiveBench(const std::string& text, const std::filesystem::path& baseDir = {}) {
        std::string error;
        auto bench = ParseBench(text, baseDir, &error);
        EXPECT_TRUE(bench.has_value()) << error;
        driver = MakeDriver(bench ? std::move(*bench) : Bench{}, Clock::Steady(), Pacing::Thread);
    }
    FT_HANDLE Open(const std::string& serial, std::uint32_t readTimeoutMs = 50) {
        FT_HANDLE h = 0;
        EXPECT_EQ(driver->FT_OpenEx(serial.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK) << serial;
        EXPECT_EQ(driver->FT_SetTimeouts(h, readTimeoutMs, 100), FT_OK);
        return h;
    }
    void Write(FT_HANDLE h, std::uint8_t byte) {
        std::uint32_t written = 0;
        EXPECT_EQ(driver->FT_Write(h, &byte, 1, &written), FT_OK);
    }
    // What the queue holds now, taken the way the program's tick takes it.
    void Take(FT_HANDLE h, std::vector<std::uint8_t>& into) {
        std::uint32_t q = 0;
        ASSERT_EQ(driver->FT_GetQueueStatus(h, &q), FT_OK);
        const std::size_t at = into.size();
        into.resize(at + q);
        std::uint32_t got = 0;
        ASSERT_EQ(driver->FT_Read(h, into.data() + at, q, &got), FT_OK);
        ASSERT_EQ(got, q) << "a read took less than the queue said it held";
        into.resize(at + got);
    }
    // Takes for `duration`, alternating queue looks with reads that wait for a full block.
    void TakeFor(FT_HANDLE h, std::chrono::milliseconds duration, std::vector<std::uint8_t>& into) {
        const auto end = WallClock::now() + duration;
        for (int i = 0; WallClock::now() < end; ++i) {
            if (i % 2 == 0) {
                Take(h, into);
                std::this_thread::sleep_for(std::chrono::milliseconds(7));
            } else {
                std::vector<std::uint8_t> block(4096);
                std::uint32_t got = 0;
                ASSERT_EQ(driver->FT_Read(h, block.data(), 4096, &got), FT_OK);
                into.insert(into.end(), block.begin(), block.begin() + got);
            }
        }
    }
    std::unique_ptr<BenchDriver> driver;
};

// The module's stream as the caller-paced bench makes it on a manual clock: what the same commands
// give, whenever they come, while nothing is lost.
std::vector<std::uint8_t> Reference(const std::string& text, const std::string& serial,
                                    const std::vector<std::uint8_t>& commands, std::chrono::seconds length,
                                    const std::filesystem::path& baseDir = {}, const char* mpPartner = nullptr) {
    SimBench b(text, baseDir);
    if (mpPartner) b.Write(b.Open(mpPartner), 4);
    const FT_HANDLE h = b.Open(serial);
    for (std::uint8_t c : commands) b.Write(h, c);
    return b.Collect(h, length);
}

bool IsPrefix(const std::vector<std::uint8_t>& part, const std::vector<std::uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

struct StreamCase {
    const char* name;
    std::string bench;
    std::vector<std::uint8_t> commands;  // configure, then start
    bool replay = false;
    const char* mpPartner = nullptr;  // put in MP mode first
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class BenchThreadStream : public ::testing::TestWithParam<StreamCase> {};

// Run, stop, drain: every byte delivered reaches the reader once, in order, and equals the stream of
// the caller-paced bench.
TEST_P(BenchThreadStream, TheReaderGetsExactlyTheModulesStream) {
    const StreamCase& c = GetParam();
    ScratchDir dir;
    std::vector<std::uint8_t> replay;
    if (c.replay) {
        for (int i = 0; i < 150'000; ++i) replay.push_back(static_cast<std::uint8_t>((i * 7919) >> 3));
        std::ofstream(dir.path / "run.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(replay.data()), static_cast<std::streamsize>(replay.size()));
    }
    LiveBench live(c.bench, dir.path);
    if (c.mpPartner) live.Write(live.Open(c.mpPartner), 4);
    const FT_HANDLE h = live.Open("USB_ADC_0001");
    for (std::uint8_t cmd : c.commands) live.Write(h, cmd);
    std::vector<std::uint8_t> got;
    live.TakeFor(h, std::chrono::milliseconds(400), got);
    live.Write(h, 0);
    const std::uint64_t delivered = live.driver->BytesDelivered("USB_ADC_0001");
    live.Take(h, got);
    // Nothing arrives after the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::uint32_t q = 1;
    EXPECT_EQ(live.driver->FT_GetQueueStatus(h, &q), FT_OK);
    EXPECT_EQ(q, 0u);
    EXPECT_EQ(live.driver->BytesDelivered("USB_ADC_0001"), delivered);

    EXPECT_EQ(got.size(), delivered);
    EXPECT_EQ(live.driver->EventsLost("USB_ADC_0001"), 0u);
    ASSERT_GT(got.size(), 100u) << "the module delivered next to nothing";
    const auto want = Reference(c.bench, "USB_ADC_0001", c.commands, std::chrono::seconds(3), dir.path, c.mpPartner);
    if (c.mpPartner) {
        // Combined events: a word of each module.
        const auto words = Words(got);
        ASSERT_GE(words.size(), 2u);
        EXPECT_EQ(WordId(words[0]), 1);
        EXPECT_EQ(WordId(words[1]), 2);
    }
    EXPECT_TRUE(IsPrefix(got, want)) << got.size() << " bytes read, " << want.size() << " in the reference";
    if (c.replay) {
        EXPECT_EQ(got, replay);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, BenchThreadStream,
    ::testing::Values(
        StreamCase{"Peaks",
                   "[module]\nserial = USB_ADC_0001\nid = 2\nsource = peaks\nrate = 30000\nseed = 3\n"
                   "peaks = 1324:30:1, 2921:6:0.3\n",
                   {0, 1}},
        StreamCase{"PeaksWithFaults",
                   "[module]\nserial = USB_ADC_0001\nid = 1\nsource = peaks\nrate = 20000\nseed = 9\n"
                   "peaks = 700:4:1\nstray_every = 97\ndrop_every = 251\n",
                   {0, 1}},
        StreamCase{"MpChainHead",
                   "[module]\nserial = USB_ADC_0001\nid = 1\nbehind = USB_ADC_0002\nsource = peaks\n"
                   "rate = 15000\nseed = 11\npeaks = 2346:2.5:1, 2664:2.7:1\npair_peaks = 2\n"
                   "[module]\nserial = USB_ADC_0002\nid = 2\nsource = peaks\nseed = 22\npeaks = 2664:2.7:1\n",
                   {4, 5},
                   false,
                   "USB_ADC_0002"},
        StreamCase{"Timer", "[module]\nserial = USB_ADC_0001\nid = 1\nsource = timer\n", {0x00, 0x01}},
        StreamCase{
            "Replay", "[module]\nserial = USB_ADC_0001\nid = 1\nsource = replay\nreplay = run.bin\n", {0, 1}, true}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

// Nobody reads for longer than the driver queue holds: the queue stays at its bound, the events that
// found it full are counted as lost, and what it held is still the stream's first bytes.
TEST(BenchThread, AFullDriverQueueLosesEventsAtTheBoardAndCountsThem) {
    const std::string text =
        "[module]\nserial = USB_ADC_0001\nid = 1\nsource = peaks\nrate = 400000\nseed = 4\npeaks = 900:5:1\n";
    LiveBench live(text);
    const FT_HANDLE h = live.Open("USB_ADC_0001");
    live.Write(h, 0);
    live.Write(h, 1);
    // At 800 kB/s the queue is full after 1.3 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    std::uint32_t q = 0;
    ASSERT_EQ(live.driver->FT_GetQueueStatus(h, &q), FT_OK);
    EXPECT_LE(q, kDriverQueueBytes);
    EXPECT_GT(q, kDriverQueueBytes - 64);
    EXPECT_GT(live.driver->EventsLost("USB_ADC_0001"), 0u);
    std::vector<std::uint8_t> got;
    live.Take(h, got);
    live.Write(h, 0);
    live.Take(h, got);
    EXPECT_EQ(got.size(), live.driver->BytesDelivered("USB_ADC_0001"));
    const auto want = Reference(text, "USB_ADC_0001", {0, 1}, std::chrono::seconds(2));
    ASSERT_GE(want.size(), q);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + q, want.begin()));
}

// A read waiting in one thread while another stops the module, closes its handle, or the bench
// unplugs it: the read returns at once (long before its time-out) with the right status, and a read
// cut short by the stop still hands over every byte delivered before it.
TEST(BenchThread, AWaitingReadEndsOnStopCloseAndUnplug) {
    const std::string text =
        "[module]\nserial = USB_ADC_0001\nid = 1\nsource = peaks\nrate = 2000\nseed = 6\n"
        "[module]\nserial = USB_ADC_0002\nid = 1\nsource = peaks\nrate = 2000\nunplug_after = 0.3\n";
    enum class Ending { Stop, Close, Unplug };
    for (const Ending ending : {Ending::Stop, Ending::Close, Ending::Unplug}) {
        SCOPED_TRACE(static_cast<int>(ending));
        LiveBench live(text);
        const std::string serial = ending == Ending::Unplug ? "USB_ADC_0002" : "USB_ADC_0001";
        const FT_HANDLE h = live.Open(serial, 10'000);
        live.Write(h, 0);
        live.Write(h, 1);
        std::vector<std::uint8_t> got(1 << 20);
        std::uint32_t returned = 0;
        std::atomic<FT_STATUS> status{FT_OTHER_ERROR};
        const auto t0 = WallClock::now();
        std::thread reader([&] { status = live.driver->FT_Read(h, got.data(), 1 << 20, &returned); });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (ending == Ending::Stop) live.Write(h, 0);
        if (ending == Ending::Close) {
            EXPECT_EQ(live.driver->FT_Close(h), FT_OK);
        }
        reader.join();
        EXPECT_LT(WallClock::now() - t0, std::chrono::seconds(5)) << "the read waited for its time-out";
        switch (ending) {
            case Ending::Stop:
                EXPECT_EQ(status.load(), FT_OK);
                EXPECT_GT(returned, 0u);
                EXPECT_EQ(returned, live.driver->BytesDelivered(serial));
                break;
            case Ending::Close: EXPECT_EQ(status.load(), FT_INVALID_HANDLE); break;
            case Ending::Unplug: EXPECT_EQ(status.load(), FT_IO_ERROR); break;
        }
    }
}

// A purge in the middle of a run throws away what the queue held then and nothing else: the bytes
// read after it are the stream's last ones, up to the stop. A close and a new open start clean: the
// identify answer is not preceded by bytes of the old run.
TEST(BenchThread, PurgeAndReopenDropOnlyWhatWasQueued) {
    const std::string text =
        "[module]\nserial = USB_ADC_0001\nid = 3\nsource = peaks\nrate = 50000\nseed = 8\npeaks = 4000:9:1\n";
    LiveBench live(text);
    FT_HANDLE h = live.Open("USB_ADC_0001");
    live.Write(h, 0);
    live.Write(h, 1);
    std::vector<std::uint8_t> before;
    live.TakeFor(h, std::chrono::milliseconds(120), before);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(live.driver->FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    std::vector<std::uint8_t> after;
    live.TakeFor(h, std::chrono::milliseconds(120), after);
    live.Write(h, 0);
    live.Take(h, after);
    const std::uint64_t delivered = live.driver->BytesDelivered("USB_ADC_0001");
    const auto want = Reference(text, "USB_ADC_0001", {0, 1}, std::chrono::seconds(2));
    ASSERT_GE(want.size(), delivered);
    ASSERT_GT(delivered, before.size() + after.size()) << "the purge threw nothing away";
    EXPECT_TRUE(IsPrefix(before, want));
    EXPECT_TRUE(
        std::equal(after.begin(), after.end(),
                   want.begin() + static_cast<std::ptrdiff_t>(delivered) - static_cast<std::ptrdiff_t>(after.size())));

    // Running again, unread, then closed while the thread delivers, and opened anew.
    live.Write(h, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::uint32_t queued = 0;
    ASSERT_EQ(live.driver->FT_GetQueueStatus(h, &queued), FT_OK);
    ASSERT_GT(queued, 2000u);
    EXPECT_EQ(live.driver->FT_Close(h), FT_OK);
    h = live.Open("USB_ADC_0001");
    live.Write(h, 8);  // identify, and the run bit clear
    // The module kept running while closed, so a few words of the moment between the open and the
    // identify may come first; the kilobytes queued at the close must not.
    std::vector<std::uint8_t> answer;
    live.Take(h, answer);
    ASSERT_GE(answer.size(), 2u);
    EXPECT_LT(answer.size(), 2000u);
    EXPECT_EQ(answer.size() % 2, 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.end() - 2, answer.end()), (std::vector<std::uint8_t>{0, 2 << 5}));
}

// The C entry points share one bench among all callers: a read waiting on it does not hold up calls on
// another device, and a bench replaced meanwhile ends only after that read has returned.
TEST(BenchThread, TheLibraryBenchServesCallersInParallelAndIsReplacedSafely) {
    ASSERT_EQ(OrvSim_LoadBenchText("[module]\nserial = USB_ADC_0001\nid = 1\nsource = peaks\nrate = 100\n"
                                   "[module]\nserial = USB_ADC_0002\nid = 2\n"),
              0)
        << OrvSim_LastError();
    void* a = nullptr;
    void* b = nullptr;
    char serialA[] = "USB_ADC_0001";
    char serialB[] = "USB_ADC_0002";
    ASSERT_EQ(::FT_OpenEx(serialA, FT_OPEN_BY_SERIAL_NUMBER, &a), FT_OK);
    ASSERT_EQ(::FT_OpenEx(serialB, FT_OPEN_BY_SERIAL_NUMBER, &b), FT_OK);
    // A time-out far longer than the steps below take even on a loaded machine: the read is still
    // waiting while they run, however slowly they are scheduled.
    ASSERT_EQ(::FT_SetTimeouts(a, 3000, 100), FT_OK);
    std::uint8_t start = 1;
    std::uint32_t n = 0;
    ASSERT_EQ(::FT_Write(a, &start, 1, &n), FT_OK);
    std::vector<std::uint8_t> buffer(1 << 16);
    std::uint32_t returned = 0;
    std::atomic<FT_STATUS> status{FT_OTHER_ERROR};
    std::atomic<bool> done{false};
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        reading = true;
        status = ::FT_Read(a, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &returned);
        done = true;
    });
    while (!reading) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The other device answers while the read waits.
    std::uint8_t identify = 8;
    ASSERT_EQ(::FT_Write(b, &identify, 1, &n), FT_OK);
    std::uint32_t q = 0;
    ASSERT_EQ(::FT_GetQueueStatus(b, &q), FT_OK);
    EXPECT_EQ(q, 2u);
    EXPECT_FALSE(done.load()) << "the read did not wait";
    // Replaced under the waiting read: the old bench lives until the read is over.
    ASSERT_EQ(OrvSim_LoadBenchText("[module]\nserial = USB_ADC_0003\nid = 1\n"), 0) << OrvSim_LastError();
    reader.join();
    EXPECT_EQ(status.load(), FT_OK);
    EXPECT_GT(returned, 0u);
    std::uint32_t count = 0;
    ASSERT_EQ(::FT_CreateDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(::FT_GetQueueStatus(a, &q), FT_INVALID_HANDLE);
}

}  // namespace
}  // namespace orv::sim::test
