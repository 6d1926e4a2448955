// What running modules deliver: event words and framing, timer rates, replay, the throughput cap,
// stopping, determinism and bounded buffering.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "SimTestUtil.h"
#include "TempDir.h"

namespace orv::sim::test {
namespace {

// Runs simulated modules on a clock the tests move by hand and checks the bytes that come out of
// the driver calls. A test builds a bench from text, opens a module by serial, writes a command
// byte whose lowest bit starts the run, lets simulated time pass and looks at what has queued up.
// Expected counts are therefore rate times simulated time, and hours pass without waiting. The
// chain in kPair serves the MP, single-word and stop tests; its two modules list the same peaks in
// opposite order, so a correlated event shows a different peak in each.
const char* const kPair = R"(
[module]
serial = USB_ADC_0001
id = 1
behind = USB_ADC_0002
source = peaks
rate = 4000
seed = 11
peaks = 2346:2.5:1, 2664:2.7:1
background = 0.5
decay = 900
coincidence = 0.4
pair_peaks = 2
[module]
serial = USB_ADC_0002
id = 2
source = peaks
rate = 3000
seed = 22
peaks = 2664:2.7:1, 2346:2.5:1
background = 0.5
decay = 900
)";

// The tolerance is over four times the wider peak's second number (4 * 2.7 = 10.8), and the two
// centres are 318 apart, so one value can never count for both peaks.
bool Near(int v, double centre) { return std::abs(v - centre) <= 12; }

TEST(BenchStream, ASingleModuleSendsOneWordPerEventWithItsIdBits) {
    SimBench b(
        "[module]\nserial = USB_ADC_0003\nid = 3\nsource = peaks\nrate = 5000\nseed = 5\n"
        "peaks = 1324:30:1\nbackground = 0.5\ndecay = 700\n");
    const FT_HANDLE h = b.Open("USB_ADC_0003");
    b.Write(h, 0);
    b.Write(h, 1);
    // Two seconds at rate 5000 give about 10000 words. The Poisson spread of that count is its
    // square root, 100, so the bound of 500 below is five spreads wide.
    const auto bytes = b.Collect(h, std::chrono::seconds(2));
    ASSERT_EQ(bytes.size() % 2, 0u);
    const auto words = Words(bytes);
    // Poisson count around 10000; the seed fixes it, the bound only says it is the right rate.
    EXPECT_NEAR(static_cast<double>(words.size()), 10000.0, 500.0);
    int inPeak = 0;
    int low = 0;
    int high = 0;
    for (std::uint16_t w : words) {
        ASSERT_EQ(WordId(w), 3);
        const int v = WordValue(w);
        // The window of 90 is three times the 30 in the bench's peaks line.
        inPeak += std::abs(v - 1324) <= 90 ? 1 : 0;
        // The low and high regions both lie far from the peak at 1324, so their ratio shows the
        // shape of the background alone.
        low += v < 700 ? 1 : 0;
        high += v >= 4000 ? 1 : 0;
    }
    // A photopeak on a falling background.
    EXPECT_GT(inPeak, static_cast<int>(words.size()) * 4 / 10);
    EXPECT_GT(low, high * 5);
}

// With byte 4 the modules are put in MP mode, and 5 keeps that bit while adding the run bit. From
// then on an event is four bytes on the head's handle: the head's word, then the word of the
// module behind it.
TEST(BenchStream, AnMpChainHeadDeliversCombinedEventsWithCorrelatedPeaks) {
    SimBench b(kPair);
    const FT_HANDLE a = b.Open("USB_ADC_0001");
    const FT_HANDLE c = b.Open("USB_ADC_0002");
    // Configure both in MP mode, then start both, as acquisition does.
    b.Write(a, 4);
    b.Write(c, 4);
    b.Write(a, 5);
    b.Write(c, 5);
    std::vector<std::uint8_t> fromA;
    std::vector<std::uint8_t> fromB;
    // A hundred steps of 10 ms make one simulated second, hence about 4000 events at the head's
    // rate. Both handles are drained in every step, so bytes sent on the wrong one would be seen.
    for (int i = 0; i < 100; ++i) {
        b.clock.Advance(std::chrono::milliseconds(10));
        const auto pa = b.Drain(a);
        const auto pb = b.Drain(c);
        fromA.insert(fromA.end(), pa.begin(), pa.end());
        fromB.insert(fromB.end(), pb.begin(), pb.end());
    }
    // The second module's words travel inside the head's events, so its own handle must stay
    // silent although it was started too.
    EXPECT_TRUE(fromB.empty());
    ASSERT_EQ(fromA.size() % 4, 0u);
    const auto words = Words(fromA);
    const std::size_t events = words.size() / 2;
    EXPECT_NEAR(static_cast<double>(events), 4000.0, 300.0);
    std::size_t pairs = 0;
    std::size_t aPeak = 0;
    std::size_t bPeak = 0;
    for (std::size_t e = 0; e < events; ++e) {
        const std::uint16_t w1 = words[2 * e];
        const std::uint16_t w2 = words[2 * e + 1];
        ASSERT_EQ(WordId(w1), 1);
        ASSERT_EQ(WordId(w2), 2);
        const bool a1 = Near(WordValue(w1), 2346);
        const bool b1 = Near(WordValue(w2), 2664);
        aPeak += a1 ? 1 : 0;
        bPeak += b1 ? 1 : 0;
        pairs += a1 && b1 ? 1 : 0;
    }
    // Without correlation the pair would be about P(a) * P(b) of the events.
    const double expectedIndependent =
        static_cast<double>(aPeak) * static_cast<double>(bPeak) / static_cast<double>(events);
    // With 2000 hits in each peak out of 4000 events, chance alone would give 2000 * 2000 / 4000 =
    // 1000 pairs, and the test asks for more than 1500. The second bound, 720 pairs of 4000, keeps
    // a handful of pairs on nearly empty peaks from passing the ratio.
    EXPECT_GT(static_cast<double>(pairs), 1.5 * expectedIndependent);
    EXPECT_GT(static_cast<double>(pairs), 0.18 * static_cast<double>(events));
}

// Byte 1 has the run bit without the MP bit, so the chain named in the bench text has no effect:
// each module answers on its own handle, at its own rate and with its own id.
TEST(BenchStream, ModulesOfAChainOutsideMpModeSendSingleWordsOnTheirOwn) {
    SimBench b(kPair);
    const FT_HANDLE a = b.Open("USB_ADC_0001");
    const FT_HANDLE c = b.Open("USB_ADC_0002");
    b.Write(a, 1);
    b.Write(c, 1);
    b.clock.Advance(std::chrono::seconds(1));
    const auto wa = Words(b.Drain(a));
    const auto wb = Words(b.Drain(c));
    EXPECT_NEAR(static_cast<double>(wa.size()), 4000.0, 300.0);
    EXPECT_NEAR(static_cast<double>(wb.size()), 3000.0, 300.0);
    for (std::uint16_t w : wa) ASSERT_EQ(WordId(w), 1);
    for (std::uint16_t w : wb) ASSERT_EQ(WordId(w), 2);
}

// The interval code sits in the upper four bits of the command byte. It is written first without
// and then with the run bit, so the module is configured before it starts.
TEST(BenchStream, ATimerModuleSendsOneEventPerIntervalOfItsCode) {
    struct Case {
        int code;
        std::chrono::nanoseconds run;
        std::size_t events;
    };
    using namespace std::chrono;
    // Run time divided by events gives the interval, which climbs in steps of 1, 2 and 5: code 0
    // is 100 ms / 1000 = 100 us, code 1 is 200 us, code 2 is 500 us, and so on up to code 15 with
    // 30 s / 3 = 10 s.
    const Case cases[] = {
        {0, milliseconds(100), 1000}, {1, milliseconds(100), 500}, {2, milliseconds(100), 200}, {3, seconds(1), 1000},
        {4, seconds(1), 500},         {5, seconds(1), 200},        {6, seconds(1), 100},        {7, seconds(1), 50},
        {8, seconds(1), 20},          {9, seconds(1), 10},         {10, seconds(2), 10},        {11, seconds(5), 10},
        {12, seconds(10), 10},        {13, seconds(10), 5},        {14, seconds(30), 6},        {15, seconds(30), 3},
    };
    for (const Case& c : cases) {
        SimBench b("[module]\nserial = USB_TMR_0001\nid = 2\nsource = timer\n");
        const FT_HANDLE h = b.Open("USB_TMR_0001");
        const auto code = static_cast<std::uint8_t>(c.code << 4);
        b.Write(h, code);
        b.Write(h, code | 1);
        auto bytes = b.Collect(h, c.run, c.run / 10);
        // The event due at the very end of the run is still on the wire for its two byte times.
        b.clock.Advance(std::chrono::microseconds(5));
        const auto tail = b.Drain(h);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        const auto words = Words(bytes);
        ASSERT_EQ(words.size(), c.events) << "code " << c.code;
        for (std::size_t k = 0; k < words.size(); ++k) {
            ASSERT_EQ(WordId(words[k]), 2);
            // A timer word carries a running count that starts at 1, not 0. The value field is 13
            // bits wide, hence the modulo, though the longest run here ends at 1000. Checking each
            // value also catches a lost or doubled event that the total could hide.
            ASSERT_EQ(WordValue(words[k]), static_cast<int>((k + 1) % 8192)) << "code " << c.code;
        }
    }
}

TEST(BenchStream, StopEndsTheStreamAndWhatCameBeforeStaysReadable) {
    SimBench b(kPair);
    const FT_HANDLE a = b.Open("USB_ADC_0001");
    b.Write(a, 1);
    b.clock.Advance(std::chrono::milliseconds(100));
    b.Write(a, 0);
    std::uint32_t q = 0;
    ASSERT_EQ(b.driver->FT_GetQueueStatus(a, &q), FT_OK);
    EXPECT_GT(q, 0u);
    // At rate 4000 a module still running would add about 40000 bytes in these five seconds, so an
    // unchanged queue shows that the stop took effect.
    b.clock.Advance(std::chrono::seconds(5));
    std::uint32_t later = 0;
    ASSERT_EQ(b.driver->FT_GetQueueStatus(a, &later), FT_OK);
    EXPECT_EQ(later, q);
}

// Gives replay tests a folder with a known file in it. The bench text names that file relatively,
// so the same folder has to be passed to SimBench as the base directory.
class ReplayTest : public ::testing::Test {
protected:
    // A folder of the test's own: two suites running at once never share one.
    orv::test::TempDir temp_;
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override {
        ASSERT_FALSE(temp_.Path().empty());
        dir_ = temp_.Path();
    }

    // The fixed generator seed gives the same bytes on every run, and their irregular pattern
    // makes a lost, repeated or swapped stretch show up in the comparison. The stream closes on
    // return, so the file is complete before the caller builds its bench.
    std::vector<std::uint8_t> WriteFile(std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        std::mt19937 rng(7);
        for (auto& x : bytes) x = static_cast<std::uint8_t>(rng());
        std::ofstream out(dir_ / "stream.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    std::string Bench() const {
        return "[module]\nserial = USB_ADC_0001\nid = 1\nsource = replay\nreplay = stream.bin\n";
    }

    std::filesystem::path dir_;
};

TEST_F(ReplayTest, SendsTheFileExactlyOnceAfterTheStartByteAtBoardSpeed) {
    const auto file = WriteFile(300'000);
    SimBench b(Bench(), dir_);
    const FT_HANDLE h = b.Open("USB_ADC_0001");
    b.clock.Advance(std::chrono::seconds(1));
    EXPECT_TRUE(b.Drain(h).empty());  // nothing before the start byte
    b.Write(h, 1);
    b.clock.Advance(std::chrono::milliseconds(100));
    const auto first = b.Drain(h);
    // A replay has its next byte ready at any time, so a tenth of a second carries exactly a tenth
    // of the throughput. This needs a file longer than that share.
    EXPECT_EQ(first.size(), kUsbBytesPerSecond / 10);
    auto all = first;
    const auto rest = b.Collect(h, std::chrono::seconds(2), std::chrono::milliseconds(7));
    all.insert(all.end(), rest.begin(), rest.end());
    // Equality also rules out a second pass: the collection goes on after the last byte, and a
    // restarted file would make the result longer.
    EXPECT_EQ(all, file);
}

// A replay waits while the queue is full, unlike a peaks source, which loses events. After a
// minute unread the queue holds its exact limit, and the other two queue lengths plus 1234 bytes
// must follow once it is drained.
TEST_F(ReplayTest, LosesNothingWhenLeftUnreadLongerThanTheDriverQueueHolds) {
    const auto file = WriteFile(3 * kDriverQueueBytes + 1234);
    SimBench b(Bench(), dir_);
    const FT_HANDLE h = b.Open("USB_ADC_0001");
    b.Write(h, 1);
    b.clock.Advance(std::chrono::seconds(60));
    std::uint32_t q = 0;
    ASSERT_EQ(b.driver->FT_GetQueueStatus(h, &q), FT_OK);
    EXPECT_EQ(q, kDriverQueueBytes);
    auto all = b.Drain(h);
    const auto rest = b.Collect(h, std::chrono::seconds(5), std::chrono::milliseconds(166));
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(all, file);
}

// The rate asks for 200 MB/s at two bytes per event, so the throughput sets the pace. The limit is
// checked for each 50 ms step as well as for the whole second, so a burst cannot hide in the
// average.
TEST(BenchStream, NoModuleDeliversFasterThanTheBoardsUsbThroughput) {
    SimBench b("[module]\nserial = USB_ADC_0001\nid = 1\nsource = peaks\nrate = 100000000\nseed = 3\n");
    const FT_HANDLE h = b.Open("USB_ADC_0001");
    b.Write(h, 1);
    std::size_t total = 0;
    for (int i = 0; i < 20; ++i) {
        b.clock.Advance(std::chrono::milliseconds(50));
        const auto part = b.Drain(h);
        ASSERT_LE(part.size(), kUsbBytesPerSecond / 20);
        total += part.size();
    }
    EXPECT_LE(total, kUsbBytesPerSecond);
    // The lower bound shows that the cap is actually reached, not merely respected; the events
    // that did not fit must turn up in the lost count.
    EXPECT_GE(total, kUsbBytesPerSecond * 99 / 100);
    EXPECT_GT(b.driver->EventsLost("USB_ADC_0001"), 1'000'000u);
}

TEST(BenchStream, TheStreamDependsOnTheSeedAndNotOnHowOftenItIsRead) {
    // Each call builds a fresh bench, so runs share no state and differ just in seed and read
    // step. The text includes stray_every and drop_every so that those effects must repeat as
    // well.
    auto run = [](const char* seed, std::chrono::nanoseconds step) {
        SimBench b(std::string("[module]\nserial = USB_ADC_0001\nid = 1\nsource = peaks\nrate = 20000\n"
                               "stray_every = 50\ndrop_every = 70\npeaks = 500:10:1\nseed = ") +
                   seed + "\n");
        const FT_HANDLE h = b.Open("USB_ADC_0001");
        b.Write(h, 1);
        return b.Collect(h, std::chrono::milliseconds(500), step);
    };
    const auto often = run("42", std::chrono::microseconds(250));
    const auto once = run("42", std::chrono::milliseconds(500));
    const auto other = run("43", std::chrono::milliseconds(500));
    ASSERT_GT(often.size(), 15000u);
    // The last event may still be on the wire at the end, so compare what both have.
    const std::size_t n = std::min(often.size(), once.size());
    // Reading every 250 us takes about 2000 reads against a single one, and the two results may
    // differ by a few bytes at the end but nowhere before it.
    EXPECT_LE(std::max(often.size(), once.size()) - n, 3u);
    EXPECT_TRUE(std::equal(often.begin(), often.begin() + static_cast<std::ptrdiff_t>(n), once.begin()));
    EXPECT_NE(std::vector<std::uint8_t>(once.begin(), once.begin() + 1000),
              std::vector<std::uint8_t>(other.begin(), other.begin() + 1000));
}

// Ten hours at rate 50000 make about 1.8 billion events, nearly all of which must be counted as
// lost while the queue stays within its bound.
TEST(BenchStream, AModuleLeftUnreadForHoursKeepsOnlyWhatTheDriverQueueHolds) {
    SimBench b("[module]\nserial = USB_ADC_0001\nid = 1\nsource = peaks\nrate = 50000\n");
    const FT_HANDLE h = b.Open("USB_ADC_0001");
    b.Write(h, 1);
    b.clock.Advance(std::chrono::hours(10));
    std::uint32_t q = 0;
    ASSERT_EQ(b.driver->FT_GetQueueStatus(h, &q), FT_OK);
    // The queue may end up to four bytes short of its limit, since an event that does not fit
    // whole is not queued in part.
    EXPECT_GE(q, kDriverQueueBytes - 4);
    EXPECT_LE(q, kDriverQueueBytes);
    EXPECT_GT(b.driver->EventsLost("USB_ADC_0001"), 1'000'000'000u);
    // Once read, the module goes on delivering whole events at its rate.
    b.Drain(h);
    b.clock.Advance(std::chrono::milliseconds(100));
    const auto next = b.Drain(h);
    // 100 ms at rate 50000 is about 5000 events of two bytes, hence 10000 bytes.
    EXPECT_NEAR(static_cast<double>(next.size()), 10000.0, 1000.0);
}

}  // namespace
}  // namespace orv::sim::test
