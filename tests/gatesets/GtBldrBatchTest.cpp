// Evaluation over a batch of events against event-by-event evaluation: two programs set up alike
// get the same random GateSets and events, one event by event, the other in batches of random
// sizes, with the regions of interest moved between batches; spectra, totals and the GateSet
// counters must agree exactly. Also the counters themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "GsFixture.h"
#include "acquisition/EventDecoder.h"
#include "gatesets/GsEvaluation.h"
#include "support/ReferenceDecoder.h"

namespace orv::test {
namespace {

constexpr int kModules = 3;  // one MP group of three words
constexpr int kTargets = 5;  // spectra the GateSets fill (and may gate on)

struct Rig {
    TestProgram p;
    std::int16_t head = -1;

    Rig(const std::vector<GateSet>& gates) {
        std::vector<std::string> names = {"M1", "M2", "M3"};
        for (int t = 0; t < kTargets; ++t) names.push_back("T" + std::to_string(t));
        MakeSpectra(*p, kModules, names);
        SetGroups(*p, {Group(1, kModules, 0)});
        SetGates(*p, gates);
        p->GtBldr.GtBldrMsbrLink();
        head = p->Acquire.EventGroups[0].GateListHead;
    }
    SpectrumDef& Def(int s) { return p->Display.SpcDefs[static_cast<std::size_t>(s)]; }
};

int Pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

std::vector<GateSet> RandomGates(std::mt19937& rng) {
    std::vector<GateSet> gates;
    const int n = Pick(rng, 1, 12);
    for (int k = 0; k < n; ++k) {
        // Targets may be shared, and a module spectrum may be one.
        const int target = Pick(rng, 0, 9) == 0 ? Pick(rng, 0, kModules - 1) : kModules + Pick(rng, 0, kTargets - 1);
        GateSet g = Gate(1, kModules, Pick(rng, 1, kModules), target);
        g.GsNegative = Pick(rng, 0, 3) == 0 ? 1 : 0;
        for (int i = 0; i < kModules; ++i) {
            const auto u = static_cast<std::size_t>(i);
            switch (Pick(rng, 0, 5)) {
                case 0: break;  // the default bounds: every value
                case 1: {       // a narrow window
                    const int low = Pick(rng, 1, 8100);
                    g.GsLow[u] = static_cast<std::int16_t>(low);
                    g.GsHigh[u] = static_cast<std::int16_t>(low + Pick(rng, 0, 60));
                    break;
                }
                case 2: {  // a wide one, about half the values
                    const int low = Pick(rng, 1, 4000);
                    g.GsLow[u] = static_cast<std::int16_t>(low);
                    g.GsHigh[u] = static_cast<std::int16_t>(low + Pick(rng, 2000, 5000));
                    break;
                }
                case 3:  // an empty range: never passes
                    g.GsLow[u] = static_cast<std::int16_t>(Pick(rng, 100, 8000));
                    g.GsHigh[u] = static_cast<std::int16_t>(g.GsLow[u] - Pick(rng, 1, 50));
                    break;
                default:  // the region of interest of any spectrum, the target's own included
                    g.GsRoiSpectrum[u] = static_cast<std::int16_t>(Pick(rng, 0, kModules + kTargets - 1));
                    break;
            }
        }
        gates.push_back(g);
    }
    return gates;
}

// Values mostly as the decoder gives them (0..8191, some events piled on a peak so that narrow
// windows pass), and now and then any 16-bit value.
std::int16_t RandomValue(std::mt19937& rng, int peak) {
    switch (Pick(rng, 0, 19)) {
        case 0: return static_cast<std::int16_t>(Pick(rng, -32768, 32767));
        case 1:
        case 2:
        case 3:
        case 4:
        case 5: return static_cast<std::int16_t>(std::clamp(peak + Pick(rng, -40, 40), 0, 8191));
        default: return static_cast<std::int16_t>(Pick(rng, 0, 8191));
    }
}

struct Move {
    int spectrum;
    std::int16_t low, high, divisor;
};

// A region moved somewhere, sometimes inverted (empty) or with another divisor.
Move RandomMove(std::mt19937& rng) {
    Move m{Pick(rng, 0, kModules + kTargets - 1), 0, 0, 1};
    const int low = Pick(rng, 1, 8000);
    m.low = static_cast<std::int16_t>(low);
    m.high = static_cast<std::int16_t>(Pick(rng, 0, 7) == 0 ? low - 3 : low + Pick(rng, 0, 3000));
    const std::int16_t divisors[] = {1, 1, 2, 4, 3};
    m.divisor = divisors[Pick(rng, 0, 4)];
    return m;
}

void Apply(Rig& r, const Move& m) {
    SpectrumDef& d = r.Def(m.spectrum);
    d.RoiLow = m.low;
    d.RoiHigh = m.high;
    d.SelDivisor = m.divisor;
}

// Spectra from `first` on, their totals and the GateSet counters.
void ExpectSame(Rig& plain, Rig& batched, unsigned seed, int first = 0) {
    const DisplayM& a = plain.p->Display;
    const DisplayM& b = batched.p->Display;
    for (int s = first; s < kModules + kTargets; ++s) {
        EXPECT_EQ(a.SpcEventTotal[static_cast<std::size_t>(s)], b.SpcEventTotal[static_cast<std::size_t>(s)])
            << "seed " << seed << ", spectrum " << s;
        int differing = 0;
        for (int ch = 0; ch < kChannels; ++ch) {
            const std::size_t i = static_cast<std::size_t>(s) * kChannels + static_cast<std::size_t>(ch);
            if (a.SpcData[i] != b.SpcData[i] && differing++ < 3)
                ADD_FAILURE() << "seed " << seed << ", spectrum " << s << ", channel " << ch << ": " << a.SpcData[i]
                              << " event by event, " << b.SpcData[i] << " in batches";
        }
    }
    const std::vector<GsCounter> ca = plain.p->GtBldr.GtBldrMfntCounters();
    const std::vector<GsCounter> cb = batched.p->GtBldr.GtBldrMfntCounters();
    ASSERT_EQ(ca.size(), cb.size());
    for (std::size_t k = 0; k < ca.size(); ++k) {
        EXPECT_EQ(ca[k].Tested, cb[k].Tested) << "seed " << seed << ", GateSet " << k + 1;
        EXPECT_EQ(ca[k].Accepted, cb[k].Accepted) << "seed " << seed << ", GateSet " << k + 1;
    }
}

TEST(GtBldrBatch, AgreesExactlyWithEventByEventEvaluationWhileRegionsMove) {
    int regionMovesMattered = 0;
    int compared = 0;
    for (unsigned seed = 1; seed <= 80; ++seed) {
        std::mt19937 rng(seed);
        const std::vector<GateSet> gates = RandomGates(rng);
        Rig plain(gates), batched(gates), unmoved(gates);
        // Linking drops a GateSet gated on a spectrum that receives nothing; some draws keep none.
        if (plain.head == -1) continue;
        ++compared;
        for (Rig* r : {&plain, &batched, &unmoved}) {
            // The targets' own selections, some placing channels beyond the spectrum.
            for (int t = kModules; t < kModules + kTargets; ++t) {
                r->Def(t).SelDivisor = static_cast<std::int16_t>(t % 3 == 0 ? 2 : t % 3 == 1 ? 1 : 3);
                r->Def(t).SelStart = static_cast<std::int16_t>(t == kModules + 1 ? 6000 : 0);
            }
            for (int s = 0; s < kModules + kTargets; ++s) {
                r->Def(s).RoiLow = 1000;
                r->Def(s).RoiHigh = 5000;
            }
        }
        std::vector<std::int16_t> columns(static_cast<std::size_t>(kModules * kGsBatch));
        const int batches = Pick(rng, 5, 40);
        for (int b = 0; b < batches; ++b) {
            if (Pick(rng, 0, 1) == 0) {
                const Move m = RandomMove(rng);
                Apply(plain, m);
                Apply(batched, m);
            }
            // Mostly full batches, some of a single event or a few.
            const int count = Pick(rng, 0, 2) == 0 ? Pick(rng, 1, 8) : Pick(rng, 1, kGsBatch);
            const int peak = Pick(rng, 0, 8191);
            for (int e = 0; e < count; ++e) {
                std::int16_t values[8] = {};
                for (int k = 0; k < kModules; ++k) {
                    values[k] = RandomValue(rng, peak);
                    columns[static_cast<std::size_t>(k * kGsBatch + e)] = values[k];
                }
                plain.p->GtBldr.GtBldrMsbrEvaluate(plain.head, values);
                unmoved.p->GtBldr.GtBldrMsbrEvaluate(unmoved.head, values);
            }
            batched.p->GtBldr.GtBldrMsbrEvaluateBatch(batched.head, columns.data(), kGsBatch, count);
        }
        ExpectSame(plain, batched, seed);
        if (plain.p->Display.SpcData != unmoved.p->Display.SpcData) ++regionMovesMattered;
    }
    EXPECT_GT(compared, 40);
    // Otherwise the comparison would not show that regions are read at the moment of the events.
    EXPECT_GT(regionMovesMattered, 10);
}

// The decoder hands its events to the GateSets in batches: a stream of whole events, read in
// pieces of random sizes over many ticks and across the end of the ring, with regions moved
// between ticks, fills the GateSets' spectra exactly as evaluating each event in turn does.
TEST(GtBldrBatch, TheDecodersBatchesAgreeWithEventByEventEvaluationOverManyTicks) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(1000 + seed);
        std::vector<GateSet> gates = RandomGates(rng);
        // Only spectra of their own: the decoder fills the module spectra as well.
        for (GateSet& g : gates) g.GsSpectrum = static_cast<std::int16_t>(kModules + Pick(rng, 0, kTargets - 1));
        Rig decoded(gates), plain(gates);
        if (plain.head == -1) continue;
        OrvCore& core = *decoded.p;
        OrvModCfgM& mc = core.ModCfg;
        mc.Modules.assign(kModules, ModuleRecord{});
        for (ModuleRecord& m : mc.Modules) m.Enabled = 1;
        mc.ModuleRing.assign(kModules * std::size_t(kRingSize), 0);
        // The first reads land just before the end of the ring, so that the stream wraps.
        mc.RingWrite.assign(kModules, kRingSize - 3001);
        mc.RingRead.assign(kModules, kRingSize - 3001);
        std::uint32_t& write = mc.RingWrite[0];
        std::uint8_t* ring = mc.Ring(0);
        for (int tick = 0; tick < 30; ++tick) {
            if (tick % 3 == 0) {
                const Move m = RandomMove(rng);
                Apply(decoded, m);
                Apply(plain, m);
            }
            // Whole events (an event split between reads is the decoder's own matter, tested
            // with it): each is evaluated at the tick it arrives in.
            const int events = Pick(rng, 0, 700);
            const int peak = Pick(rng, 0, 8191);
            std::vector<std::uint8_t> bytes;
            for (int e = 0; e < events; ++e) {
                std::int16_t values[8] = {};
                for (int k = 0; k < kModules; ++k) {
                    values[k] = static_cast<std::int16_t>(std::clamp<int>(RandomValue(rng, peak), 0, 8191));
                    bytes.push_back(static_cast<std::uint8_t>(values[k] & 0xFF));
                    bytes.push_back(static_cast<std::uint8_t>((k << 5) | (values[k] >> 8)));
                }
                plain.p->GtBldr.GtBldrMsbrEvaluate(plain.head, values);
            }
            for (std::uint8_t b : bytes) {
                ring[write] = b;
                write = (write + 1) & (kRingSize - 1);
            }
            core.Acquire.AcquireMsbrProcessData();
        }
        ASSERT_EQ(mc.RingRead[0], mc.RingWrite[0]) << "seed " << seed << ": the decoder left bytes in the ring";
        ExpectSame(plain, decoded, seed + 1000, kModules);
    }
}

// A window on the fill parameter whose accepted values all land inside the target (the batch then
// adds them without testing each channel) and the same window one value wider, whose top lands
// past the target's last channel, under each kind of selection: the same spectra and counters as
// event by event, the last channel filled and nothing past it.
TEST(GtBldrBatch, AFillWindowEndingAtTheTargetsLastChannelOrJustPastItFillsAsEventByEvent) {
    struct Case {
        int start, divisor, low, high;  // the target's selection; the window's values low..high
    };
    // Value v lands in channel v / divisor + start; the last channel is 8191.
    const Case cases[] = {
        {0, 1, 0, 8191},    {4000, 1, 100, 4191}, {4000, 1, 100, 4192}, {6000, 2, 10, 4383}, {6000, 2, 10, 4384},
        {7000, 4, 0, 4767}, {7000, 4, 0, 4768},   {5000, 3, 0, 9575},   {5000, 3, 0, 9576},  {8191, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string what = "start " + std::to_string(c.start) + ", divisor " + std::to_string(c.divisor) +
                                 ", values " + std::to_string(c.low) + ".." + std::to_string(c.high);
        GateSet g = Gate(1, kModules, 1, kModules);
        g.GsLow[0] = static_cast<std::int16_t>(c.low + 1);
        g.GsHigh[0] = static_cast<std::int16_t>(c.high + 1);
        Rig plain({g}), batched({g});
        ASSERT_NE(plain.head, -1) << what;
        for (Rig* r : {&plain, &batched}) {
            r->Def(kModules).SelStart = static_cast<std::int16_t>(c.start);
            r->Def(kModules).SelDivisor = static_cast<std::int16_t>(c.divisor);
        }
        // Every value from a little below the window to a little above, in order (so that whole
        // words of 64 events pass), then the same values in a shuffled order.
        std::vector<std::int16_t> values;
        for (int v = c.low - 70; v <= c.high + 70; ++v) values.push_back(static_cast<std::int16_t>(v));
        std::vector<std::int16_t> shuffled = values;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(static_cast<std::uint32_t>(c.high)));
        values.insert(values.end(), shuffled.begin(), shuffled.end());
        std::vector<std::int16_t> columns(static_cast<std::size_t>(kModules * kGsBatch), 0);
        for (std::size_t at = 0; at < values.size(); at += kGsBatch) {
            const int count = static_cast<int>(std::min<std::size_t>(kGsBatch, values.size() - at));
            for (int e = 0; e < count; ++e) {
                std::int16_t event[8] = {values[at + static_cast<std::size_t>(e)]};
                columns[static_cast<std::size_t>(e)] = event[0];
                plain.p->GtBldr.GtBldrMsbrEvaluate(plain.head, event);
            }
            batched.p->GtBldr.GtBldrMsbrEvaluateBatch(batched.head, columns.data(), kGsBatch, count);
        }
        ExpectSame(plain, batched, static_cast<unsigned>(c.high));
        // The events whose value lands on the last channel, twice each (ordered and shuffled).
        int onLast = 0;
        for (int v = c.low; v <= c.high; ++v) onLast += v / c.divisor + c.start == kChannels - 1;
        EXPECT_EQ(batched.p->Display.Data(kModules)[kChannels - 1], 2 * onLast) << what;
        EXPECT_GT(onLast, 0) << what;
        // The spectrum after the target: its first channel is where a channel past the end would go.
        EXPECT_EQ(batched.p->Display.Data(kModules + 1)[0], 0) << what;
    }
}

// A single-word group with GateSets as recordings mostly are: long runs in step (which the decoder
// takes sixteen events at a time, their values straight into the batches), now and then a stray
// byte or another module's word, the stream cut into pieces of random sizes. The module spectrum
// agrees with the reading; the GateSets' spectra, totals and counters with event-by-event
// evaluation of each event the reading finds.
TEST(GtBldrBatch, ASingleWordGroupsLongRunsFillItsGateSetsAsEventByEvent) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
        std::mt19937 rng(500 + seed);
        std::vector<GateSet> gates;
        const int n = Pick(rng, 1, 4);
        for (int k = 0; k < n; ++k) {
            GateSet g = Gate(1, 1, 1, 1 + k);
            g.GsNegative = k == 3 ? 1 : 0;
            const int low = Pick(rng, 1, 6000);
            g.GsLow[0] = static_cast<std::int16_t>(low);
            g.GsHigh[0] = static_cast<std::int16_t>(low + Pick(rng, 0, 3000));
            gates.push_back(g);
        }
        TestProgram decoded, plain;
        for (TestProgram* p : {&decoded, &plain}) {
            MakeSpectra(**p, 1, {"M1", "T1", "T2", "T3", "T4"});
            SetGroups(**p, {Group(1, 1, 0)});
            SetGates(**p, gates);
            // Targets whose selections place some channels beyond the spectrum, or divide.
            const std::int16_t starts[] = {0, 0, 4000, 0, 100};
            const std::int16_t divisors[] = {1, 1, 1, 2, 3};
            for (std::size_t s = 1; s < 5; ++s) {
                (*p)->Display.SpcDefs[s].SelStart = starts[s];
                (*p)->Display.SpcDefs[s].SelDivisor = divisors[s];
            }
            (*p)->GtBldr.GtBldrMsbrLink();
        }
        const std::int16_t plainHead = plain->Acquire.EventGroups[0].GateListHead;
        ASSERT_NE(plainHead, -1) << "seed " << seed;

        std::vector<std::uint8_t> stream;
        const int peak = Pick(rng, 0, 8191);
        for (int e = 0; e < 5000; ++e) {
            switch (Pick(rng, 0, 149)) {
                case 0: stream.push_back(static_cast<std::uint8_t>(rng())); break;
                case 1:  // a word of the module with ID 3
                    stream.push_back(static_cast<std::uint8_t>(Pick(rng, 0, 255)));
                    stream.push_back(static_cast<std::uint8_t>((2 << 5) | Pick(rng, 0, 31)));
                    break;
                default: break;
            }
            const int v = Pick(rng, 0, 3) == 0 ? std::clamp(peak + Pick(rng, -20, 20), 0, 8191) : Pick(rng, 0, 8191);
            stream.push_back(static_cast<std::uint8_t>(v & 0xFF));
            stream.push_back(static_cast<std::uint8_t>(v >> 8));  // ID 1: no ID bits
        }
        std::vector<double> module(kChannels, 0.0);
        ReferenceDecoder reading({1});
        reading.Feed(stream.data(), stream.size(), [&](const std::array<int, 8>& v) {
            module[static_cast<std::size_t>(v[0])] += 1;
            std::int16_t values[8] = {static_cast<std::int16_t>(v[0])};
            plain->GtBldr.GtBldrMsbrEvaluate(plainHead, values);
        });

        EventDecoder decoder;
        EventGroup& group = decoded->Acquire.EventGroups[0];
        GsEvaluation& evaluation = decoded->GtBldr.GtBldrMfntEvaluation();
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t size = std::min<std::size_t>(stream.size() - at, Pick(rng, 1, 3000));
            const DecodeSpan span{stream.data() + at, size};
            std::size_t consumed = 0;
            decoder.Decode(group, &span, 1, decoded->Display, &evaluation, consumed, 0, Pick(rng, 0, 1) == 0);
            ASSERT_EQ(consumed, size);
            at += size;
        }
        decoder.FlushCounts(0, decoded->Display);

        const double* got = decoded->Display.Data(0);
        int differing = 0;
        for (int c = 0; c < kChannels; ++c) differing += got[c] != module[static_cast<std::size_t>(c)];
        EXPECT_EQ(differing, 0) << "seed " << seed << ": the module spectrum";
        EXPECT_EQ(group.ErrorEpisodes, static_cast<double>(reading.Episodes())) << "seed " << seed;
        for (std::size_t s = 1; s < 5; ++s) {
            EXPECT_EQ(decoded->Display.SpcEventTotal[s], plain->Display.SpcEventTotal[s]) << "seed " << seed;
            const double* a = plain->Display.Data(static_cast<int>(s));
            const double* b = decoded->Display.Data(static_cast<int>(s));
            differing = 0;
            for (int c = 0; c < kChannels; ++c) differing += a[c] != b[c];
            EXPECT_EQ(differing, 0) << "seed " << seed << ": spectrum " << s;
        }
        const std::vector<GsCounter> ca = plain->GtBldr.GtBldrMfntCounters();
        const std::vector<GsCounter> cb = decoded->GtBldr.GtBldrMfntCounters();
        ASSERT_EQ(ca.size(), cb.size());
        std::uint64_t accepted = 0;
        for (std::size_t k = 0; k < ca.size(); ++k) {
            EXPECT_EQ(ca[k].Tested, cb[k].Tested) << "seed " << seed << ", GateSet " << k + 1;
            EXPECT_EQ(ca[k].Accepted, cb[k].Accepted) << "seed " << seed << ", GateSet " << k + 1;
            accepted += cb[k].Accepted;
        }
        EXPECT_GT(accepted, 0u) << "seed " << seed << ": the GateSets must accept events for this to show anything";
    }
}

TEST(GtBldrBatch, ABatchOfNoEventsOrAnUnlinkedListChangesNothing) {
    GateSet g = Gate(1, kModules, 1, kModules);
    Rig r({g});
    std::vector<std::int16_t> columns(static_cast<std::size_t>(kModules * kGsBatch), 7);
    r.p->GtBldr.GtBldrMsbrEvaluateBatch(r.head, columns.data(), kGsBatch, 0);
    r.p->GtBldr.GtBldrMsbrEvaluateBatch(-1, columns.data(), kGsBatch, 5);
    EXPECT_EQ(r.p->Display.SpcEventTotal[kModules], 0);
    EXPECT_EQ(r.p->GtBldr.GtBldrMfntCounters()[0].Tested, 0u);
    r.p->GtBldr.GtBldrMsbrEvaluateBatch(r.head, columns.data(), kGsBatch, 5);
    EXPECT_EQ(r.p->Display.SpcEventTotal[kModules], 5);
    EXPECT_EQ(r.p->Display.Data(kModules)[7], 5);
}

// The counters of a list of three GateSets after events of known outcome: each tests every event
// of its group, and accepts those within its bounds.
TEST(GtBldrCounters, CountTestedAndAcceptedAndStartAgainWhenTheSpectraAreZeroed) {
    GateSet wide = Gate(1, kModules, 1, kModules);
    GateSet narrow = Gate(1, kModules, 2, kModules + 1);
    narrow.GsLow[1] = 101;
    narrow.GsHigh[1] = 110;  // values 100..109
    GateSet none = Gate(1, kModules, 1, kModules + 1);
    none.GsLow[0] = 20;
    none.GsHigh[0] = 10;
    GateSet other = Gate(2, kModules, 1, kModules + 2);  // chain 2: no group, never linked
    Rig r({wide, narrow, none, other});
    GtBldrM& b = r.p->GtBldr;
    for (int v : {5, 100, 109, 110, 4000}) {
        std::int16_t values[8] = {1, static_cast<std::int16_t>(v), 1};
        b.GtBldrMsbrEvaluate(r.head, values);
    }
    struct {
        bool linked;
        std::uint64_t tested, accepted;
    } want[] = {{true, 5, 5}, {true, 5, 2}, {true, 5, 0}, {false, 0, 0}};
    std::vector<GsCounter> c = b.GtBldrMfntCounters();
    ASSERT_EQ(c.size(), 4u);
    for (std::size_t k = 0; k < c.size(); ++k) {
        EXPECT_EQ(c[k].Number, static_cast<int>(k) + 1);
        EXPECT_EQ(c[k].Linked, want[k].linked) << "GateSet " << k + 1;
        EXPECT_EQ(c[k].Tested, want[k].tested) << "GateSet " << k + 1;
        EXPECT_EQ(c[k].Accepted, want[k].accepted) << "GateSet " << k + 1;
    }
    EXPECT_EQ(c[1].Spectrum, "T1");
    EXPECT_EQ(b.GtBldrMfntCounterText(), "1:5:5,2:5:2,3:5:0");

    // Zero All Spectra: the counters read zero at once and count on from there.
    r.p->Display.ZeroAllSpectra();
    EXPECT_EQ(b.GtBldrMfntCounterText(), "1:0:0,2:0:0,3:0:0");
    std::vector<std::int16_t> columns(static_cast<std::size_t>(kModules * kGsBatch), 1);
    columns[kGsBatch] = 105;
    b.GtBldrMsbrEvaluateBatch(r.head, columns.data(), kGsBatch, 2);
    EXPECT_EQ(b.GtBldrMfntCounterText(), "1:2:2,2:2:1,3:2:0");

    // Linking anew (as every Start does) starts them again.
    b.GtBldrMsbrLink();
    EXPECT_EQ(b.GtBldrMfntCounterText(), "1:0:0,2:0:0,3:0:0");
}

}  // namespace
}  // namespace orv::test
