/*
 * Writes and reads the list-mode format: a header of tagged fields, compressed blocks of chunks,
 * and a closing trailer of totals, with integers stored low byte first. The encoders append
 * finished bytes to a string, while the reader pulls them from an IListSource and keeps its own
 * file offset. Each block passes through ReadPending, Unpack and TakePending. The first and last
 * share the reader's state and must run in file order; unpacking touches just the block and the
 * unpacker's own context, so it can run elsewhere in between. NextBlock chains the three for a
 * caller that reads on one thread.
 */
#include "listmode/ListModeFormat.h"

#include <libdeflate.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/FileIo.h"

namespace orv {

namespace {

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void Put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The length prefix has 16 bits, so a longer text is cut to 65535 bytes to keep prefix and content
// in step.
void PutText(std::string& out, std::string_view s) {
    const std::size_t n = std::min<std::size_t>(s.size(), 0xFFFF);
    Put16(out, static_cast<std::uint16_t>(n));
    out.append(s.substr(0, n));
}
// The explicit size lets ReadHeader step over a tag it does not know, so new fields can be added
// without breaking older readers.
void PutField(std::string& out, std::uint16_t tag, std::string_view body) {
    Put16(out, tag);
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out.append(body);
}

// Each byte is widened to 32 unsigned bits before the shift; as a plain int, a top byte of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t Get32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint64_t Get64(const unsigned char* p) { return std::uint64_t{Get32(p)} | std::uint64_t{Get32(p + 4)} << 32; }

// Reads little-endian fields from a span; any read past its end sets `bad` and yields zeros.
struct Cursor {
    const unsigned char* p;
    std::size_t n;
    // Never exceeds n, because it moves only after Take has agreed; that keeps the subtraction n -
    // at from wrapping.
    std::size_t at = 0;
    bool bad = false;
    // Checks that k bytes remain but does not advance; the caller moves `at`. Comparing k with the
    // remainder avoids the overflow that at + k could have. Once `bad` is set every later read
    // fails too, so a caller can read a run of fields and test `bad` once at the end.
    bool Take(std::size_t k) {
        if (bad || n - at < k) {
            bad = true;
            return false;
        }
        return true;
    }
    std::uint16_t U16() {
        if (!Take(2)) return 0;
        const std::uint16_t v = static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
        at += 2;
        return v;
    }
    // Undoes the unsigned cast made when encoding: -1 is stored as FF FF and comes back as -1.
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::uint32_t U32() {
        if (!Take(4)) return 0;
        const std::uint32_t v = Get32(p + at);
        at += 4;
        return v;
    }
    std::uint64_t U64() {
        if (!Take(8)) return 0;
        const std::uint64_t v = Get64(p + at);
        at += 8;
        return v;
    }
    // If the length itself cannot be read, U16 gives 0 and sets `bad`, so Take(0) still refuses
    // and the result is empty.
    std::string Text() {
        const std::size_t k = U16();
        if (!Take(k)) return {};
        std::string s(reinterpret_cast<const char*>(p + at), k);
        at += k;
        return s;
    }
};

std::string Dec(std::uint64_t v) { return std::to_string(v); }

}  // namespace

std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc) {
    // The CRC-32 the format names (zlib's: the common polynomial 0xEDB88320, inverted in and out),
    // so continuing a CRC over several pieces gives that of their concatenation.
    return libdeflate_crc32(crc, data, size);
}

// The body is built in a string of its own first, because its size goes in front of it and its CRC
// behind it.
void EncodeListHeader(const ListHeader& h, std::string& out) {
    std::string body;
    std::string f;
    Put64(f, static_cast<std::uint64_t>(h.StartMicrosUtc));
    PutField(body, kTagStartTime, f);
    for (const ListModule& m : h.Modules) {
        f.clear();
        // These values carry no tags of their own: their order here is the format, and ReadHeader
        // must read them back in the same order.
        for (std::int16_t v : {m.Chain, m.DevID, m.ResIndex, m.TmrCode, m.TmrModule, m.MP, m.Enabled})
            Put16(f, static_cast<std::uint16_t>(v));
        PutText(f, m.SerialNumber);
        PutText(f, m.Description);
        PutText(f, m.ListText);
        PutField(body, kTagModule, f);
    }
    for (const ListSpectrum& s : h.Spectra) {
        f.clear();
        PutText(f, s.Name);
        // As with the modules, the order is fixed by position and mirrored in ReadHeader.
        for (std::int16_t v : {s.Length, s.DataSel, s.SelStart, s.SelWidth, s.SelDivisor, s.RoiLow, s.RoiHigh})
            Put16(f, static_cast<std::uint16_t>(v));
        PutField(body, kTagSpectrum, f);
    }
    PutField(body, kTagConfigText, h.ConfigText);
    PutField(body, kTagGateSetText, h.GateSetText);

    // The fixed part is 8 + 2 + 2 + 4 = 16 bytes, which ReadHeader reads in one go. The CRC at the
    // end covers the body alone, not these 16 bytes.
    out.append(kListMagic, sizeof kListMagic);
    Put16(out, h.Version);
    Put16(out, 0);
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    Put32(out, Crc32(body.data(), body.size()));
}

// Writes 1 + 1 + 2 + 4 + 8 = 16 bytes, which must stay equal to kChunkHeaderSize. For a data chunk
// the caller appends `size` bytes after it; for a gap nothing follows and `size` is just the count
// of lost bytes.
void EncodeChunkHeader(ChunkKind kind, std::uint8_t module, std::uint64_t micros, std::uint32_t size,
                       std::string& out) {
    out.push_back(static_cast<char>(kind));
    out.push_back(static_cast<char>(module));
    Put16(out, 0);
    Put32(out, size);
    Put64(out, micros);
}

bool EncodeListBlock(std::string_view chunks, std::uint64_t number, int level, std::string& out, std::string& error,
                     std::uint16_t version) {
    // Magic, compressed size, unpacked size and CRC take 4 bytes each, 16 in all; from version 2
    // on the 8-byte block number follows them.
    const std::size_t head = version >= 2 ? 24 : 16;
    const std::size_t bound = ZSTD_compressBound(chunks.size());
    const std::size_t at = out.size();
    // Room for the worst case is made at once so that zstd writes straight into `out`. The pointer
    // `frame` stays valid only while `out` is not reallocated, so nothing may be appended until
    // the header has been copied in.
    out.resize(at + head + bound);
    char* frame = out.data() + at + head;
    const std::size_t c = ZSTD_compress(frame, bound, chunks.data(), chunks.size(), level);
    if (ZSTD_isError(c)) {
        // Gives `out` back as it was, so that a failed block leaves no partial bytes behind what
        // was encoded before.
        out.resize(at);
        error = std::string("compression failed: ") + ZSTD_getErrorName(c);
        return false;
    }
    std::string numberBytes;
    Put64(numberBytes, number);
    std::string h;
    h.append(kBlockMagic, sizeof kBlockMagic);
    Put32(h, static_cast<std::uint32_t>(c));
    Put32(h, static_cast<std::uint32_t>(chunks.size()));
    // The number enters the CRC before the frame, although it lies after the CRC in the file.
    // Unpack has to feed them in the same order.
    Put32(h, head == 24 ? Crc32(frame, c, Crc32(numberBytes.data(), 8)) : Crc32(frame, c));
    if (head == 24) h += numberBytes;
    std::memcpy(out.data() + at, h.data(), head);
    // Cuts off the unused part of the worst-case room; shrinking keeps the bytes in front.
    out.resize(at + head + c);
    return true;
}

// The acquisition time is last and has no flag: a reader knows it is there because 8 bytes remain
// after the module list. Anything added later has to go behind it.
void EncodeListTrailer(const ListTrailer& t, std::string& out) {
    std::string body;
    Put64(body, t.DurationMicros);
    Put64(body, t.Chunks);
    Put64(body, t.BytesRecorded);
    Put64(body, t.BytesLost);
    Put16(body, static_cast<std::uint16_t>(t.ModuleBytes.size()));
    for (std::uint64_t b : t.ModuleBytes) Put64(body, b);
    if (t.HasAcquisition) Put64(body, t.AcquisitionMicros);
    out.append(kTrailerMagic, sizeof kTrailerMagic);
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    Put32(out, Crc32(body.data(), body.size()));
}

// Gives what is left when less than `size` remains, and 0 at the end; at_ never passes the end, so
// the subtraction cannot wrap.
std::size_t MemoryListSource::Read(void* into, std::size_t size) {
    const std::size_t n = std::min(size, bytes_.size() - at_);
    if (n > 0) std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return n;
}

// All or nothing: with 10 bytes left, a request for 12 returns null and leaves the position alone,
// so a following Read still gets those 10.
const void* MemoryListSource::Borrow(std::size_t size) {
    if (bytes_.size() - at_ < size) return nullptr;
    const char* p = bytes_.data() + at_;
    at_ += size;
    return p;
}

FileListSource::FileListSource(const std::string& path) {
    // Never a FIFO or a device: the read would wait for ever, or never end.
    FileRead opened;
    const int fd = OpenForReading(path, &opened);
    if (fd < 0) {
        error_ = opened.status == FileRead::Status::Missing ? std::strerror(ENOENT) : opened.reason;
        return;
    }
    // From here the stream owns the descriptor and fclose closes both. If fdopen fails the
    // descriptor is still ours to close, and errno is saved as text first because close may change
    // it.
    file_ = ::fdopen(fd, "rb");
    if (!file_) {
        error_ = std::strerror(errno);
        ::close(fd);
    }
}

FileListSource::~FileListSource() {
    if (file_) std::fclose(file_);
}

std::size_t FileListSource::Read(void* into, std::size_t size) {
    if (!file_ || size == 0) return 0;
    return std::fread(into, 1, size, file_);
}

ListModeReader::ListModeReader(IListSource& source) : source_(source) {}

// Ends the reading for good: TakePending gives nothing more once ended_ is set. It returns false
// so that callers can return its result directly.
bool ListModeReader::Fail(std::string problem) {
    problem_ = std::move(problem);
    ended_ = true;
    return false;
}

// Keeps offset_ equal to the bytes consumed from the source; every offset reported to the user
// derives from it. Bytes taken by Borrow bypass this and must be added by hand.
std::size_t ListModeReader::ReadSome(void* into, std::size_t size) {
    const std::size_t n = source_.Read(into, size);
    offset_ += n;
    return n;
}

bool ListModeReader::ReadHeader() {
    // A repeated call reads nothing. It gives false once a problem has ended the reading, whether
    // in the header or in a later block.
    if (headerRead_) return problem_.empty() || !ended_;
    headerRead_ = true;
    unsigned char fixed[16];
    const std::size_t got = ReadSome(fixed, sizeof fixed);
    if (got < sizeof fixed || std::memcmp(fixed, kListMagic, sizeof kListMagic) != 0)
        return Fail(got == 0 ? "the file is empty" : "not a list-mode file (no \"ORV-LIST\" at its start)");
    header_.Version = static_cast<std::uint16_t>(fixed[8] | fixed[9] << 8);
    if (header_.Version < kListOldestVersion || header_.Version > kListVersion)
        return Fail("list-mode format version " + Dec(header_.Version) +
                    " is not known to this program (it reads versions " + Dec(kListOldestVersion) + " to " +
                    Dec(kListVersion) + ")");
    const std::uint32_t length = Get32(fixed + 12);
    // Checked before the allocation below, which takes its size from this field.
    if (length > kListMaxHeader) return Fail("the file header is damaged (its length field is " + Dec(length) + ")");
    // The extra 4 bytes are the CRC that follows the body, read together with it.
    std::string body(length + 4u, '\0');
    if (ReadSome(body.data(), body.size()) != body.size()) return Fail("the file header is cut short");
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    if (Crc32(p, length) != Get32(p + length)) return Fail("the file header is damaged (CRC mismatch)");

    Cursor c{p, length};
    while (c.at < length && !c.bad) {
        const std::uint16_t tag = c.U16();
        const std::uint32_t size = c.U32();
        if (!c.Take(size)) break;
        // Each field gets a cursor limited to its own bytes, so a wrong length inside it cannot
        // run into the next field. The outer cursor moves on by the stated size, so bytes a field
        // has beyond those read here are ignored.
        Cursor f{p + c.at, size};
        c.at += size;
        switch (tag) {
            case kTagStartTime: header_.StartMicrosUtc = static_cast<std::int64_t>(f.U64()); break;
            case kTagModule: {
                ListModule m;
                for (std::int16_t* v : {&m.Chain, &m.DevID, &m.ResIndex, &m.TmrCode, &m.TmrModule, &m.MP, &m.Enabled})
                    *v = f.I16();
                m.SerialNumber = f.Text();
                m.Description = f.Text();
                m.ListText = f.Text();
                header_.Modules.push_back(std::move(m));
                break;
            }
            case kTagSpectrum: {
                ListSpectrum s;
                s.Name = f.Text();
                for (std::int16_t* v :
                     {&s.Length, &s.DataSel, &s.SelStart, &s.SelWidth, &s.SelDivisor, &s.RoiLow, &s.RoiHigh})
                    *v = f.I16();
                header_.Spectra.push_back(std::move(s));
                break;
            }
            case kTagConfigText: header_.ConfigText.assign(reinterpret_cast<const char*>(f.p), size); break;
            case kTagGateSetText: header_.GateSetText.assign(reinterpret_cast<const char*>(f.p), size); break;
            default: break;  // a field of a later version of the program: skipped
        }
        // A field too short for its content makes the whole header count as damaged, rather than
        // leaving zeros in it unnoticed.
        if (f.bad) c.bad = true;
    }
    if (c.bad) return Fail("the file header is damaged (a field runs past its end)");
    // A chunk names its module in one byte, 0 to 255, so no more than 256 can be told apart.
    if (header_.Modules.size() > 256) return Fail("the file header lists more than 256 modules");
    moduleCount_ = header_.Modules.size();
    goodOffset_ = offset_;
    return true;
}

// Stores the end in the block and not in problem_, since blocks read earlier may still be waiting
// to be taken. readEnded_ stops further reading at once; ended_ and problem_ change only when
// TakePending reaches this entry.
bool ListModeReader::EndPending(ListPendingBlock& block, std::string problem) {
    block.IsBlock = false;
    block.Problem = std::move(problem);
    readEnded_ = true;
    return false;
}

bool ListModeReader::ReadPending(ListPendingBlock& block, bool mayBorrow) {
    // The same block object may be used again and again, so the marks of its last use are cleared
    // first. Its Bytes buffer is kept for Unpack to reuse.
    block.IsBlock = false;
    block.Problem.clear();
    block.Complete = false;
    block.Nothing = false;
    block.Chunks.clear();
    // A header that fails has already set problem_ and ended_, so the block is just marked Nothing
    // and the reason stays with the reader.
    if (!headerRead_ && !ReadHeader()) readEnded_ = true;
    if (ended_ || readEnded_) {
        block.Nothing = true;
        return false;
    }
    unsigned char head[16];
    // Only the magic is read at first, because what follows differs: 4 more bytes of fixed header
    // for a trailer, 12 for a block.
    const std::size_t got = ReadSome(head, 4);
    if (got == 0) return EndPending(block, "the file has no trailer (the run did not end with an orderly stop)");
    if (got < 4) return EndPending(block, "the file ends inside a block header");
    if (std::memcmp(head, kTrailerMagic, 4) == 0) {
        if (ReadSome(head + 4, 4) < 4) return EndPending(block, "the file ends inside the trailer");
        const std::uint32_t length = Get32(head + 4);
        // Ample for the largest trailer: 256 modules need 4 * 8 + 2 + 256 * 8 + 8 = 2090 bytes.
        if (length > 8u * 1024)
            return EndPending(block, "the trailer is damaged (its length field is " + Dec(length) + ")");
        std::string body(length + 4u, '\0');
        if (ReadSome(body.data(), body.size()) != body.size())
            return EndPending(block, "the file ends inside the trailer");
        const auto* p = reinterpret_cast<const unsigned char*>(body.data());
        if (Crc32(p, length) != Get32(p + length)) return EndPending(block, "the trailer is damaged (CRC mismatch)");
        Cursor c{p, length};
        ListTrailer& t = block.Trailer;
        t = ListTrailer{};
        t.DurationMicros = c.U64();
        t.Chunks = c.U64();
        t.BytesRecorded = c.U64();
        t.BytesLost = c.U64();
        const std::size_t n = c.U16();
        // Stops at the first failed read, so a count larger than the data does not fill the list
        // with zeros.
        for (std::size_t i = 0; i < n && !c.bad; ++i) t.ModuleBytes.push_back(c.U64());
        if (c.bad) return EndPending(block, "the trailer is damaged (a field runs past its end)");
        // Added later: files written before it end here.
        if (c.n - c.at >= 8) {
            t.HasAcquisition = true;
            t.AcquisitionMicros = c.U64();
        }
        // An empty problem together with Complete marks the orderly end; the false returned below
        // means the end, not a failure.
        block.EndOffset = offset_;
        block.Complete = true;
        return EndPending(block, "");
    }
    if (std::memcmp(head, kBlockMagic, 4) != 0)
        return EndPending(block, "damaged data at byte " + Dec(offset_ - got) + " (no block starts there)");
    if (ReadSome(head + 4, 12) < 12) return EndPending(block, "the file ends inside a block header");
    // The 16 bytes just read are taken off again to get the offset of the magic. This has to come
    // before the block number is read, which moves offset_ by 8 more.
    block.StartOffset = offset_ - 16;
    block.CompressedSize = Get32(head + 4);
    block.Size = Get32(head + 8);
    block.Crc = Get32(head + 12);
    block.Numbered = header_.Version >= 2;
    if (block.Numbered) {
        unsigned char number[8];
        if (ReadSome(number, 8) < 8) return EndPending(block, "the file ends inside a block header");
        block.Number = Get64(number);
    }
    // Both sizes come from the file and are tested before either is used to allocate or borrow.
    if (block.CompressedSize > kListMaxBlock || block.Size > kListMaxBlock)
        return EndPending(block, "a block header is damaged (its sizes are too large)");
    // Set to null when nothing is borrowed, since Unpack prefers FrameAt over Frame and a pointer
    // left from an earlier use would win.
    block.FrameAt = mayBorrow ? source_.Borrow(block.CompressedSize) : nullptr;
    if (block.FrameAt) {
        offset_ += block.CompressedSize;
    } else {
        block.Frame.resize(block.CompressedSize);
        if (ReadSome(block.Frame.data(), block.CompressedSize) != block.CompressedSize)
            return EndPending(block, "the file ends inside a block");
    }
    block.EndOffset = offset_;
    block.IsBlock = true;
    return true;
}

// Defined here because the header only declares the zstd type, while the freeing function comes
// from zstd.h.
void ListBlockUnpacker::DCtxFree::operator()(ZSTD_DCtx_s* d) const { ZSTD_freeDCtx(d); }

// Leaves its verdict in block.Problem and touches no reader state. Chunks split off before a
// failure may remain in the block, but TakePending looks at Problem first and does not hand them
// out.
void ListBlockUnpacker::Unpack(ListPendingBlock& block, std::size_t moduleCount) {
    const auto fail = [&](std::string problem) { block.Problem = std::move(problem); };
    block.Problem.clear();
    block.Chunks.clear();
    block.DataBytes = block.LostBytes = block.LastMicros = 0;
    if (!block.IsBlock) return;
    const std::uint32_t csize = block.CompressedSize;
    const std::uint32_t usize = block.Size;
    const void* frame = block.FrameAt ? block.FrameAt : block.Frame.data();
    std::uint32_t crc = 0;
    if (block.Numbered) {
        unsigned char number[8];
        // Rebuilds the 8 bytes as they stand in the file, because the CRC was taken over the
        // encoded number.
        for (int i = 0; i < 8; ++i) number[i] = static_cast<unsigned char>((block.Number >> (8 * i)) & 0xFF);
        crc = Crc32(number, 8);
    }
    if (Crc32(frame, csize, crc) != block.Crc) return fail("a block is damaged (CRC mismatch)");
    // The buffer is reused only if it is large enough and nobody else holds it; otherwise chunks
    // kept through BlockBytes would be overwritten. A new one has at least 1 MiB + 64 KiB, so
    // blocks of the usual size fit without another allocation.
    if (!block.Bytes || block.Capacity < usize || block.Bytes.use_count() > 1) {
        // Left uninitialised: the decompression fills every byte that is read.
        block.Capacity = std::max<std::size_t>(usize, kListBlockTarget + 64 * 1024);
        block.Bytes.reset(new (std::nothrow) unsigned char[block.Capacity]);
        if (!block.Bytes) return fail("out of memory for decompression");
    }
    if (!dctx_) {
        dctx_.reset(ZSTD_createDCtx());
        if (!dctx_) return fail("out of memory for decompression");
    }
    // The stated size serves as the output limit and must also be met exactly, so every byte
    // parsed below has been written.
    const std::size_t out = ZSTD_decompressDCtx(dctx_.get(), block.Bytes.get(), usize, frame, csize);
    if (ZSTD_isError(out) || out != usize) return fail("a block could not be decompressed");

    const unsigned char* p = block.Bytes.get();
    std::size_t at = 0;
    // `at` never passes usize, so the remainders computed from it cannot wrap.
    while (at < usize) {
        if (usize - at < kChunkHeaderSize) return fail("a block holds a chunk cut short");
        ListChunk k;
        const unsigned kind = p[at];
        k.Module = p[at + 1];
        k.Size = Get32(p + at + 4);
        k.Micros = Get64(p + at + 8);
        at += kChunkHeaderSize;
        if (kind == static_cast<unsigned>(ChunkKind::Data)) {
            k.Kind = ChunkKind::Data;
            if (usize - at < k.Size) return fail("a block holds a chunk cut short");
            // Points into the unpacked buffer without copying, so the chunk is valid only as long
            // as that buffer is kept and not reused.
            k.Bytes = p + at;
            at += k.Size;
            block.DataBytes += k.Size;
        } else if (kind == static_cast<unsigned>(ChunkKind::Gap)) {
            k.Kind = ChunkKind::Gap;
            // No bytes follow a gap's header, so `at` stays where it is and the next chunk header
            // comes directly.
            block.LostBytes += k.Size;
        } else {
            return fail("a block holds a chunk of unknown kind " + Dec(kind));
        }
        // TakePending indexes its per-module tables with this number and relies on this test to
        // keep it in range.
        if (k.Module >= moduleCount)
            return fail("a block holds a chunk of module " + Dec(k.Module) + ", which the header does not list");
        block.LastMicros = std::max(block.LastMicros, k.Micros);
        block.Chunks.push_back(k);
    }
}

// Judges the entry against what was taken before and only then adds it to the totals. The order of
// calls therefore matters: blocks taken out of file order would be reported as doubled or missing.
bool ListModeReader::TakePending(ListPendingBlock& block, std::vector<ListChunk>& chunks) {
    chunks.clear();
    // After a failure, entries that were read ahead are dropped here, so the result does not
    // depend on how far ahead the reading went.
    if (ended_ || block.Nothing) return false;
    if (!block.IsBlock && block.Complete) {
        trailer_ = std::move(block.Trailer);
        goodOffset_ = block.EndOffset;
        ended_ = true;
        complete_ = true;
        // The trailer counts what the writer wrote: a block removed or doubled shows here.
        const std::uint64_t at = goodOffset_;
        std::string differs;
        // Collects every mismatch into one message, for instance "chunks 12 against 10 in the
        // blocks, bytes recorded 4096 against 2048 in the blocks".
        const auto compare = [&](const char* what, std::uint64_t trailer, std::uint64_t blocks) {
            if (trailer != blocks)
                differs += std::string(differs.empty() ? "" : ", ") + what + " " + Dec(trailer) + " against " +
                           Dec(blocks) + " in the blocks";
        };
        compare("chunks", trailer_.Chunks, chunks_);
        compare("bytes recorded", trailer_.BytesRecorded, dataBytes_);
        compare("bytes not recorded", trailer_.BytesLost, lostBytes_);
        for (std::size_t m = 0; m < trailer_.ModuleBytes.size() && m < moduleBytes_.size(); ++m)
            compare(("bytes of module " + Dec(m)).c_str(), trailer_.ModuleBytes[m], moduleBytes_[m]);
        if (!differs.empty())
            damage_.push_back("the trailer at byte " + Dec(at) + " does not match the blocks (" + differs +
                              "): blocks are missing or doubled");
        return false;
    }
    // Covers both a block that Unpack rejected and an end found by ReadPending; either way the
    // counts and goodOffset_ stay at the last whole part.
    if (!block.Problem.empty()) return Fail(std::move(block.Problem));
    const std::uint64_t blockAt = block.StartOffset;
    if (moduleMicros_.size() < moduleCount_) {
        moduleMicros_.resize(moduleCount_, 0);
        moduleBytes_.resize(moduleCount_, 0);
    }
    // A block doubled or out of place: skipped whole, so that nothing is counted twice.
    std::string skip;
    // After blocks 0, 1 and 2 nextNumber_ is 3, so another block 1 is skipped. Being above a block
    // number, nextNumber_ is at least 1 here and the subtraction in the message cannot wrap.
    if (block.Numbered && block.Number < nextNumber_) {
        skip = "the block at byte " + Dec(blockAt) + " is block " + Dec(block.Number) + ", after block " +
               Dec(nextNumber_ - 1) + " (a block doubled or out of place)";
    } else if (havePrevious_ && block.Crc == previousCrc_ && block.CompressedSize == previousCompressed_ &&
               block.Size == previousSize_) {
        skip = "the block at byte " + Dec(blockAt) + " repeats the one before it";
    } else {
        // Works on a copy, so that a block rejected halfway leaves the known times as they were.
        // Equal times are accepted; only a step back rejects the block. Times are compared per
        // module, so chunks of different modules may interleave freely.
        std::vector<std::uint64_t> latest = moduleMicros_;
        for (const ListChunk& k : block.Chunks) {
            if (k.Micros < latest[k.Module]) {
                skip = "in the block at byte " + Dec(blockAt) + " the time of module " + Dec(k.Module) +
                       " goes back from " + Dec(latest[k.Module]) + " to " + Dec(k.Micros) +
                       " us (a block doubled or out of place)";
                break;
            }
            latest[k.Module] = k.Micros;
        }
        if (skip.empty()) moduleMicros_ = std::move(latest);
    }
    // A skipped block was still whole, so the good part of the file extends past it.
    goodOffset_ = block.EndOffset;
    if (!skip.empty()) {
        damage_.push_back(skip + "; it was skipped");
        block.Chunks.clear();
        block.DataBytes = block.LostBytes = 0;
        // A skipped block gives true with an empty list: callers must not take an empty list for
        // the end of the file.
        std::swap(chunks, block.Chunks);
        return true;
    }
    // With nextNumber_ at 3, block 4 reports "block 3 is missing" and block 6 reports "blocks 3 to
    // 5". The block itself is still used. As counting starts at 0, blocks missing at the front are
    // noticed too.
    if (block.Numbered && block.Number > nextNumber_) {
        damage_.push_back(block.Number == nextNumber_ + 1
                              ? "block " + Dec(nextNumber_) + " is missing before byte " + Dec(blockAt)
                              : "blocks " + Dec(nextNumber_) + " to " + Dec(block.Number - 1) +
                                    " are missing before byte " + Dec(blockAt));
    }
    // Only accepted blocks get this far, so a skipped one changes neither the expected number nor
    // the block that repeats are compared with.
    if (block.Numbered) nextNumber_ = block.Number + 1;
    havePrevious_ = true;
    previousCrc_ = block.Crc;
    previousCompressed_ = block.CompressedSize;
    previousSize_ = block.Size;
    for (const ListChunk& k : block.Chunks)
        if (k.Kind == ChunkKind::Data) moduleBytes_[k.Module] += k.Size;
    std::swap(chunks, block.Chunks);
    // Moving the pointer leaves the array in place, so the chunks just handed out still point into
    // it.
    block_ = std::move(block.Bytes);
    blockCapacity_ = block.Capacity;
    lastMicros_ = std::max(lastMicros_, block.LastMicros);
    ++blocks_;
    // Counts the caller's list, since the swap above has already taken the chunks out of the
    // block.
    chunks_ += chunks.size();
    dataBytes_ += block.DataBytes;
    lostBytes_ += block.LostBytes;
    goodOffset_ = block.EndOffset;
    return true;
}

// Hands the previous block's buffer back to be unpacked into, which is why chunks last only until
// the next call unless the caller holds BlockBytes. An end skips the unpacking and goes straight
// to TakePending with the Problem that ReadPending gave it.
bool ListModeReader::NextBlock(std::vector<ListChunk>& chunks) {
    ListPendingBlock& b = pending_;
    if (ReadPending(b, true)) {
        // The last block's bytes are decompressed over unless someone still holds them.
        b.Bytes = std::move(block_);
        b.Capacity = blockCapacity_;
        unpacker_.Unpack(b, moduleCount_);
    }
    return TakePending(b, chunks);
}

// Damage comes first, so a file whose trailer was read but disagrees with its blocks is not called
// complete. Only the first finding is quoted and the others are counted, to keep it to one line.
std::string ListModeReader::Summary() const {
    if (!damage_.empty()) {
        std::string s = "damaged: " + Dec(blocks_) + " whole blocks read (" + Dec(dataBytes_) +
                        " bytes of module data) up to byte " + Dec(goodOffset_) + "; " + damage_.front();
        if (damage_.size() > 1) s += " (and " + Dec(damage_.size() - 1) + " more)";
        if (!complete_ && !problem_.empty()) s += "; " + problem_;
        return s;
    }
    if (complete_) return "complete: " + Dec(blocks_) + " blocks, " + Dec(dataBytes_) + " bytes of module data";
    // Reached when no trailer was taken and no damage noted. The time is shown in seconds: 2500000
    // microseconds appear as 2.500000 s.
    std::string s = "recovered " + Dec(blocks_) + " whole blocks (" + Dec(dataBytes_) +
                    " bytes of module data, up to " + std::to_string(static_cast<double>(lastMicros_) / 1e6) +
                    " s) up to byte " + Dec(goodOffset_);
    if (!problem_.empty()) s += "; " + problem_;
    return s;
}

}  // namespace orv
