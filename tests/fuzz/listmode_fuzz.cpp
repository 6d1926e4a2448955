// The list-mode file reader. Two kinds of input, chosen by the first byte:
//  - even: the rest is a file as it might be found on a disk; the reader must end with a clear
//    verdict, never crash, hang or read outside its buffers, and what it returns must hold
//    together (chunks inside their block, modules the header lists);
//  - odd: the rest is cut into chunks of a well-formed recording, which is then cut at a byte
//    the input chooses; the reader must return exactly the chunks of the blocks that lie wholly
//    before the cut, byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "listmode/ListModeFormat.h"

namespace {

using namespace orv;

void Check(bool ok) {
    if (!ok) std::abort();
}

void AnyFile(std::string_view file) {
    MemoryListSource src(file);
    ListModeReader r(src);
    if (!r.ReadHeader()) {
        Check(!r.Problem().empty());
        return;
    }
    std::vector<ListChunk> chunks;
    std::uint64_t data = 0;
    while (r.NextBlock(chunks)) {
        for (const ListChunk& k : chunks) {
            Check(k.Module < r.Header().Modules.size());
            if (k.Kind == ChunkKind::Data) {
                volatile std::uint8_t sink = 0;
                for (std::uint32_t i = 0; i < k.Size; ++i) sink = static_cast<std::uint8_t>(sink ^ k.Bytes[i]);
                data += k.Size;
            }
        }
    }
    Check(data == r.DataBytes());
    Check(r.GoodOffset() <= file.size());
    // A file that is not complete says why: where reading stopped, or what it found wrong.
    Check(r.Complete() || !r.Problem().empty() || !r.Damage().empty());
    Check(!r.Summary().empty());
}

void CutRecording(const std::uint8_t* p, std::size_t n) {
    if (n < 3) return;
    const std::size_t cutSeed = p[0] | std::size_t{p[1]} << 8;
    const std::size_t perBlock = 1 + p[2] % 4;
    p += 3;
    n -= 3;
    ListHeader h;
    h.Modules.resize(2);
    h.Modules[0].SerialNumber = "USB_ADC_A";
    h.Modules[1].SerialNumber = "USB_ADC_B";
    h.GateSetText = "E\r\n";
    std::string file;
    EncodeListHeader(h, file);
    std::vector<std::size_t> ends;
    std::vector<std::string> payloads;
    std::string chunks;
    std::size_t inBlock = 0;
    std::string error;
    for (std::size_t at = 0; at < n;) {
        const std::size_t len = std::min<std::size_t>(n - at, 1 + p[at] % 64);
        payloads.emplace_back(reinterpret_cast<const char*>(p + at), len);
        EncodeChunkHeader(ChunkKind::Data, static_cast<std::uint8_t>(payloads.size() % 2), at,
                          static_cast<std::uint32_t>(len), chunks);
        chunks += payloads.back();
        at += len;
        if (++inBlock == perBlock || at == n) {
            Check(EncodeListBlock(chunks, ends.size(), 1, file, error));
            ends.push_back(file.size());
            chunks.clear();
            inBlock = 0;
        }
    }
    ListTrailer t;
    t.ModuleBytes = {0, 0};
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        ++t.Chunks;
        t.BytesRecorded += payloads[i].size();
        t.ModuleBytes[(i + 1) % 2] += payloads[i].size();
    }
    EncodeListTrailer(t, file);
    const std::size_t cut = cutSeed % (file.size() + 1);
    MemoryListSource src(std::string_view(file).substr(0, cut));
    ListModeReader r(src);
    if (!r.ReadHeader()) {
        Check(ends.empty() || cut < ends.front());
        return;
    }
    std::size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= cut) ++whole;
    std::vector<ListChunk> got;
    std::size_t next = 0;
    std::vector<ListChunk> block;
    while (r.NextBlock(block)) {
        for (const ListChunk& k : block) {
            Check(next < payloads.size());
            Check(k.Size == payloads[next].size() && std::memcmp(k.Bytes, payloads[next].data(), k.Size) == 0);
            ++next;
        }
    }
    Check(r.Blocks() == whole);
    std::size_t expected = 0;
    for (std::size_t b = 0, c = 0; b < whole; ++b) {
        const std::size_t inThis = std::min(perBlock, payloads.size() - c);
        expected += inThis;
        c += inThis;
    }
    Check(next == expected);
    Check(r.Complete() == (cut == file.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) AnyFile(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    else CutRecording(data + 1, size - 1);
    return 0;
}
