// The module byte stream: any bytes, in any pieces, through the decoder of an event group of 1 to 8
// words. Besides not crashing, the counts must equal those of a plain byte-at-a-time reading of the
// framing rules, however the stream is cut.
//
// Input: byte 0 chooses the words per event and the first module ID, byte 1 the data selection,
// byte 2 the largest piece fed per call; the rest is the stream.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/Fakes.h"
#include "support/ReferenceDecoder.h"

namespace {

using namespace orv;

// The selection applied to the shared reference framing.
struct Reference {
    int words = 1;
    int firstId = 1;
    int start = 0;
    int divisor = 1;
    std::vector<double> counts;  // words x kChannels
    std::unique_ptr<test::ReferenceDecoder> frames;

    void Begin() {
        std::vector<int> ids;
        for (int k = 0; k < words; ++k) ids.push_back(firstId + k);
        frames = std::make_unique<test::ReferenceDecoder>(ids);
        counts.assign(static_cast<std::size_t>(words) * kChannels, 0.0);
    }
    void Feed(const std::uint8_t* p, std::size_t n) {
        frames->Feed(p, n, [&](const std::array<int, 8>& v) {
            for (int k = 0; k < words; ++k) {
                const int channel = v[static_cast<std::size_t>(k)] / divisor + start;
                if (channel < kChannels) counts[static_cast<std::size_t>(k * kChannels + channel)] += 1;
            }
        });
    }
};

struct Rig {
    test::TestProgram p;
    Rig() {
        OrvCore& core = *p;
        OrvModCfgM& mc = core.ModCfg;
        mc.Modules.assign(8, ModuleRecord{});
        mc.LastModule = 7;
        mc.ModuleRing.assign(8 * std::size_t{kRingSize}, 0);
        mc.RingWrite.assign(8, 0);
        mc.RingRead.assign(8, 0);
        DisplayM& d = core.Display;
        d.SpcDefs.assign(8, SpectrumDef{});
        d.SpcData.assign(8 * std::size_t{kChannels}, 0.0);
        d.SpcEventTotal.assign(8, 0.0);
        d.SpcEventPrev.assign(8, 0.0);
        d.LastSpectrum = 7;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static Rig rig;  // the rings are large: built once, reset per input
    OrvCore& core = *rig.p;
    Reference ref;
    ref.words = 1 + data[0] % 8;
    ref.firstId = 1 + (data[0] >> 3) % static_cast<unsigned>(9 - ref.words);
    static const int kStarts[] = {0, 0, 4096, 0, 2048, 4096, 6144, 1000};
    static const int kDivisors[] = {1, 2, 2, 4, 4, 4, 4, 3};
    ref.start = kStarts[data[1] % 8];
    ref.divisor = kDivisors[data[1] % 8];
    ref.Begin();
    const std::size_t piece = 1 + data[2];

    std::fill(core.Display.SpcData.begin(), core.Display.SpcData.end(), 0.0);
    std::fill(core.Display.SpcEventTotal.begin(), core.Display.SpcEventTotal.end(), 0.0);
    for (auto& def : core.Display.SpcDefs) {
        def.SelStart = static_cast<std::int16_t>(ref.start);
        def.SelDivisor = static_cast<std::int16_t>(ref.divisor);
    }
    // Start near the end of the ring, so that long inputs also cross its wrap-around.
    const std::uint32_t origin = kRingSize - 1 - data[2] * 3u;
    core.ModCfg.RingRead[0] = core.ModCfg.RingWrite[0] = origin;
    AcquireM& a = core.Acquire;
    a.EventGroups.assign(1, EventGroup{});
    a.LastEventGroup = 0;
    EventGroup& g = a.EventGroups[0];
    g.WordCount = static_cast<std::int16_t>(ref.words);
    for (int k = 0; k < ref.words; ++k) {
        g.WordIDs[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(ref.firstId + k);
        g.WordSpectra[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(k);
    }

    const std::uint8_t* stream = data + 3;
    const std::size_t length = std::min<std::size_t>(size - 3, kRingSize - 1);
    for (std::size_t at = 0; at < length; at += piece) {
        const std::size_t n = std::min(piece, length - at);
        std::uint32_t& w = core.ModCfg.RingWrite[0];
        for (std::size_t i = 0; i < n; ++i) {
            core.ModCfg.Ring(0)[w] = stream[at + i];
            w = (w + 1) % kRingSize;
        }
        a.AcquireMsbrProcessData();
        ref.Feed(stream + at, n);
    }

    const std::vector<std::uint8_t>& window = ref.frames->Window();
    bool same = g.BadRun == static_cast<double>(ref.frames->BadRun()) &&
                g.ErrorEpisodes == static_cast<double>(ref.frames->Episodes()) &&
                static_cast<std::size_t>(g.PartialCount) == window.size() &&
                std::memcmp(g.PartialEvent.data(), window.data(), window.size()) == 0 &&
                core.Display.SpcEventTotal[0] == static_cast<double>(length) &&
                core.ModCfg.RingRead[0] == core.ModCfg.RingWrite[0];
    for (int k = 0; k < ref.words && same; ++k)
        same = std::memcmp(core.Display.Data(k), ref.counts.data() + static_cast<std::size_t>(k) * kChannels,
                           kChannels * sizeof(double)) == 0;
    if (!same) std::abort();
    return 0;
}
