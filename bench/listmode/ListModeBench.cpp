// What list mode costs. Recording: the acquisition thread's share per 166 ms tick with 8 modules at
// full rate (8 MB/s of raw bytes together), and the writer thread's compression and writing per
// second of data; the compressed size of the demonstration bench's streams. Sorting: orv-sort's
// throughput (read, decompress, decode, count) without GateSets and with 16 GateSets.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "OrvSim/Bench.h"
#include "listmode/ListModeFormat.h"
#include "listmode/ListModeSort.h"
#include "listmode/ListModeWriter.h"

namespace {

using namespace std::chrono_literals;

// `seconds` of every device's stream, read in the program's 166 ms ticks (reads of whole multiples of
// 4 bytes, at most 65536 each). Each device is started on its own (not in MP mode).
struct Streams {
    std::vector<std::string> serials;
    std::vector<std::vector<std::vector<std::uint8_t>>> ticks;  // [tick][module] bytes of that tick
    std::vector<std::uint64_t> moduleBytes;
    std::uint64_t total = 0;
};

Streams Collect(orv::sim::Bench bench, double seconds) {
    Streams s;
    for (const auto& d : bench.devices) s.serials.push_back(d.serial);
    orv::sim::ManualClock clock;
    auto driver = orv::sim::MakeDriver(std::move(bench), clock.AsClock());
    std::vector<orv::FT_HANDLE> handles(s.serials.size());
    for (std::size_t m = 0; m < s.serials.size(); ++m) {
        driver->FT_OpenEx(s.serials[m].c_str(), orv::FT_OPEN_BY_SERIAL_NUMBER, &handles[m]);
        const std::uint8_t start = 1;
        std::uint32_t written = 0;
        driver->FT_Write(handles[m], &start, 1, &written);
    }
    s.moduleBytes.assign(s.serials.size(), 0);
    std::vector<std::uint8_t> buffer(65536);
    for (int t = 0; t < static_cast<int>(seconds / 0.166); ++t) {
        clock.Advance(166ms);
        s.ticks.emplace_back(s.serials.size());
        for (std::size_t m = 0; m < s.serials.size(); ++m) {
            std::uint32_t q = 0, got = 0;
            do {
                driver->FT_GetQueueStatus(handles[m], &q);
                q = std::min<std::uint32_t>(q - q % 4, 65536);
                got = 0;
                if (q > 0) driver->FT_Read(handles[m], buffer.data(), q, &got);
                auto& v = s.ticks.back()[m];
                v.insert(v.end(), buffer.begin(), buffer.begin() + got);
                s.moduleBytes[m] += got;
                s.total += got;
            } while (got == 65536);
        }
    }
    return s;
}

// Eight ADC modules at full rate: the demonstration bench's spectra, 500,000 events per second each.
orv::sim::Bench FullRateBench() {
    orv::sim::Bench demo = orv::sim::DemoBench();
    orv::sim::Bench b;
    std::vector<orv::sim::DeviceSpec> adcs;
    for (const auto& d : demo.devices)
        if (d.source == orv::sim::Source::Peaks) adcs.push_back(d);
    for (int m = 0; m < 8; ++m) {
        orv::sim::DeviceSpec d = adcs[static_cast<std::size_t>(m) % adcs.size()];
        d.serial = "USB_ADC_00" + std::to_string(10 + m);
        d.id = 1 + m;
        d.behind.clear();
        d.rate = 500000;
        d.seed = 100 + static_cast<std::uint64_t>(m);
        b.devices.push_back(d);
    }
    return b;
}

orv::ListHeader HeaderFor(const Streams& s, bool mpPair) {
    orv::ListHeader h;
    for (std::size_t m = 0; m < s.serials.size(); ++m) {
        orv::ListModule lm;
        lm.SerialNumber = s.serials[m];
        lm.Chain = mpPair ? 1 : static_cast<std::int16_t>(1 + m);
        // The full-rate modules carry IDs 1..8 in their words (see FullRateBench).
        lm.DevID = static_cast<std::int16_t>(1 + m);
        lm.MP = mpPair ? 1 : 0;
        lm.Enabled = 1;
        lm.ListText = lm.SerialNumber;
        h.Modules.push_back(lm);
    }
    return h;
}

class DiscardSink final : public orv::IListSink {
public:
    bool Write(const void*, std::size_t) override { return true; }
    bool Finish() override { return true; }
    std::string Error() const override { return {}; }
};

const Streams& FullRate() {
    static const Streams s = Collect(FullRateBench(), 2.0);
    return s;
}

// Between ticks: until the writer has written every whole block queued (less than a block may stay
// in the queue, to go out with the next tick's bytes or at the end of the block interval).
void WaitForTheWriter(const orv::ListModeWriter& w) {
    for (;;) {
        const orv::ListWriterStats st = w.Stats();
        if (st.BytesQueued + st.Chunks * orv::kChunkHeaderSize - st.CompressedInput < orv::kListBlockTarget) break;
        std::this_thread::sleep_for(100us);
    }
}

// The acquisition thread's part: handing one tick's reads of 8 modules to the writer, with the writer
// thread compressing the previous ticks meanwhile. Between ticks the writer is given the time to
// catch up (as 166 ms of real time would), outside the measurement.
void BM_RecordTick8Modules(benchmark::State& state) {
    const Streams& s = FullRate();
    orv::ListModeWriter w(std::make_unique<DiscardSink>(), HeaderFor(s, false));
    std::size_t t = 0;
    std::uint64_t micros = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const auto& tick = s.ticks[t];
        for (std::size_t m = 0; m < tick.size(); ++m) {
            const auto& v = tick[m];
            for (std::size_t at = 0; at < v.size(); at += 65536) {
                const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(65536, v.size() - at));
                benchmark::DoNotOptimize(w.Record(static_cast<std::uint8_t>(m), micros, v.data() + at, n));
                bytes += n;
            }
        }
        micros += 166000;
        t = (t + 1) % s.ticks.size();
        state.PauseTiming();
        WaitForTheWriter(w);
        state.ResumeTiming();
    }
    if (w.Stats().BytesLost != 0) state.SkipWithError("the queue overflowed: the measurement is not of recording");
    w.Finish(micros);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["raw_MB_per_tick"] = static_cast<double>(bytes) / 1e6 / static_cast<double>(state.iterations());
}

// The same as the program does it: each tick's bytes have just been read into the modules' rings
// (1 MiB each) by the driver reads, outside the measurement, and are recorded from there, as the
// reader hands the recorder the bytes it has just put into the ring.
void BM_RecordTick8ModulesFromRings(benchmark::State& state) {
    const Streams& s = FullRate();
    orv::ListModeWriter w(std::make_unique<DiscardSink>(), HeaderFor(s, false));
    constexpr std::size_t kRing = 1u << 20;
    std::vector<std::vector<std::uint8_t>> rings(s.serials.size(), std::vector<std::uint8_t>(kRing));
    std::vector<std::size_t> at(s.serials.size(), 0);
    std::vector<std::vector<std::pair<std::size_t, std::uint32_t>>> reads(s.serials.size());
    std::size_t t = 0;
    std::uint64_t micros = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto& tick = s.ticks[t];
        for (std::size_t m = 0; m < tick.size(); ++m) {
            reads[m].clear();
            for (std::size_t from = 0; from < tick[m].size(); from += 65536) {
                const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(65536, tick[m].size() - from));
                if (at[m] + n > kRing) at[m] = 0;
                std::memcpy(rings[m].data() + at[m], tick[m].data() + from, n);
                reads[m].emplace_back(at[m], n);
                at[m] += n;
            }
        }
        state.ResumeTiming();
        for (std::size_t m = 0; m < tick.size(); ++m) {
            for (const auto& [offset, n] : reads[m]) {
                benchmark::DoNotOptimize(w.Record(static_cast<std::uint8_t>(m), micros, rings[m].data() + offset, n));
                bytes += n;
            }
        }
        micros += 166000;
        t = (t + 1) % s.ticks.size();
        state.PauseTiming();
        WaitForTheWriter(w);
        state.ResumeTiming();
    }
    if (w.Stats().BytesLost != 0) state.SkipWithError("the queue overflowed: the measurement is not of recording");
    w.Finish(micros);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The yardstick of the two above: the same reads from the rings only copied into one buffer, as
// large as the writer's queue, with no recording around the copy.
void BM_CopyTick8ModulesFromRings(benchmark::State& state) {
    const Streams& s = FullRate();
    constexpr std::size_t kRing = 1u << 20;
    std::vector<std::vector<std::uint8_t>> rings(s.serials.size(), std::vector<std::uint8_t>(kRing));
    std::string queue;
    queue.reserve(16u << 20);
    std::size_t t = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto& tick = s.ticks[t];
        for (std::size_t m = 0; m < tick.size(); ++m)
            std::memcpy(rings[m].data(), tick[m].data(), std::min(kRing, tick[m].size()));
        queue.clear();
        state.ResumeTiming();
        for (std::size_t m = 0; m < tick.size(); ++m) {
            const std::size_t n = std::min(kRing, tick[m].size());
            queue.append(reinterpret_cast<const char*>(rings[m].data()), n);
            bytes += n;
        }
        benchmark::DoNotOptimize(queue.data());
        t = (t + 1) % s.ticks.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// One tick as the acquisition does it: module after module, each read of at most 64 KiB is put into
// the module's ring (the driver's copy, untimed) and handed to the recorder from there at once, so the
// recorder copies bytes the read has just written. Only the recorder's calls are timed. The file goes
// to the temporary folder, and writer_share_of_core is the writer thread's CPU time over the seconds
// of data it was given.
void BM_RecordTickAsTheProgramReads(benchmark::State& state) {
    const Streams& s = FullRate();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("orv-listmode-record-bench-" + std::to_string(::getpid()) + ".lst"))
            .string();
    std::filesystem::remove(path);
    auto sink = std::make_unique<orv::FileListSink>(path);
    if (!sink->Ok()) {
        state.SkipWithError("cannot create the file in the temporary folder");
        return;
    }
    std::uint64_t bytes = 0;
    std::size_t ticks = 0;
    {
        orv::ListModeWriter w(std::move(sink), HeaderFor(s, false));
        constexpr std::size_t kRing = 1u << 20;
        std::vector<std::vector<std::uint8_t>> rings(s.serials.size(), std::vector<std::uint8_t>(kRing));
        std::vector<std::size_t> at(s.serials.size(), 0);
        std::uint64_t micros = 0;
        for (auto _ : state) {
            const auto& tick = s.ticks[ticks % s.ticks.size()];
            std::chrono::steady_clock::duration spent{};
            for (std::size_t m = 0; m < tick.size(); ++m) {
                for (std::size_t from = 0; from < tick[m].size(); from += 65536) {
                    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(65536, tick[m].size() - from));
                    if (at[m] + n > kRing) at[m] = 0;
                    std::uint8_t* target = rings[m].data() + at[m];
                    std::memcpy(target, tick[m].data() + from, n);
                    at[m] += n;
                    const auto t0 = std::chrono::steady_clock::now();
                    benchmark::DoNotOptimize(w.Record(static_cast<std::uint8_t>(m), micros, target, n));
                    spent += std::chrono::steady_clock::now() - t0;
                    bytes += n;
                }
            }
            state.SetIterationTime(std::chrono::duration<double>(spent).count());
            micros += 166000;
            ++ticks;
            WaitForTheWriter(w);
        }
        if (w.Stats().BytesLost != 0) state.SkipWithError("the queue overflowed: the measurement is not of recording");
        if (!w.Finish(micros)) state.SkipWithError("the file could not be written");
        const double dataSeconds = static_cast<double>(bytes) / 8e6;
        state.counters["writer_share_of_core"] = dataSeconds > 0 ? w.Stats().WriterCpuSeconds / dataSeconds : 0;
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["raw_MB_per_tick"] = static_cast<double>(bytes) / 1e6 / static_cast<double>(ticks);
}

// The first tick after the start, from cold: a fresh writer, and every cache emptied of the tick's
// bytes and of the writer's buffers (64 MiB written elsewhere) before the tick's reads are recorded
// straight from where they lie.
void BM_RecordFirstTickCold(benchmark::State& state) {
    const Streams& s = FullRate();
    std::vector<std::uint8_t> evict(64u << 20);
    std::size_t t = 0;
    std::uint8_t fill = 0;
    for (auto _ : state) {
        orv::ListModeWriter w(std::make_unique<DiscardSink>(), HeaderFor(s, false));
        std::memset(evict.data(), ++fill, evict.size());
        benchmark::DoNotOptimize(evict.data());
        const auto& tick = s.ticks[t];
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t m = 0; m < tick.size(); ++m) {
            const auto& v = tick[m];
            for (std::size_t from = 0; from < v.size(); from += 65536) {
                const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(65536, v.size() - from));
                benchmark::DoNotOptimize(w.Record(static_cast<std::uint8_t>(m), 0, v.data() + from, n));
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (w.Stats().BytesLost != 0) state.SkipWithError("the queue overflowed: the measurement is not of recording");
        w.Finish(166000);
        t = (t + 1) % s.ticks.size();
    }
}

// The writer thread's part: compressing 1 MiB blocks of the full-rate streams and writing them to a
// file in the temporary folder, at the zstd level state.range(0). share_of_core_at_8MBps is the part
// of one core that 8 MB/s needs.
void BM_WriterCompressAndWrite(benchmark::State& state) {
    const Streams& s = FullRate();
    std::string chunks;
    for (const auto& tick : s.ticks) {
        for (std::size_t m = 0; m < tick.size() && chunks.size() < orv::kListBlockTarget; ++m) {
            orv::EncodeChunkHeader(orv::ChunkKind::Data, static_cast<std::uint8_t>(m), 0,
                                   static_cast<std::uint32_t>(std::min<std::size_t>(tick[m].size(), 65536)), chunks);
            chunks.append(reinterpret_cast<const char*>(tick[m].data()), std::min<std::size_t>(tick[m].size(), 65536));
        }
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / ("orv-listmode-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::remove(path);
    auto sink = std::make_unique<orv::FileListSink>(path);
    std::string out;
    std::string error;
    std::uint64_t blockNumber = 0;
    std::uint64_t in = 0, written = 0;
    for (auto _ : state) {
        out.clear();
        if (!orv::EncodeListBlock(chunks, blockNumber++, static_cast<int>(state.range(0)), out, error) ||
            !sink->Write(out.data(), out.size())) {
            state.SkipWithError("compression or write failed");
            break;
        }
        in += chunks.size();
        written += out.size();
    }
    sink->Finish();
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(in));
    state.counters["compressed_ratio"] = in ? static_cast<double>(written) / static_cast<double>(in) : 0;
    state.counters["share_of_core_at_8MBps"] =
        benchmark::Counter(static_cast<double>(in) / 8e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The demonstration bench as OrvSim ships it, one minute: how small its recording is, at the zstd
// level state.range(0), with a block closed every state.range(1) ticks of 166 ms (12: the writer's
// two seconds) when the megabyte is not reached first.
void BM_DemoBenchCompressedSize(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const std::uint64_t blockTicks = static_cast<std::uint64_t>(state.range(1));
    static const Streams s = Collect(orv::sim::DemoBench(), 60.0);
    std::uint64_t raw = 0, file = 0;
    for (auto _ : state) {
        std::string bytes;
        orv::EncodeListHeader(HeaderFor(s, false), bytes);
        std::string chunks;
        std::string error;
        std::uint64_t blockNumber = 0;
        std::uint64_t micros = 0;
        for (const auto& tick : s.ticks) {
            for (std::size_t m = 0; m < tick.size(); ++m) {
                if (tick[m].empty()) continue;
                orv::EncodeChunkHeader(orv::ChunkKind::Data, static_cast<std::uint8_t>(m), micros,
                                       static_cast<std::uint32_t>(tick[m].size()), chunks);
                chunks.append(reinterpret_cast<const char*>(tick[m].data()), tick[m].size());
            }
            micros += 166000;
            if (micros % (166000 * blockTicks) == 0 || chunks.size() >= orv::kListBlockTarget) {
                orv::EncodeListBlock(chunks, blockNumber++, level, bytes, error);
                chunks.clear();
            }
        }
        if (!chunks.empty()) orv::EncodeListBlock(chunks, blockNumber++, level, bytes, error);
        raw = s.total;
        file = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["raw_bytes_per_minute"] = static_cast<double>(raw);
    state.counters["file_bytes_per_minute"] = static_cast<double>(file);
    state.counters["file_over_raw"] = raw ? static_cast<double>(file) / static_cast<double>(raw) : 0;
}

// A recording of one MP pair at full rate (two modules' events in one stream), sorted from memory.
void Sort(benchmark::State& state, int gateSets) {
    static const Streams pair = [] {
        orv::sim::Bench b = FullRateBench();
        b.devices.resize(2);
        b.devices[0].behind = b.devices[1].serial;
        return Collect(std::move(b), 2.0);
    }();
    // The pair's first module carries the chain's events: interleave the two streams word by word
    // into one, as MP forwarding would.
    static const std::string file = [] {
        orv::ListHeader h = HeaderFor(pair, true);
        h.Modules[0].DevID = 1;
        h.Modules[1].DevID = 2;
        std::string f;
        orv::EncodeListHeader(h, f);
        std::string chunks, error;
        std::uint64_t blockNumber = 0;
        for (std::size_t t = 0; t < pair.ticks.size(); ++t) {
            const auto& a = pair.ticks[t][0];
            const auto& b = pair.ticks[t][1];
            std::string both;
            for (std::size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2) {
                both.push_back(static_cast<char>(a[i]));
                both.push_back(static_cast<char>((a[i + 1] & 0x1F) | 0x00));
                both.push_back(static_cast<char>(b[i]));
                both.push_back(static_cast<char>((b[i + 1] & 0x1F) | 0x20));
            }
            for (std::size_t at = 0; at < both.size(); at += 65536) {
                const std::size_t n = std::min<std::size_t>(65536, both.size() - at);
                orv::EncodeChunkHeader(orv::ChunkKind::Data, 0, t * 166000, static_cast<std::uint32_t>(n), chunks);
                chunks.append(both, at, n);
                if (chunks.size() >= orv::kListBlockTarget) {
                    orv::EncodeListBlock(chunks, blockNumber++, 1, f, error);
                    chunks.clear();
                }
            }
        }
        if (!chunks.empty()) orv::EncodeListBlock(chunks, blockNumber++, 1, f, error);
        return f;
    }();
    orv::SortOptions options;
    std::string gates = "E\r\nC 1\r\nP 2\r\n";
    for (int k = 0; k < gateSets; ++k)
        gates += "F " + std::to_string(1 + k % 2) + ", S 'G" + std::to_string(k) + "', B (1, " +
                 std::to_string(1 + 512 * k) + ", " + std::to_string(4096 + 256 * k) + ") (2, 1, 6000)\r\n";
    options.GateSetText = gates;
    std::uint64_t bytes = 0;
    std::uint64_t tested = 0, accepted = 0;
    for (auto _ : state) {
        orv::MemoryListSource src(file);
        orv::ListModeReader reader(src);
        orv::ListModeSorter sorter;
        std::string error;
        if (!reader.ReadHeader() || !sorter.Prepare(reader.Header(), options, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        std::vector<orv::ListChunk> chunks;
        while (reader.NextBlock(chunks))
            for (const auto& k : chunks) sorter.Feed(k);
        sorter.Finish(2.0);
        const orv::SortSummary summary = sorter.Summary();
        bytes += summary.BytesSorted;
        if (static_cast<int>(summary.GateSets.size()) != gateSets) state.SkipWithError("GateSets not linked");
        tested = accepted = 0;
        for (const orv::SortGateSummary& g : summary.GateSets) {
            tested = std::max(tested, g.Tested);
            accepted += g.Accepted;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // How many GateSets accept an event on average: each acceptance is one addition to a spectrum.
    if (tested > 0) state.counters["accepted_per_event"] = static_cast<double>(accepted) / static_cast<double>(tested);
}

// Eight single modules at full rate, `repeats` times their two seconds one after the other.
std::string EightModuleFile(int repeats) {
    const Streams& s = FullRate();
    orv::ListHeader h = HeaderFor(s, false);
    std::string f, chunks, error;
    std::uint64_t blockNumber = 0;
    orv::EncodeListHeader(h, f);
    for (std::size_t r = 0; r < static_cast<std::size_t>(repeats); ++r) {
        for (std::size_t u = 0; u < s.ticks.size(); ++u) {
            const std::size_t t = r * s.ticks.size() + u;
            for (std::size_t m = 0; m < s.ticks[u].size(); ++m) {
                const auto& v = s.ticks[u][m];
                for (std::size_t at = 0; at < v.size(); at += 65536) {
                    const std::size_t n = std::min<std::size_t>(65536, v.size() - at);
                    orv::EncodeChunkHeader(orv::ChunkKind::Data, static_cast<std::uint8_t>(m), t * 166000,
                                           static_cast<std::uint32_t>(n), chunks);
                    chunks.append(reinterpret_cast<const char*>(v.data() + at), n);
                }
            }
            if (chunks.size() >= orv::kListBlockTarget) {
                orv::EncodeListBlock(chunks, blockNumber++, 1, f, error);
                chunks.clear();
            }
        }
    }
    if (!chunks.empty()) orv::EncodeListBlock(chunks, blockNumber++, 1, f, error);
    return f;
}

// The same file sorted on 1 to 8 threads, 8 s of the eight modules (64 MB of raw bytes): long
// enough that setting up a sorter per thread (a ring per module of the file each) is a small part.
void BM_SortEightModulesThreadsLongFile(benchmark::State& state) {
    static const std::string file = EightModuleFile(4);
    orv::SortOptions options;
    std::string gates = "E\r\nP 1\r\n";
    for (int m = 1; m <= 8; ++m) {
        gates += "C " + std::to_string(m) + "\r\n";
        for (int k = 0; k < state.range(1); ++k)
            gates += "F 1, S 'M" + std::to_string(m) + "G" + std::to_string(k) + "', B (1, " +
                     std::to_string(1 + 1024 * k) + ", " + std::to_string(4096 + 1024 * k) + ")\r\n";
    }
    options.GateSetText = gates;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        orv::MemoryListSource src(file);
        orv::ListModeReader reader(src);
        std::string error;
        if (!reader.ReadHeader()) {
            state.SkipWithError(reader.Problem().c_str());
            break;
        }
        auto sorter = orv::SortListFile(reader, options, static_cast<int>(state.range(0)), error);
        if (!sorter) {
            state.SkipWithError(error.c_str());
            break;
        }
        bytes += sorter->Summary().BytesSorted;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Eight single modules at full rate, sorted on 1 to 8 threads (the event groups shared out).
void BM_SortEightModulesThreads(benchmark::State& state) {
    static const std::string file = [] {
        const Streams& s = FullRate();
        orv::ListHeader h = HeaderFor(s, false);
        std::string f, chunks, error;
        std::uint64_t blockNumber = 0;
        orv::EncodeListHeader(h, f);
        for (std::size_t t = 0; t < s.ticks.size(); ++t) {
            for (std::size_t m = 0; m < s.ticks[t].size(); ++m) {
                const auto& v = s.ticks[t][m];
                for (std::size_t at = 0; at < v.size(); at += 65536) {
                    const std::size_t n = std::min<std::size_t>(65536, v.size() - at);
                    orv::EncodeChunkHeader(orv::ChunkKind::Data, static_cast<std::uint8_t>(m), t * 166000,
                                           static_cast<std::uint32_t>(n), chunks);
                    chunks.append(reinterpret_cast<const char*>(v.data() + at), n);
                }
            }
            if (chunks.size() >= orv::kListBlockTarget) {
                orv::EncodeListBlock(chunks, blockNumber++, 1, f, error);
                chunks.clear();
            }
        }
        if (!chunks.empty()) orv::EncodeListBlock(chunks, blockNumber++, 1, f, error);
        return f;
    }();
    orv::SortOptions options;
    // state.range(1) GateSets per module, 16 in all with 2.
    std::string gates = "E\r\nP 1\r\n";
    for (int m = 1; m <= 8; ++m) {
        gates += "C " + std::to_string(m) + "\r\n";
        for (int k = 0; k < state.range(1); ++k)
            gates += "F 1, S 'M" + std::to_string(m) + "G" + std::to_string(k) + "', B (1, " +
                     std::to_string(1 + 1024 * k) + ", " + std::to_string(4096 + 1024 * k) + ")\r\n";
    }
    options.GateSetText = gates;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        orv::MemoryListSource src(file);
        orv::ListModeReader reader(src);
        std::string error;
        if (!reader.ReadHeader()) {
            state.SkipWithError(reader.Problem().c_str());
            break;
        }
        auto sorter = orv::SortListFile(reader, options, static_cast<int>(state.range(0)), error);
        if (!sorter) {
            state.SkipWithError(error.c_str());
            break;
        }
        bytes += sorter->Summary().BytesSorted;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The CRC of a block-sized run of recorded bytes, beside a copy of the same bytes: the recorder
// needs 8 MB/s of it, the sorter its reading rate per thread.
void BM_Crc32Block(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(1u << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    for (auto _ : state) benchmark::DoNotOptimize(orv::Crc32(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
void BM_CopyBlock(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(1u << 20, 7), to(1u << 20);
    for (auto _ : state) {
        std::memcpy(to.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_SortNoGateSets(benchmark::State& state) { Sort(state, 0); }
void BM_Sort16GateSets(benchmark::State& state) { Sort(state, 16); }

BENCHMARK(BM_RecordTick8Modules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordTick8ModulesFromRings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTick8ModulesFromRings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordTickAsTheProgramReads)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RecordFirstTickCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);
BENCHMARK(BM_WriterCompressAndWrite)->ArgName("level")->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoBenchCompressedSize)
    ->ArgsProduct({{1, 3, 6, 9}, {3, 6, 12, 30}})
    ->ArgNames({"level", "block_ticks"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Crc32Block);
BENCHMARK(BM_CopyBlock);
BENCHMARK(BM_SortNoGateSets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort16GateSets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEightModulesThreads)
    ->ArgsProduct({{1, 2, 4, 8}, {0, 2}})
    ->ArgNames({"threads", "gatesets_per_module"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SortEightModulesThreadsLongFile)
    ->ArgsProduct({{1, 2, 4, 8}, {0, 2}})
    ->ArgNames({"threads", "gatesets_per_module"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// `listmode_bench --write-recording FILE SECONDS`: eight single modules at full rate for SECONDS
// (the recording orv-sort's figures are measured on), written as the program's writer would (blocks
// of about kListBlockTarget, level 1); beside it FILE.gst, two one-parameter GateSets per module
// that each accept about a third of its events, and FILE.zst, the blocks' zstd frames (the same
// payload for `zstd -d`).
int WriteRecording(const char* path, double seconds) {
    Streams s = Collect(FullRateBench(), seconds);
    orv::ListHeader h = HeaderFor(s, false);
    std::string f, chunks, error;
    orv::EncodeListHeader(h, f);
    const std::size_t headerEnd = f.size();
    std::uint64_t raw = 0;
    std::uint64_t blocks = 0, chunkCount = 0;
    for (std::size_t t = 0; t < s.ticks.size(); ++t) {
        for (std::size_t m = 0; m < s.ticks[t].size(); ++m) {
            const auto& v = s.ticks[t][m];
            for (std::size_t at = 0; at < v.size(); at += 65536) {
                const std::size_t n = std::min<std::size_t>(65536, v.size() - at);
                orv::EncodeChunkHeader(orv::ChunkKind::Data, static_cast<std::uint8_t>(m), t * 166000,
                                       static_cast<std::uint32_t>(n), chunks);
                chunks.append(reinterpret_cast<const char*>(v.data() + at), n);
                raw += n;
                ++chunkCount;
            }
            if (chunks.size() >= orv::kListBlockTarget) {
                if (!orv::EncodeListBlock(chunks, blocks++, 1, f, error)) break;
                chunks.clear();
            }
        }
    }
    if (!chunks.empty()) orv::EncodeListBlock(chunks, blocks++, 1, f, error);
    orv::ListTrailer trailer;
    trailer.DurationMicros = static_cast<std::uint64_t>(s.ticks.size()) * 166000;
    trailer.Chunks = chunkCount;
    trailer.HasAcquisition = true;
    trailer.AcquisitionMicros = trailer.DurationMicros;
    trailer.BytesRecorded = raw;
    trailer.ModuleBytes = s.moduleBytes;
    orv::EncodeListTrailer(trailer, f);
    // Each module's values split in thirds: the first GateSet passes the lowest third, the second
    // the middle one.
    std::string gates = "E\r\nP 1\r\n";
    for (std::size_t m = 0; m < s.serials.size(); ++m) {
        std::vector<std::uint64_t> histogram(8192, 0);
        std::uint64_t events = 0;
        for (const auto& tick : s.ticks) {
            const auto& v = tick[m];
            for (std::size_t i = 0; i + 1 < v.size(); i += 2, ++events) ++histogram[(v[i] | (v[i + 1] << 8)) & 0x1FFF];
        }
        int third = 0, twoThirds = 0;
        std::uint64_t below = 0;
        for (int c = 0; c < 8192; ++c) {
            below += histogram[static_cast<std::size_t>(c)];
            if (3 * below < events) third = c + 1;
            if (3 * below < 2 * events) twoThirds = c + 1;
        }
        // B's bounds are channels 1..8192: channel c + 1 holds the value c.
        char lines[160];
        const int m1 = static_cast<int>(m) + 1;
        std::snprintf(lines, sizeof lines, "C %d\r\nF 1, S 'M%dG0', B (1, 1, %d)\r\nF 1, S 'M%dG1', B (1, %d, %d)\r\n",
                      m1, m1, third + 1, m1, third + 2, twoThirds + 1);
        gates += lines;
    }
    // The blocks' zstd frames one after the other: the payload that `zstd -d` decompresses.
    std::string payload;
    for (std::size_t at = headerEnd; at + 16 <= f.size() && f.compare(at, 4, "BLCK") == 0;) {
        std::uint32_t c = 0;
        std::memcpy(&c, f.data() + at + 4, 4);
        payload.append(f, at + 16, c);
        at += 16 + c;
    }
    const auto write = [](const std::string& name, const std::string& bytes) {
        std::FILE* out = std::fopen(name.c_str(), "wbx");
        const bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (out) std::fclose(out);
        return ok;
    };
    if (!error.empty() || !write(path, f) || !write(std::string(path) + ".gst", gates) ||
        !write(std::string(path) + ".zst", payload)) {
        std::fprintf(stderr, "cannot write %s (or its .gst or .zst beside it; none may exist) %s\n", path,
                     error.c_str());
        return 1;
    }
    std::printf("%s: %llu bytes of module bytes in %zu bytes\n", path, static_cast<unsigned long long>(raw), f.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write-recording") == 0) return WriteRecording(argv[2], std::atof(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
