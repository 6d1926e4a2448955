// The decoder: framing, ID checks, resynchronisation, channels, partial events, errors.
#include <gtest/gtest.h>

#include <random>

#include "AcqRig.h"
#include "ReferenceDecoder.h"

namespace orv {
namespace {

using acqtest::AddGroup;
using acqtest::Channel;
using acqtest::ModuleSpec;
using acqtest::PutWord;
using acqtest::RingPut;
using acqtest::SetUpModules;
using acqtest::SpectrumSum;
using test::TestProgram;

// The counts the decoder must reach: the shared reference framing (independent of the program's
// implementation) with each word's selection start and divisor applied.
struct ReferenceSpectra {
    std::vector<int> starts;
    std::vector<int> divisors;
    test::ReferenceDecoder frames;
    std::vector<std::vector<double>> spectra;

    ReferenceSpectra(std::vector<int> wordIds, std::vector<int> s, std::vector<int> d)
        : starts(std::move(s)),
          divisors(std::move(d)),
          frames(wordIds),
          spectra(wordIds.size(), std::vector<double>(kChannels, 0.0)) {}

    void Feed(const std::vector<std::uint8_t>& stream) {
        frames.Feed(stream.data(), stream.size(), [&](const std::array<int, 8>& v) {
            for (std::size_t k = 0; k < spectra.size(); ++k) {
                const int channel = v[k] / divisors[k] + starts[k];
                if (channel < kChannels) spectra[k][static_cast<std::size_t>(channel)] += 1;
            }
        });
    }
};

// One module per word of an MP group (module 0 delivers the stream), or a single module.
struct Decoding {
    TestProgram p;
    int words;
    explicit Decoding(int n, std::vector<int> ids = {}, int selStart = 0, int selDivisor = 1) : words(n) {
        if (ids.empty())
            for (int k = 0; k < n; ++k) ids.push_back(k + 1);
        std::vector<ModuleSpec> specs;
        std::vector<int> spectra;
        for (int k = 0; k < n; ++k) {
            specs.push_back(
                {"USB_ADC_" + std::to_string(k + 1), 1, ids[static_cast<std::size_t>(k)], n > 1 ? 1 : 0, 1});
            spectra.push_back(k);
        }
        SetUpModules(*p, specs);
        for (int k = 0; k < n; ++k) {
            p->Display.SpcDefs[static_cast<std::size_t>(k)].SelStart = static_cast<std::int16_t>(selStart);
            p->Display.SpcDefs[static_cast<std::size_t>(k)].SelDivisor = static_cast<std::int16_t>(selDivisor);
        }
        AddGroup(*p, 0, ids, spectra);
    }
    EventGroup& group() { return p->Acquire.EventGroups[0]; }
    // Back to an empty ring and empty spectra, the group as freshly built.
    void Reset() {
        std::fill(p->Display.SpcData.begin(), p->Display.SpcData.end(), 0.0);
        std::fill(p->Display.SpcEventTotal.begin(), p->Display.SpcEventTotal.end(), 0.0);
        EventGroup& g = group();
        g.PartialEvent.fill(0);
        g.PartialCount = 0;
        g.BadRun = 0;
        g.ErrorEpisodes = 0;
        p->ModCfg.RingRead[0] = p->ModCfg.RingWrite[0] = 0;
    }
    void Feed(const std::vector<std::uint8_t>& bytes) {
        RingPut(*p, 0, bytes);
        p->Acquire.AcquireMsbrProcessData();
    }
};

TEST(Decoder, WorkedExamplesLandInTheirChannels) {
    struct Case {
        int id, sel, start, divisor;
        std::vector<std::uint8_t> bytes;
        int channel;
    } cases[] = {
        {3, 0, 0, 1, {0x34, 0x45}, 1332},     // ID bits 2 = module ID 3, value 0x0534
        {3, 1, 0, 2, {0x34, 0x45}, 666},      // data selection 1/2
        {3, 2, 4096, 2, {0x34, 0x45}, 4762},  // data selection 2/2
        {3, 5, 4096, 4, {0x34, 0x45}, 4429},  // data selection 3/4
        {1, 0, 0, 1, {0xFF, 0x1F}, 8191},     // the largest value
        {8, 0, 0, 1, {0x00, 0xE0}, 0},        // ID 8, value 0
        {2, 0, 0, 3, {0x0A, 0x20}, 3},        // a divisor the display never sets still divides
    };
    for (const auto& c : cases) {
        Decoding d(1, {c.id}, c.start, c.divisor);
        d.p->Display.SpcDefs[0].DataSel = static_cast<std::int16_t>(c.sel);
        d.Feed(c.bytes);
        EXPECT_EQ(Channel(*d.p, 0, c.channel), 1.0) << "id " << c.id << " divisor " << c.divisor;
        EXPECT_EQ(SpectrumSum(*d.p, 0), 1.0);
        EXPECT_EQ(d.p->Display.SpcEventTotal[0], 2.0);
        EXPECT_EQ(d.p->ModCfg.RingRead[0], 2u);
        EXPECT_EQ(d.group().PartialCount, 0);
    }
}

TEST(Decoder, AnMpEventCountsEachWordInItsOwnModulesSpectrum) {
    Decoding d(2);
    d.Feed({0x10, 0x03, 0x20, 0x21});
    EXPECT_EQ(Channel(*d.p, 0, 784), 1.0);  // 0x0310, ID 1
    EXPECT_EQ(Channel(*d.p, 1, 288), 1.0);  // 0x0120, ID 2
    EXPECT_EQ(SpectrumSum(*d.p, 0), 1.0);
    EXPECT_EQ(SpectrumSum(*d.p, 1), 1.0);
    // The bytes are counted for the module whose ring the group reads.
    EXPECT_EQ(d.p->Display.SpcEventTotal[0], 4.0);
    EXPECT_EQ(d.p->Display.SpcEventTotal[1], 0.0);
}

TEST(Decoder, AWordOfAnotherModuleIsRejectedInAnyPosition) {
    // Words in the wrong order: ID 2 then ID 1. Every window fails, nothing is counted.
    Decoding d(2);
    std::vector<std::uint8_t> bytes;
    PutWord(bytes, 2, 100);
    PutWord(bytes, 1, 200);
    d.Feed(bytes);
    EXPECT_EQ(SpectrumSum(*d.p, 0) + SpectrumSum(*d.p, 1), 0.0);
    EXPECT_GT(d.group().BadRun, 0.0);
    EXPECT_EQ(d.group().ErrorEpisodes, 0.0);
    EXPECT_EQ(d.p->Display.SpcEventTotal[0], 4.0);  // every byte taken from the ring counts
}

TEST(Decoder, AGroupExpectingAnIdOutsideOneToEightNeverCounts) {
    for (int words : {1, 2, 5}) {
        for (int bad : {0, 9}) {
            std::vector<int> ids;
            for (int k = 0; k < words; ++k) ids.push_back(k + 1);
            ids.back() = bad;
            Decoding d(words, ids);
            std::vector<std::uint8_t> bytes;
            for (int e = 0; e < 40; ++e)
                for (int k = 0; k < words; ++k) PutWord(bytes, 1 + (e + k) % 8, (e * 37 + k) % 8192);
            d.Feed(bytes);
            double sum = 0;
            for (int k = 0; k < words; ++k) sum += SpectrumSum(*d.p, k);
            EXPECT_EQ(sum, 0.0) << words << " words, ID " << bad;
            EXPECT_EQ(d.group().BadRun, static_cast<double>(bytes.size()) - (2 * words - 1));
        }
    }
}

TEST(Decoder, AStrayByteAtTheStartIsSkippedAndEndsOneEpisode) {
    Decoding d(1, {2});
    std::vector<std::uint8_t> bytes{0x77};  // 0x77's successor 0x05 is no ID-2 high byte
    PutWord(bytes, 2, 5);
    PutWord(bytes, 2, 6);
    d.Feed(bytes);
    EXPECT_EQ(Channel(*d.p, 0, 5), 1.0);
    EXPECT_EQ(Channel(*d.p, 0, 6), 1.0);
    EXPECT_EQ(SpectrumSum(*d.p, 0), 2.0);
    EXPECT_EQ(d.group().BadRun, 0.0);
    EXPECT_EQ(d.group().ErrorEpisodes, 1.0);
    EXPECT_EQ(d.p->Display.SpcEventTotal[0], 5.0);
}

TEST(Decoder, BadEventsAtTheEndAreNotAnEpisodeUntilAGoodEventFollows) {
    Decoding d(1, {2});
    std::vector<std::uint8_t> good;
    PutWord(good, 2, 10);
    d.Feed(good);
    d.Feed({0xFF, 0xFF, 0xFF});  // three bytes of rubbish: two rejected windows so far
    EXPECT_EQ(d.group().BadRun, 2.0);
    EXPECT_EQ(d.group().ErrorEpisodes, 0.0);
    EXPECT_EQ(d.group().PartialCount, 1);
    d.Feed(good);  // 0xFF,0x0A is rejected too, then the word is in step again
    EXPECT_EQ(d.group().BadRun, 0.0);
    EXPECT_EQ(d.group().ErrorEpisodes, 1.0);
    EXPECT_EQ(Channel(*d.p, 0, 10), 2.0);
}

TEST(Decoder, AnEventSplitAcrossTwoCallsIsCountedOnceInTheSecond) {
    Decoding d(2);
    d.Feed({0x10});
    EXPECT_EQ(SpectrumSum(*d.p, 0), 0.0);
    EXPECT_EQ(d.group().PartialCount, 1);
    EXPECT_EQ(d.group().PartialEvent[0], 0x10);
    EXPECT_EQ(d.p->Display.SpcEventTotal[0], 1.0);
    d.Feed({0x03, 0x20});
    EXPECT_EQ(SpectrumSum(*d.p, 0), 0.0);
    EXPECT_EQ(d.group().PartialCount, 3);
    d.Feed({0x21});
    EXPECT_EQ(Channel(*d.p, 0, 784), 1.0);
    EXPECT_EQ(Channel(*d.p, 1, 288), 1.0);
    EXPECT_EQ(d.group().PartialCount, 0);
    EXPECT_EQ(d.p->Display.SpcEventTotal[0], 4.0);
}

TEST(Decoder, AChannelBeyondTheSpectrumIsNotAdded) {
    // Selection 2/2 of a short spectrum: start 4096, divisor 1 leaves values >= 4096 outside.
    Decoding d(1, {1}, 4096, 1);
    std::vector<std::uint8_t> bytes;
    PutWord(bytes, 1, 4095);  // channel 8191
    PutWord(bytes, 1, 4096);  // channel 8192: dropped
    PutWord(bytes, 1, 8191);  // channel 12287: dropped
    d.Feed(bytes);
    EXPECT_EQ(Channel(*d.p, 0, 8191), 1.0);
    EXPECT_EQ(SpectrumSum(*d.p, 0), 1.0);
    EXPECT_EQ(d.group().ErrorEpisodes, 0.0);
    EXPECT_EQ(d.group().BadRun, 0.0);
    EXPECT_EQ(d.p->ModCfg.RingRead[0], 6u);
}

TEST(Decoder, EveryGoodEventIsHandedToItsGateSetsEvenBeyondTheSpectrum) {
    // Module spectra in selection 2/2 of a full-length spectrum with divisor 1: values from 4096 on
    // have no channel there. The GateSet fills a spectrum of its own in selection 1/1 from word 2.
    Decoding d(2, {1, 2}, 4096, 1);
    ASSERT_TRUE(acqtest::BuildGateSets(*d.p, "E\r\nC 1, P 2\r\nF 2, S 'GATED'\r\n"));
    const int target = acqtest::AddSpectrumRow(*d.p, "GATED");
    ASSERT_NE(d.group().GateListHead, -1) << "the GateSet is linked to the MP group";
    std::vector<std::uint8_t> bytes;
    PutWord(bytes, 1, 10);
    PutWord(bytes, 2, 20);
    PutWord(bytes, 1, 5000);  // channel 9096 in its module spectrum: not added there
    PutWord(bytes, 2, 6000);
    d.Feed(bytes);
    EXPECT_EQ(SpectrumSum(*d.p, 0), 1.0);
    EXPECT_EQ(SpectrumSum(*d.p, 1), 1.0);
    EXPECT_EQ(Channel(*d.p, target, 20), 1.0) << "word 2 is parameter 2";
    EXPECT_EQ(Channel(*d.p, target, 6000), 1.0) << "evaluated although beyond the module spectra";
    EXPECT_EQ(d.p->Display.SpcEventTotal[static_cast<std::size_t>(target)], 2.0);
}

TEST(Decoder, ThePositionsWrapAroundTheEndOfTheRing) {
    Decoding d(2);
    d.p->ModCfg.RingRead[0] = d.p->ModCfg.RingWrite[0] = kRingSize - 3;  // an event across the end
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 3; ++i) {
        PutWord(bytes, 1, 100 + i);
        PutWord(bytes, 2, 200 + i);
    }
    d.Feed(bytes);
    EXPECT_EQ(d.p->ModCfg.RingRead[0], 9u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Channel(*d.p, 0, 100 + i), 1.0);
        EXPECT_EQ(Channel(*d.p, 1, 200 + i), 1.0);
    }
    EXPECT_EQ(d.p->Display.SpcEventTotal[0], 12.0);
}

// A stream with everything the decoder must survive: clean events, stray bytes, a word of the
// wrong module, a truncated event, runs of rubbish, and a final partial event.
std::vector<std::uint8_t> Troubled(int words, int events, std::uint32_t seed, int firstId = 1) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    for (int e = 0; e < events; ++e) {
        switch (rng() % 16) {
            case 0: out.push_back(static_cast<std::uint8_t>(rng())); break;  // stray byte
            case 1:                                                          // wrong module
                PutWord(out, static_cast<int>(rng() % 8) + 1, static_cast<int>(rng() % 8192));
                break;
            case 2:  // an event cut short
                for (int k = 0; k + 1 < words; ++k) PutWord(out, firstId + k, static_cast<int>(rng() % 8192));
                break;
            case 3:
                for (int i = 0; i < 5; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
                break;
            default: break;
        }
        for (int k = 0; k < words; ++k) PutWord(out, firstId + k, static_cast<int>(rng() % 8192));
    }
    out.push_back(0x42);  // the first byte of an event still on its way
    return out;
}

void ExpectSameAsReference(Decoding& d, const ReferenceSpectra& ref, const std::string& what) {
    for (int k = 0; k < d.words; ++k) {
        const double* got = d.p->Display.Data(k);
        int differing = 0;
        for (int c = 0; c < kChannels; ++c)
            differing += got[c] != ref.spectra[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
        EXPECT_EQ(differing, 0) << what << ": channels differ in spectrum " << k;
    }
    const EventGroup& g = d.group();
    EXPECT_EQ(g.BadRun, static_cast<double>(ref.frames.BadRun())) << what;
    EXPECT_EQ(g.ErrorEpisodes, static_cast<double>(ref.frames.Episodes())) << what;
    EXPECT_EQ(d.p->Display.SpcEventTotal[0], static_cast<double>(ref.frames.Bytes())) << what;
    const std::vector<std::uint8_t>& window = ref.frames.Window();
    ASSERT_EQ(static_cast<std::size_t>(g.PartialCount), window.size()) << what;
    for (std::size_t i = 0; i < window.size(); ++i) EXPECT_EQ(g.PartialEvent[i], window[i]) << what;
    EXPECT_EQ(d.p->ModCfg.RingRead[0], d.p->ModCfg.RingWrite[0]) << what;
}

TEST(Decoder, SplittingTheStreamAtEveryBoundaryGivesTheSameCounts) {
    for (int words : {1, 2, 3, 8}) {
        const std::vector<std::uint8_t> stream = Troubled(words, 24, 7u + static_cast<std::uint32_t>(words));
        std::vector<int> ids;
        for (int k = 0; k < words; ++k) ids.push_back(k + 1);
        ReferenceSpectra ref(ids, std::vector<int>(ids.size(), 0), std::vector<int>(ids.size(), 1));
        ref.Feed(stream);
        ASSERT_GT(ref.frames.Episodes(), 0u) << "the stream must exercise resynchronisation";
        Decoding d(words);
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            d.Reset();
            d.Feed({stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)});
            d.Feed({stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end()});
            ExpectSameAsReference(d, ref, std::to_string(words) + " words, cut at " + std::to_string(cut));
            if (HasFailure()) return;
        }
        Decoding bytewise(words);
        for (std::uint8_t b : stream) bytewise.Feed({b});
        ExpectSameAsReference(bytewise, ref, std::to_string(words) + " words, byte by byte");
    }
}

TEST(Decoder, RandomStreamsInRandomPiecesAgreeWithTheReading) {
    std::mt19937 rng(2026);
    for (int trial = 0; trial < 40; ++trial) {
        const int words = static_cast<int>(rng() % 8) + 1;
        const int divisor = 1 + static_cast<int>(rng() % 4);  // 3 is no power of two: a division
        const int start = static_cast<int>(rng() % 4) * 2048;
        const int firstId = 1 + static_cast<int>(rng() % static_cast<unsigned>(9 - words));
        std::vector<int> ids;
        for (int k = 0; k < words; ++k) ids.push_back(firstId + k);
        const std::vector<std::uint8_t> stream = Troubled(words, 300, static_cast<std::uint32_t>(trial), firstId);
        ReferenceSpectra ref(ids, std::vector<int>(ids.size(), start), std::vector<int>(ids.size(), divisor));
        ref.Feed(stream);

        Decoding d(words, ids, start, divisor);
        // Start near the end of the ring, so that the pieces also cross its wrap-around.
        d.p->ModCfg.RingRead[0] = d.p->ModCfg.RingWrite[0] = kRingSize - 1 - static_cast<std::uint32_t>(rng() % 700);
        std::size_t at = 0;
        while (at < stream.size()) {
            const std::size_t n = std::min<std::size_t>(stream.size() - at, rng() % 40);
            d.Feed({stream.begin() + static_cast<std::ptrdiff_t>(at),
                    stream.begin() + static_cast<std::ptrdiff_t>(at + n)});
            at += n;
        }
        ExpectSameAsReference(d, ref, "trial " + std::to_string(trial));
        if (HasFailure()) return;
    }
}

// Single-word streams in long runs in step, as recordings mostly are (the decoder takes them many
// events per load), broken by a stray byte or a word of another module at every place within such
// a run, under the selections whose channels all fit (a start, a power-of-two divisor) and one
// that needs the channel test: the counts, episodes and carried bytes agree with the reading.
TEST(Decoder, LongSingleWordRunsBrokenAtEveryPlaceAgreeWithTheReading) {
    struct Selection {
        int start, divisor;
    };
    for (const Selection sel : {Selection{0, 1}, Selection{4096, 2}, Selection{6144, 4}, Selection{2048, 1}}) {
        for (int breakAt = 0; breakAt < 40; ++breakAt) {
            std::mt19937 rng(static_cast<std::uint32_t>(100 * sel.start + breakAt));
            std::vector<std::uint8_t> stream;
            for (int e = 0; e < 90; ++e) {
                if (e == breakAt) stream.push_back(0x5A);               // a stray byte
                if (e == 2 * breakAt + 3) PutWord(stream, 2, 100 + e);  // another module's word
                // Values over the whole range, many in a row in the same channel.
                PutWord(stream, 1, e % 7 == 0 ? 8191 - e : static_cast<int>(rng() % 8192));
            }
            stream.push_back(0x17);  // half an event
            ReferenceSpectra ref({1}, {sel.start}, {sel.divisor});
            ref.Feed(stream);
            Decoding d(1, {1}, sel.start, sel.divisor);
            d.Feed(stream);
            ExpectSameAsReference(d, ref,
                                  "start " + std::to_string(sel.start) + ", divisor " + std::to_string(sel.divisor) +
                                      ", broken at event " + std::to_string(breakAt));
            if (HasFailure()) return;
        }
    }
}

TEST(Decoder, EveryGroupIsDecodedInOneCall) {
    TestProgram p;
    SetUpModules(*p, {{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1, 1}, {"USB_ADC_3", 2, 2, 1}});
    AddGroup(*p, 0, {1}, {0});
    AddGroup(*p, 1, {1, 2}, {1, 2});
    std::vector<std::uint8_t> a, b;
    PutWord(a, 1, 11);
    PutWord(b, 1, 21);
    PutWord(b, 2, 22);
    RingPut(*p, 0, a);
    RingPut(*p, 1, b);
    RingPut(*p, 2, a);  // a module behind the first of its MP chain is never read
    p->Acquire.AcquireMsbrProcessData();
    EXPECT_EQ(Channel(*p, 0, 11), 1.0);
    EXPECT_EQ(Channel(*p, 1, 21), 1.0);
    EXPECT_EQ(Channel(*p, 2, 22), 1.0);
    EXPECT_EQ(SpectrumSum(*p, 2), 1.0);
    EXPECT_EQ(p->ModCfg.RingRead[2], 0u);
}

// An unexpected error ends the call: groups before it are done, groups after it wait for the
// next call, and the failing group keeps exactly the events counted before the failure.
TEST(Decoder, AnUnexpectedErrorIsReportedAndNoEventIsCountedTwice) {
    struct Case {
        int divisor;
        int start;
        const char* status;
    } cases[] = {
        {0, 0, "Error 11 in AcquireMsbrProcessData()"},
        {1, -100, "Error 9 in AcquireMsbrProcessData()"},
    };
    for (const auto& c : cases) {
        TestProgram p;
        SetUpModules(*p, {{"USB_ADC_1", 1, 1}, {"USB_ADC_2", 2, 1, 1}, {"USB_ADC_3", 2, 2, 1}, {"USB_ADC_4", 3, 1}});
        AddGroup(*p, 0, {1}, {0});
        AddGroup(*p, 1, {1, 2}, {1, 2});
        AddGroup(*p, 3, {1}, {3});
        std::vector<std::uint8_t> single, mp;
        PutWord(single, 1, 7);
        // Four MP events; the third carries a word-2 value that the bad selection cannot place.
        for (int e = 0; e < 4; ++e) {
            PutWord(mp, 1, 100 + e);
            PutWord(mp, 2, e == 2 ? 50 : 200 + e);
        }
        RingPut(*p, 0, single);
        RingPut(*p, 1, mp);
        RingPut(*p, 3, single);
        // Spectrum 2 gets a selection in which value 50 has no channel; 200.. still do for the
        // negative start (channel 100..103), and nothing does for divisor 0.
        p->Display.SpcDefs[2].SelDivisor = static_cast<std::int16_t>(c.divisor);
        p->Display.SpcDefs[2].SelStart = static_cast<std::int16_t>(c.start);
        const int first = c.divisor == 0 ? 0 : 2;  // events counted before the failing one
        p->Acquire.AcquireMsbrProcessData();

        EXPECT_EQ(p.controls.Text("Status"), c.status);
        EXPECT_EQ(Channel(*p, 0, 7), 1.0);   // the group before
        EXPECT_EQ(SpectrumSum(*p, 3), 0.0);  // the group after waits
        EXPECT_EQ(SpectrumSum(*p, 1), first);
        const EventGroup& g = p->Acquire.EventGroups[1];
        EXPECT_EQ(g.PartialCount, 3);  // the failing event is carried, not counted
        EXPECT_EQ(p->Display.SpcEventTotal[1], 4.0 * first + 3.0);

        // Once the selection is sound again the next call goes on where the failure was.
        p->Display.SpcDefs[2].SelDivisor = 1;
        p->Display.SpcDefs[2].SelStart = 0;
        p.controls.SetText("Status", "");
        p->Acquire.AcquireMsbrProcessData();
        EXPECT_EQ(p.controls.Text("Status"), "");
        EXPECT_EQ(SpectrumSum(*p, 1), 4.0);
        EXPECT_EQ(SpectrumSum(*p, 2), 4.0);
        for (int e = 0; e < 4; ++e) EXPECT_EQ(Channel(*p, 1, 100 + e), 1.0);
        EXPECT_EQ(Channel(*p, 2, 50), 1.0);
        EXPECT_EQ(Channel(*p, 0, 7), 1.0);
        EXPECT_EQ(Channel(*p, 3, 7), 1.0);
        EXPECT_EQ(p->Display.SpcEventTotal[1], 16.0);
        EXPECT_EQ(p->ModCfg.RingRead[1], 16u);
    }
}

TEST(Decoder, AGroupThatNamesAMissingSpectrumIsReportedNotRead) {
    TestProgram p;
    SetUpModules(*p, {{"USB_ADC_1", 1, 1}});
    AddGroup(*p, 0, {1}, {5});
    std::vector<std::uint8_t> bytes;
    PutWord(bytes, 1, 1);
    RingPut(*p, 0, bytes);
    p->Acquire.AcquireMsbrProcessData();
    EXPECT_EQ(p.controls.Text("Status"), "Error 9 in AcquireMsbrProcessData()");
    EXPECT_EQ(p->ModCfg.RingRead[0], 0u);
    EXPECT_EQ(p->Display.SpcEventTotal[0], 0.0);
}

}  // namespace
}  // namespace orv
