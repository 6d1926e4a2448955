#pragma once
// The list-mode file: every module's raw byte stream of one run, as the reader took it from the
// driver, with what is needed to sort it again later. platform/listmode/README.md describes the
// layout byte for byte; this header is its one implementation.
//
//   file header   "ORV-LIST", version, the header fields (start time, modules, spectra, texts), CRC
//   blocks        "BLCK", sizes, CRC, one zstd frame holding whole chunks
//   trailer       "TRLR", the run's totals, CRC; written at an orderly stop only
//
// A file that ends early (crash, full disk) is read up to its last whole block; the reader says
// where and why it stopped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ModuleSetup.h"

struct ZSTD_DCtx_s;

namespace orv {

inline constexpr char kListMagic[8] = {'O', 'R', 'V', '-', 'L', 'I', 'S', 'T'};
// Version 2 numbers the blocks; version 1 files (no block numbers) are read as well.
inline constexpr std::uint16_t kListVersion = 2;
inline constexpr std::uint16_t kListOldestVersion = 1;
inline constexpr char kBlockMagic[4] = {'B', 'L', 'C', 'K'};
inline constexpr char kTrailerMagic[4] = {'T', 'R', 'L', 'R'};
// Limits the reader enforces, so that a damaged size field cannot make it allocate without bound.
inline constexpr std::uint32_t kListMaxHeader = 64u << 20;
inline constexpr std::uint32_t kListMaxBlock = 64u << 20;
// The writer closes a block once this much chunk data is pending.
inline constexpr std::size_t kListBlockTarget = 1u << 20;
inline constexpr std::size_t kChunkHeaderSize = 16;

enum ListHeaderTag : std::uint16_t {
    kTagStartTime = 1,
    kTagModule = 2,
    kTagSpectrum = 3,
    kTagConfigText = 4,
    kTagGateSetText = 5,
};

enum class ChunkKind : std::uint8_t {
    Data = 1,  // bytes of one driver read
    Gap = 2,   // `size` bytes of this module were read but could not be recorded
};

// A module as the module table held it at the start of the run.
struct ListModule : ModuleSetup {
    std::string ListText;  // its entry in the spectrum selection list, empty when it has none
};

// A spectrum's data selection and region of interest at the start of the run.
struct ListSpectrum {
    std::string Name;
    std::int16_t Length = 8192;
    std::int16_t DataSel = 0;
    std::int16_t SelStart = 0;
    std::int16_t SelWidth = 8192;
    std::int16_t SelDivisor = 1;
    std::int16_t RoiLow = 1;
    std::int16_t RoiHigh = 1;
};

struct ListHeader {
    std::uint16_t Version = kListVersion;
    std::int64_t StartMicrosUtc = 0;  // since 1970-01-01 00:00 UTC
    std::vector<ListModule> Modules;
    std::vector<ListSpectrum> Spectra;
    std::string ConfigText;
    std::string GateSetText;
};

struct ListChunk {
    ChunkKind Kind = ChunkKind::Data;
    std::uint8_t Module = 0;
    std::uint64_t Micros = 0;             // monotonic, since the start of the run
    std::uint32_t Size = 0;               // bytes that follow (data) or bytes lost (gap)
    const std::uint8_t* Bytes = nullptr;  // Size bytes for data chunks; valid until the next block
};

struct ListTrailer {
    std::uint64_t DurationMicros = 0;  // Start to the end of the final drain
    std::uint64_t Chunks = 0;
    std::uint64_t BytesRecorded = 0;
    std::uint64_t BytesLost = 0;
    std::vector<std::uint64_t> ModuleBytes;  // recorded bytes per module, in module order
    // The run's acquisition time, Start to the stop bytes: the time its own Save Data wrote.
    // Files written before the field existed lack it.
    bool HasAcquisition = false;
    std::uint64_t AcquisitionMicros = 0;
    // The time the run's counts were acquired in: the acquisition time, or for an older file the
    // duration.
    std::uint64_t RunMicros() const { return HasAcquisition ? AcquisitionMicros : DurationMicros; }
};

std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

// The encoders append to `out`.
void EncodeListHeader(const ListHeader& header, std::string& out);
void EncodeChunkHeader(ChunkKind kind, std::uint8_t module, std::uint64_t micros, std::uint32_t size, std::string& out);
// Block `number` (0 for a file's first, one more for each next) from whole encoded chunks; false
// (and `error` set) when compression fails. A file of `version` 1 has blocks without numbers.
bool EncodeListBlock(std::string_view chunks, std::uint64_t number, int level, std::string& out, std::string& error,
                     std::uint16_t version = kListVersion);
void EncodeListTrailer(const ListTrailer& trailer, std::string& out);

// Where the reader takes its bytes from.
class IListSource {
public:
    virtual ~IListSource() = default;
    // Up to `size` bytes; fewer only at the end of the data.
    virtual std::size_t Read(void* into, std::size_t size) = 0;
    // The next `size` bytes where they already lie in memory, valid until the next call, as if
    // Read had copied them; null (and nothing consumed) when the source cannot lend them: then
    // the reader calls Read.
    virtual const void* Borrow(std::size_t size) {
        (void)size;
        return nullptr;
    }
    // True when what Borrow lends stays valid as long as the source lives.
    virtual bool BorrowsStay() const { return false; }
};

// Bytes in memory; it keeps a copy, so a temporary may be passed.
class MemoryListSource final : public IListSource {
public:
    explicit MemoryListSource(std::string_view bytes) : bytes_(bytes) {}
    std::size_t Read(void* into, std::size_t size) override;
    const void* Borrow(std::size_t size) override;
    bool BorrowsStay() const override { return true; }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

// A file opened for reading; Ok() is false (and Error() says why) when it could not be opened.
class FileListSource final : public IListSource {
public:
    explicit FileListSource(const std::string& path);
    ~FileListSource() override;
    FileListSource(const FileListSource&) = delete;
    FileListSource& operator=(const FileListSource&) = delete;
    bool Ok() const { return file_ != nullptr; }
    const std::string& Error() const { return error_; }
    std::size_t Read(void* into, std::size_t size) override;

private:
    std::FILE* file_ = nullptr;
    std::string error_;
};

// A block as read from the file but not yet checked, or the way the file ends. For sorting on
// several threads: the reader reads these in file order (ReadPending), any thread checks and
// decompresses a block (ListBlockUnpacker), and the reader takes them back in file order
// (TakePending), so that it stops and reports exactly as NextBlock would, at the first block
// that fails, whatever was read beyond it meanwhile.
struct ListPendingBlock {
    bool IsBlock = false;  // else the end: the trailer, the end of the data, or a problem
    // The compressed frame: lent by the source at FrameAt, else in Frame.
    std::string Frame;
    const void* FrameAt = nullptr;
    std::uint32_t CompressedSize = 0;
    std::uint32_t Size = 0;
    std::uint32_t Crc = 0;
    bool Numbered = false;  // a version 2 block: it has a number, and its CRC covers it
    std::uint64_t Number = 0;
    std::uint64_t StartOffset = 0;  // the file offset of its "BLCK"
    std::uint64_t EndOffset = 0;    // the file offset just after it
    // What unpacking gave: the chunks, pointing into Bytes.
    std::shared_ptr<unsigned char[]> Bytes;
    std::size_t Capacity = 0;
    std::vector<ListChunk> Chunks;
    std::uint64_t DataBytes = 0;
    std::uint64_t LostBytes = 0;
    std::uint64_t LastMicros = 0;
    // Why the reading stops here ("" for a trailer read whole, or for nothing more to take).
    std::string Problem;
    bool Complete = false;  // the end is a trailer read whole
    bool Nothing = false;   // the reader had already stopped
    ListTrailer Trailer;
};

// Checks a pending block's CRC, decompresses it and splits it into chunks, setting Problem when
// it is damaged. One per thread (it keeps a decompression context).
class ListBlockUnpacker {
public:
    void Unpack(ListPendingBlock& block, std::size_t moduleCount);

private:
    struct DCtxFree {
        void operator()(ZSTD_DCtx_s* d) const;
    };
    // One decompression context for all blocks: making one per block costs more than a small block.
    std::unique_ptr<ZSTD_DCtx_s, DCtxFree> dctx_;
};

// Reads a list-mode file front to back, one block at a time.
class ListModeReader {
public:
    explicit ListModeReader(IListSource& source);

    // The file header; false when the file is not a list-mode file or its header is damaged
    // (Problem() says which). Nothing can be recovered then.
    bool ReadHeader();
    const ListHeader& Header() const { return header_; }

    // The chunks of the next block; false at the end: after the trailer (TrailerRead()), at the end
    // of a file that has no trailer, or at the first damaged or incomplete block (Problem()). A
    // whole block that repeats the one before it, or in which a module's time goes back before
    // what earlier blocks held (a block doubled or out of place), is skipped, so that nothing is
    // counted twice, and reported (Damage()); so is a block whose number (version 2) is not above
    // the last one read. Blocks missing before a number are reported; reading goes on after both.
    bool NextBlock(std::vector<ListChunk>& chunks);
    // The bytes the last block's data chunks point into. Whoever holds them keeps those chunks
    // valid past the next NextBlock, which then decompresses into a buffer of its own.
    std::shared_ptr<const unsigned char[]> BlockBytes() const { return block_; }

    // The trailer was read whole, and the blocks agree with it and with each other.
    bool Complete() const { return complete_ && damage_.empty(); }
    // The trailer was read whole (its figures may still disagree with the blocks).
    bool TrailerRead() const { return complete_; }
    // What was found wrong in blocks that could be read, each with its offset: blocks skipped,
    // totals of the trailer the blocks do not match. Empty for a sound file.
    const std::vector<std::string>& Damage() const { return damage_; }
    const ListTrailer& Trailer() const { return trailer_; }
    const std::string& Problem() const { return problem_; }
    // What was read in whole blocks.
    std::uint64_t Blocks() const { return blocks_; }
    std::uint64_t Chunks() const { return chunks_; }
    std::uint64_t DataBytes() const { return dataBytes_; }
    std::uint64_t LostBytes() const { return lostBytes_; }
    std::uint64_t LastMicros() const { return lastMicros_; }
    // Offset of the first byte after the last whole part (header, block or trailer).
    std::uint64_t GoodOffset() const { return goodOffset_; }
    // One line for the user: complete, or how much was recovered and why the rest was not.
    std::string Summary() const;

    // NextBlock in three steps (see ListPendingBlock). ReadPending reads the next block's frame,
    // copying it unless `mayBorrow` (then it may point into the source until the next read), or
    // the end; false for the end, which is then to be taken like a block. TakePending takes what
    // was read next in file order, unpacked if it is a block, as NextBlock returns it; the chunks
    // are moved out of it, and BlockBytes() then holds its bytes.
    bool ReadPending(ListPendingBlock& block, bool mayBorrow = false);
    bool TakePending(ListPendingBlock& block, std::vector<ListChunk>& chunks);
    std::size_t ModuleCount() const { return moduleCount_; }
    bool BorrowsStay() const { return source_.BorrowsStay(); }

private:
    bool Fail(std::string problem);
    std::size_t ReadSome(void* into, std::size_t size);

    // The end as ReadPending found it, to be taken in turn.
    bool EndPending(ListPendingBlock& block, std::string problem);

    IListSource& source_;
    ListBlockUnpacker unpacker_;
    ListPendingBlock pending_;  // NextBlock's
    ListHeader header_;
    ListTrailer trailer_;
    std::shared_ptr<unsigned char[]> block_;
    std::size_t blockCapacity_ = 0;
    std::string problem_;
    bool headerRead_ = false;
    bool ended_ = false;
    bool readEnded_ = false;  // ReadPending has read the end
    bool complete_ = false;
    std::uint64_t blocks_ = 0;
    std::uint64_t chunks_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::uint64_t lostBytes_ = 0;
    std::uint64_t lastMicros_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t goodOffset_ = 0;
    std::size_t moduleCount_ = 0;
    // For the checks of the blocks against each other and the trailer.
    std::vector<std::string> damage_;
    std::vector<std::uint64_t> moduleMicros_;  // latest chunk time per module so far
    std::vector<std::uint64_t> moduleBytes_;   // data bytes per module so far
    bool havePrevious_ = false;
    std::uint32_t previousCrc_ = 0, previousCompressed_ = 0, previousSize_ = 0;
    std::uint64_t nextNumber_ = 0;  // the number the next block should have (version 2)
};

}  // namespace orv
