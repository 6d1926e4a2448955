// The list-mode file: what the writer puts in comes back out of the reader, a file cut short or
// damaged is read up to its last whole block, and a writer that cannot keep up marks what it lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <tuple>

#include "listmode/ListModeFormat.h"
#include "listmode/ListModeWriter.h"
#include "listmode/Sinks.h"

namespace orv {
namespace {

using test::StallingSink;

ListHeader SampleHeader() {
    ListHeader h;
    h.StartMicrosUtc = 1'798'000'000'123'456;
    ListModule a;
    a.Chain = 1;
    a.DevID = 1;
    a.ResIndex = 3;
    a.MP = 1;
    a.Enabled = 1;
    a.SerialNumber = "USB_ADC_0001";
    a.Description = "DLP-USB245M";
    a.ListText = "USB_ADC_0001 [Chain(1)/ID(1)]";
    ListModule b = a;
    b.DevID = 2;
    b.TmrCode = -7;
    b.SerialNumber = "USB_TMR_0002";
    b.ListText.clear();
    h.Modules = {a, b};
    ListSpectrum s;
    s.Name = "Gated";
    s.Length = 1024;
    s.DataSel = 5;
    s.SelStart = 512;
    s.SelWidth = 256;
    s.SelDivisor = 4;
    s.RoiLow = 10;
    s.RoiHigh = 20;
    h.Spectra = {s};
    h.ConfigText = "[Orv]\r\nDDE_Mode = 0\r\n";
    h.GateSetText = std::string("E\r\nC 1\r\nP 2\r\nF 1, S 'Gated', B (2, 100, 200)\r\n") + '\0' + "tail";
    return h;
}

std::vector<std::uint8_t> Bytes(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i * 131 + static_cast<std::size_t>(seed) * 7) ^ (i >> 8));
    return v;
}

// A file of three blocks by hand: returns it and the offsets where each block ends.
std::string ThreeBlockFile(std::vector<std::size_t>& blockEnds, std::vector<std::vector<std::uint8_t>>& payloads,
                           std::uint16_t version = kListVersion) {
    std::string file;
    ListHeader header = SampleHeader();
    header.Version = version;
    EncodeListHeader(header, file);
    blockEnds.clear();
    payloads.clear();
    std::string error;
    for (int b = 0; b < 3; ++b) {
        std::string chunks;
        for (int k = 0; k < 2; ++k) {
            payloads.push_back(Bytes(100 + static_cast<std::size_t>(b * 10 + k), b * 2 + k));
            const auto& p = payloads.back();
            EncodeChunkHeader(ChunkKind::Data, static_cast<std::uint8_t>(k), static_cast<std::uint64_t>(b * 1000 + k),
                              static_cast<std::uint32_t>(p.size()), chunks);
            chunks.append(reinterpret_cast<const char*>(p.data()), p.size());
        }
        EXPECT_TRUE(EncodeListBlock(chunks, static_cast<std::uint64_t>(b), 3, file, error, version)) << error;
        blockEnds.push_back(file.size());
    }
    return file;
}

struct ReadBack {
    bool header = false;
    std::vector<std::vector<std::uint8_t>> data;
    std::uint64_t blocks = 0;
    bool complete = false;
    std::string problem;
};

ReadBack ReadAll(std::string_view file) {
    MemoryListSource src(file);
    ListModeReader r(src);
    ReadBack out;
    out.header = r.ReadHeader();
    std::vector<ListChunk> chunks;
    while (r.NextBlock(chunks))
        for (const auto& k : chunks)
            if (k.Kind == ChunkKind::Data) out.data.emplace_back(k.Bytes, k.Bytes + k.Size);
    out.blocks = r.Blocks();
    out.complete = r.Complete();
    out.problem = r.Problem();
    return out;
}

TEST(ListModeFormat, CrcIsTheCommonCrc32) {
    // The check value of CRC-32 (as zlib and Python's zlib.crc32 compute it), and its chaining.
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("6789", 4, Crc32("12345", 5)), 0xCBF43926u);
}

TEST(ListModeFormat, CrcOfLongAndUnalignedRunsMatchesTheBitwiseCrc) {
    // Long runs take the folded path, short ones and the tails the tables: every length around
    // the 16- and 64-byte steps, from every alignment, and split in two at odd places.
    const auto bitwise = [](const unsigned char* p, std::size_t n) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    std::vector<unsigned char> bytes(1200);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 23);
    }
    for (std::size_t offset = 0; offset < 4; ++offset) {
        for (std::size_t n : {0u, 15u, 16u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 191u, 200u, 1000u, 1196u}) {
            const unsigned char* p = bytes.data() + offset;
            const std::uint32_t want = bitwise(p, n);
            EXPECT_EQ(Crc32(p, n), want) << "offset " << offset << ", length " << n;
            const std::size_t cut = n / 3;
            EXPECT_EQ(Crc32(p + cut, n - cut, Crc32(p, cut)), want) << "offset " << offset << ", length " << n;
        }
    }
    // All ones and all zeros, where a wrong fold constant shows at once.
    for (unsigned char fill : {0x00, 0xFF}) {
        const std::vector<unsigned char> same(4096, fill);
        EXPECT_EQ(Crc32(same.data(), same.size()), bitwise(same.data(), same.size())) << int{fill};
    }
}

TEST(ListModeFormat, HeaderChunksAndTrailerRoundTrip) {
    std::vector<std::size_t> ends;
    std::vector<std::vector<std::uint8_t>> payloads;
    std::string file = ThreeBlockFile(ends, payloads);
    ListTrailer t;
    t.DurationMicros = 2'500'000;
    t.Chunks = 6;
    t.BytesRecorded = 663;  // what the blocks hold: 100 + 101 + 110 + 111 + 120 + 121
    t.BytesLost = 0;
    t.ModuleBytes = {330, 333};
    t.HasAcquisition = true;
    t.AcquisitionMicros = 2'001'000;
    EncodeListTrailer(t, file);

    MemoryListSource src(file);
    ListModeReader r(src);
    ASSERT_TRUE(r.ReadHeader()) << r.Problem();
    const ListHeader h = SampleHeader();
    const ListHeader& g = r.Header();
    EXPECT_EQ(g.StartMicrosUtc, h.StartMicrosUtc);
    ASSERT_EQ(g.Modules.size(), 2u);
    EXPECT_EQ(g.Modules[0].ListText, h.Modules[0].ListText);
    EXPECT_EQ(g.Modules[1].SerialNumber, "USB_TMR_0002");
    EXPECT_EQ(g.Modules[1].TmrCode, -7);
    EXPECT_EQ(g.Modules[1].DevID, 2);
    EXPECT_EQ(g.Modules[0].ResIndex, 3);
    ASSERT_EQ(g.Spectra.size(), 1u);
    EXPECT_EQ(g.Spectra[0].Name, "Gated");
    EXPECT_EQ(g.Spectra[0].SelStart, 512);
    EXPECT_EQ(g.Spectra[0].SelDivisor, 4);
    EXPECT_EQ(g.Spectra[0].RoiHigh, 20);
    EXPECT_EQ(g.ConfigText, h.ConfigText);
    EXPECT_EQ(g.GateSetText, h.GateSetText);  // texts keep every byte, NUL included

    std::vector<ListChunk> chunks;
    std::size_t i = 0;
    while (r.NextBlock(chunks)) {
        for (const ListChunk& k : chunks) {
            ASSERT_LT(i, payloads.size());
            EXPECT_EQ(k.Module, i % 2);
            EXPECT_EQ(k.Micros, (i / 2) * 1000 + i % 2);
            EXPECT_EQ(std::vector<std::uint8_t>(k.Bytes, k.Bytes + k.Size), payloads[i]);
            ++i;
        }
    }
    EXPECT_EQ(i, payloads.size());
    EXPECT_TRUE(r.Complete()) << r.Problem();
    EXPECT_TRUE(r.Damage().empty()) << r.Damage().front();
    EXPECT_EQ(r.Trailer().DurationMicros, 2'500'000u);
    EXPECT_EQ(r.Trailer().BytesRecorded, 663u);
    EXPECT_EQ(r.Trailer().ModuleBytes, (std::vector<std::uint64_t>{330, 333}));
    EXPECT_TRUE(r.Trailer().HasAcquisition);
    EXPECT_EQ(r.Trailer().RunMicros(), 2'001'000u);
}

// A trailer of the layout before the acquisition time was added: its duration stands for the run.
TEST(ListModeFormat, ATrailerWithoutTheAcquisitionTimeIsReadAsBefore) {
    std::vector<std::size_t> ends;
    std::vector<std::vector<std::uint8_t>> payloads;
    std::string file = ThreeBlockFile(ends, payloads);
    ListTrailer t;
    t.DurationMicros = 2'500'000;
    t.Chunks = 6;
    t.BytesRecorded = 663;
    t.ModuleBytes = {330, 333};
    std::string trailer;
    EncodeListTrailer(t, trailer);
    ASSERT_EQ(trailer.size(), 4u + 4u + 8 * 4 + 2 + 8 * 2 + 4);  // the older layout, byte for byte
    MemoryListSource src(file + trailer);
    ListModeReader r(src);
    ASSERT_TRUE(r.ReadHeader());
    std::vector<ListChunk> chunks;
    while (r.NextBlock(chunks)) {}
    ASSERT_TRUE(r.Complete()) << r.Summary();
    EXPECT_FALSE(r.Trailer().HasAcquisition);
    EXPECT_EQ(r.Trailer().RunMicros(), 2'500'000u);
}

// Blocks removed, doubled or out of place: reported as damage with the offset, never counted twice;
// by their numbers, and in a file of version 1 (no numbers) by their times and CRCs.
TEST(ListModeFormat, ABlockRemovedDoubledOrOutOfPlaceIsDamageAndCountedOnce) {
    ListTrailer t;
    t.DurationMicros = 2'500'000;
    t.Chunks = 6;
    t.BytesRecorded = 663;
    t.ModuleBytes = {330, 333};
    t.HasAcquisition = true;
    t.AcquisitionMicros = 2'000'000;
    std::string trailer;
    EncodeListTrailer(t, trailer);
    struct Row {
        std::uint16_t version;
        const char* what;
        std::vector<int> blocks;  // the file's blocks in order
        bool withTrailer;
        std::vector<int> counted;  // the blocks whose chunks come out, once each
        std::size_t at;            // the index in `blocks` of the block the first damage names
        std::string says;          // in the first damage, before and after the offset
        std::string then;
    };
    const std::vector<Row> rows = {
        {2, "sound", {0, 1, 2}, true, {0, 1, 2}, 0, "", ""},
        {2, "block 1 removed", {0, 2}, true, {0, 2}, 1, "block 1 is missing before byte ", ""},
        {2,
         "block 1 doubled",
         {0, 1, 1, 2},
         true,
         {0, 1, 2},
         2,
         "the block at byte ",
         " is block 1, after block 1 (a block doubled or out of place); it was skipped"},
        {2, "block 1 doubled, no trailer", {0, 1, 1, 2}, false, {0, 1, 2}, 2, "the block at byte ", " is block 1"},
        {2,
         "block 0 again at the end",
         {0, 1, 2, 0},
         true,
         {0, 1, 2},
         3,
         "the block at byte ",
         " is block 0, after block 2"},
        {2, "blocks 1 and 2 swapped", {0, 2, 1}, true, {0, 2}, 1, "block 1 is missing before byte ", ""},
        {1, "sound, version 1", {0, 1, 2}, true, {0, 1, 2}, 0, "", ""},
        {1,
         "block 1 removed, version 1",
         {0, 2},
         true,
         {0, 2},
         3,
         "the trailer at byte ",
         " does not match the blocks (chunks 6 against 4 in the blocks, bytes recorded 663 against 442"},
        {1,
         "block 1 doubled, version 1",
         {0, 1, 1, 2},
         false,
         {0, 1, 2},
         2,
         "the block at byte ",
         " repeats the one before it; it was skipped"},
        {1,
         "block 0 again at the end, version 1",
         {0, 1, 2, 0},
         true,
         {0, 1, 2},
         3,
         "in the block at byte ",
         " the time of module 0 goes back from 2000 to 0 us"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::size_t> ends;
        std::vector<std::vector<std::uint8_t>> payloads;
        const std::string file = ThreeBlockFile(ends, payloads, r.version);
        ListHeader h = SampleHeader();
        h.Version = r.version;
        std::string header;
        EncodeListHeader(h, header);
        const auto block = [&](int b) {
            const std::size_t begin = b == 0 ? header.size() : ends[std::size_t(b - 1)];
            return file.substr(begin, ends[std::size_t(b)] - begin);
        };
        std::string f = header;
        std::vector<std::size_t> starts;
        for (int b : r.blocks) {
            starts.push_back(f.size());
            f += block(b);
        }
        starts.push_back(f.size());  // where the trailer starts
        if (r.withTrailer) f += trailer;
        MemoryListSource src(f);
        ListModeReader reader(src);
        ASSERT_TRUE(reader.ReadHeader());
        std::vector<std::vector<std::uint8_t>> got;
        std::vector<ListChunk> chunks;
        while (reader.NextBlock(chunks))
            for (const ListChunk& k : chunks) got.emplace_back(k.Bytes, k.Bytes + k.Size);
        std::vector<std::vector<std::uint8_t>> want;
        for (int b : r.counted)
            for (int k = 0; k < 2; ++k) want.push_back(payloads[std::size_t(b * 2 + k)]);
        EXPECT_EQ(got, want);
        EXPECT_EQ(reader.Blocks(), r.counted.size());
        if (r.says.empty()) {
            EXPECT_TRUE(reader.Complete()) << reader.Summary();
            EXPECT_EQ(reader.Summary().rfind("complete: ", 0), 0u) << reader.Summary();
            continue;
        }
        EXPECT_FALSE(reader.Complete());
        ASSERT_FALSE(reader.Damage().empty());
        // The trailer's offset is that of its end, the rest that of the block's "BLCK".
        const std::size_t offset = r.at < r.blocks.size() ? starts[r.at] : f.size();
        EXPECT_NE(reader.Damage().front().find(r.says + std::to_string(offset) + r.then), std::string::npos)
            << reader.Damage().front();
        EXPECT_EQ(reader.Summary().rfind("damaged: ", 0), 0u) << reader.Summary();
        EXPECT_NE(reader.Summary().find(reader.Damage().front()), std::string::npos) << reader.Summary();
        // The trailer's figures, when there is one, still tell the run's time.
        EXPECT_EQ(reader.TrailerRead(), r.withTrailer);
        if (r.withTrailer) {
            EXPECT_EQ(reader.Trailer().RunMicros(), 2'000'000u);
            // A doubled block leaves the totals as the trailer counts them; anything else shows there too.
            const bool totalsDiffer = r.counted.size() != 3;
            EXPECT_EQ(reader.Damage().back().find("does not match the blocks") != std::string::npos, totalsDiffer)
                << reader.Damage().back();
        }
    }
}

TEST(ListModeFormat, FileCutAtAnyByteIsReadUpToItsLastWholeBlock) {
    std::vector<std::size_t> ends;
    std::vector<std::vector<std::uint8_t>> payloads;
    const std::string file = ThreeBlockFile(ends, payloads);
    std::string header;
    EncodeListHeader(SampleHeader(), header);
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        const ReadBack b = ReadAll(std::string_view(file).substr(0, cut));
        EXPECT_EQ(b.header, cut >= header.size()) << "cut at " << cut;
        const std::size_t whole =
            static_cast<std::size_t>(std::count_if(ends.begin(), ends.end(), [&](std::size_t e) { return e <= cut; }));
        ASSERT_EQ(b.blocks, whole) << "cut at " << cut;
        ASSERT_EQ(b.data.size(), 2 * whole);
        for (std::size_t k = 0; k < b.data.size(); ++k) EXPECT_EQ(b.data[k], payloads[k]);
        EXPECT_FALSE(b.complete);
        EXPECT_FALSE(b.problem.empty()) << "a file without its trailer must say so, cut at " << cut;
    }
}

TEST(ListModeFormat, DamageStopsTheReadingAtTheBlockItHits) {
    std::vector<std::size_t> ends;
    std::vector<std::vector<std::uint8_t>> payloads;
    const std::string file = ThreeBlockFile(ends, payloads);
    struct Case {
        std::size_t at;
        std::uint64_t blocks;
        bool header;
        const char* says;
    } cases[] = {
        {0, 0, false, "not a list-mode file"},   {9, 0, false, "version"},
        {20, 0, false, "header is damaged"},     {ends[0] + 1, 1, true, "no block starts"},  // the next block's magic
        {ends[0] + 5, 1, true, "block"},                                                     // its compressed size
        {ends[0] + 20, 1, true, "CRC mismatch"},                                             // inside its zstd frame
        {ends[1] + 14, 2, true, "CRC mismatch"},                                             // its CRC field
    };
    for (const Case& c : cases) {
        std::string bad = file;
        bad[c.at] = static_cast<char>(bad[c.at] ^ 0x5A);
        const ReadBack b = ReadAll(bad);
        EXPECT_EQ(b.header, c.header) << "byte " << c.at;
        EXPECT_EQ(b.blocks, c.blocks) << "byte " << c.at;
        EXPECT_NE(b.problem.find(c.says), std::string::npos) << "byte " << c.at << ": " << b.problem;
    }
}

TEST(ListModeWriter, AFullQueueLosesBytesAsMarkedGapsAndGoesOnRecording) {
    auto sinkOwner = std::make_unique<StallingSink>();
    StallingSink& sink = *sinkOwner;
    ListModeWriter w(std::move(sinkOwner), SampleHeader(), 4096);
    ASSERT_TRUE(w.Ok());
    sink.Stall(true);  // the header is written; everything after it waits
    const auto a = Bytes(1000, 1);
    // The queue holds 4096 bytes: four reads of 1000 (each with its 16-byte chunk header) fit.
    int queued = 0;
    for (int i = 0; i < 6; ++i) queued += w.Record(0, static_cast<std::uint64_t>(i), a.data(), 1000) ? 1 : 0;
    EXPECT_EQ(queued, 4);
    EXPECT_FALSE(w.Record(1, 6, a.data(), 300));
    EXPECT_EQ(w.Stats().BytesLost, 2300u);
    sink.Stall(false);
    // The writer thread empties the queue within its block interval; then recording goes on.
    for (int tries = 0; tries < 1000 && !w.Record(0, 7, a.data(), 10); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(w.Record(1, 8, a.data(), 20));
    ASSERT_TRUE(w.Finish(9));

    MemoryListSource src(sink.bytes);
    ListModeReader r(src);
    ASSERT_TRUE(r.ReadHeader());
    std::vector<ListChunk> chunks;
    std::vector<std::tuple<int, int, std::uint32_t, std::uint64_t>> seen;  // kind, module, size, time
    while (r.NextBlock(chunks))
        for (const auto& k : chunks) seen.emplace_back(static_cast<int>(k.Kind), k.Module, k.Size, k.Micros);
    ASSERT_TRUE(r.Complete()) << r.Problem();
    const int D = static_cast<int>(ChunkKind::Data), G = static_cast<int>(ChunkKind::Gap);
    // Module 0 lost reads 4 and 5 (the gap carries the time of the first lost byte), module 1 its
    // first read; each gap comes just before the module's next recorded read.
    std::vector<std::tuple<int, int, std::uint32_t, std::uint64_t>> want = {
        {D, 0, 1000, 0}, {D, 0, 1000, 1}, {D, 0, 1000, 2}, {D, 0, 1000, 3},
        {G, 0, 2000, 4}, {D, 0, 10, 7},   {G, 1, 300, 6},  {D, 1, 20, 8}};
    // Reads retried while the queue was still full add to module 0's gap.
    ASSERT_GE(seen.size(), want.size());
    EXPECT_EQ(std::get<0>(seen[4]), G);
    const std::uint64_t lost0 = std::get<2>(seen[4]);
    EXPECT_EQ((lost0 - 2000) % 10, 0u);
    std::get<2>(want[4]) = static_cast<std::uint32_t>(lost0);
    EXPECT_EQ(seen, want);
    EXPECT_EQ(r.Trailer().BytesLost, lost0 + 300);
    EXPECT_EQ(r.Trailer().BytesRecorded, 4030u);
    EXPECT_EQ(r.Trailer().ModuleBytes, (std::vector<std::uint64_t>{4010, 20}));
    EXPECT_EQ(r.Trailer().DurationMicros, 9u);
}

TEST(ListModeWriter, AFullDiskEndsTheFileAtItsLastWholeBlockAndSaysSo) {
    auto sinkOwner = std::make_unique<StallingSink>();
    StallingSink& sink = *sinkOwner;
    std::string header;
    EncodeListHeader(SampleHeader(), header);
    ListModeWriter w(std::move(sinkOwner), SampleHeader(), 8u << 20);
    const auto a = Bytes(60000, 3);
    // Enough for two blocks (each closed at 1 MiB of chunk data); the disk fills during the second.
    std::size_t firstBlockEnd = 0;
    for (int i = 0; i < 40; ++i) {
        // Once the disk is full, reads are no longer accepted (they count as lost).
        const bool accepted = w.Record(0, static_cast<std::uint64_t>(i), a.data(), 60000);
        if (i < 20) {
            ASSERT_TRUE(accepted);
        }
        if (i == 19) {
            for (int tries = 0; tries < 400 && w.Stats().BytesWritten == header.size(); ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            firstBlockEnd = static_cast<std::size_t>(w.Stats().BytesWritten);
            ASSERT_GT(firstBlockEnd, header.size());
            sink.FailAfter(firstBlockEnd + 100);
        }
    }
    EXPECT_FALSE(w.Finish(40));
    EXPECT_EQ(w.FailureText(), "No space left on device");
    EXPECT_TRUE(w.Stats().Failed);
    const ReadBack b = ReadAll(sink.bytes);
    EXPECT_TRUE(b.header);
    EXPECT_GE(b.blocks, 1u);
    EXPECT_FALSE(b.complete);
    std::size_t recovered = 0;
    for (const auto& d : b.data) {
        EXPECT_EQ(d, a);
        recovered += d.size();
    }
    // What was not written counts as lost, so recovered + lost covers every byte recorded.
    EXPECT_EQ(recovered + w.Stats().BytesLost, 40u * 60000);
}

TEST(ListModeWriter, BlocksQueuedWhileTheDiskStallsAreWrittenWholeAndInOrder) {
    auto sinkOwner = std::make_unique<StallingSink>();
    StallingSink& sink = *sinkOwner;
    ListModeWriter w(std::move(sinkOwner), SampleHeader(), 8u << 20);
    ASSERT_TRUE(w.Ok());
    sink.Stall(true);
    // Reads of odd sizes, large and small, so that the copies start and end anywhere in the queue;
    // the first filled block goes to the writer, which stalls on it; the next ones wait queued.
    std::vector<std::vector<std::uint8_t>> reads;
    for (int i = 0; i < 60; ++i) {
        reads.push_back(
            Bytes(i % 3 == 2 ? 37 + static_cast<std::size_t>(i) : 60001 + 7 * static_cast<std::size_t>(i), i));
        const auto& r = reads.back();
        ASSERT_TRUE(w.Record(static_cast<std::uint8_t>(i % 2), static_cast<std::uint64_t>(i), r.data(),
                             static_cast<std::uint32_t>(r.size())))
            << "read " << i;
    }
    sink.Stall(false);
    ASSERT_TRUE(w.Finish(60));
    const ReadBack b = ReadAll(sink.bytes);
    ASSERT_TRUE(b.complete) << b.problem;
    EXPECT_GE(b.blocks, 3u);
    EXPECT_EQ(b.data, reads);
    EXPECT_EQ(w.Stats().BytesLost, 0u);
}

TEST(ListModeWriter, WhatIsRecordedReachesTheFileInWholeBlocksBeforeTheStop) {
    // A crash loses at most the block being filled: while the run goes on, every recorded read gets
    // to the file within the block interval, in order, readable without the trailer.
    struct Case {
        const char* what;
        std::vector<std::size_t> sizes;
    };
    const std::vector<Case> cases = {
        {"a trickle, sent by the block interval", {100, 36}},
        {"64 KiB reads over several of the queue's buffers", std::vector<std::size_t>(40, 65536)},
        {"a read longer than a buffer between short ones", {1000, ListModeWriter::kBufferSize + 5, 999}},
    };
    for (const Case& c : cases) {
        auto sinkOwner = std::make_unique<StallingSink>();
        StallingSink& sink = *sinkOwner;
        ListModeWriter w(std::move(sinkOwner), SampleHeader());
        ASSERT_TRUE(w.Ok());
        std::vector<std::vector<std::uint8_t>> reads;
        std::uint64_t encoded = 0;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            reads.push_back(Bytes(c.sizes[i], static_cast<int>(i)));
            ASSERT_TRUE(w.Record(static_cast<std::uint8_t>(i % 2), i, reads.back().data(),
                                 static_cast<std::uint32_t>(c.sizes[i])))
                << c.what << ", read " << i;
            encoded += kChunkHeaderSize + c.sizes[i];
        }
        for (int tries = 0; tries < 1000 && w.Stats().CompressedInput < encoded; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const ReadBack cut = ReadAll(sink.Snapshot());
        EXPECT_TRUE(cut.header) << c.what;
        EXPECT_FALSE(cut.complete) << c.what;
        EXPECT_EQ(cut.data, reads) << c.what;
        ASSERT_TRUE(w.Finish(c.sizes.size()));
        const ReadBack all = ReadAll(sink.Snapshot());
        EXPECT_TRUE(all.complete) << c.what << ": " << all.problem;
        EXPECT_EQ(all.data, reads) << c.what;
        EXPECT_EQ(w.Stats().BytesLost, 0u) << c.what;
    }
}

}  // namespace
}  // namespace orv
