#include "listmode/ListModeWriter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace orv {

namespace {
// A block is closed at least this often while bytes arrive, so that a crash loses little. At low
// rates a block holds little data, and zstd compresses small blocks badly: on the demonstration
// bench, blocks of 2 s make the file 58 % of the raw bytes where blocks of 0.5 s made it 91 %
// (listmode_bench, BM_DemoBenchCompressedSize). At high rates the 1 MiB closes blocks first.
constexpr auto kBlockInterval = std::chrono::milliseconds(2000);

std::uint32_t Get32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{u[0]} | std::uint32_t{u[1]} << 8 | std::uint32_t{u[2]} << 16 | std::uint32_t{u[3]} << 24;
}
// The module bytes held by encoded chunks.
std::uint64_t DataBytes(std::string_view chunks) {
    std::uint64_t n = 0;
    for (std::size_t at = 0; at + kChunkHeaderSize <= chunks.size();) {
        const bool data = static_cast<std::uint8_t>(chunks[at]) == static_cast<std::uint8_t>(ChunkKind::Data);
        const std::uint32_t size = Get32(chunks.data() + at + 4);
        if (data) n += size;
        at += kChunkHeaderSize + (data ? size : 0);
    }
    return n;
}

// A chunk header as EncodeChunkHeader writes it (kind, module, two zero bytes, the size and the time
// stamp, little-endian), straight into the queue's buffer.
void PutChunkHeader(char* at, ChunkKind kind, std::uint8_t module, std::uint64_t micros, std::uint32_t size) {
    at[0] = static_cast<char>(kind);
    at[1] = static_cast<char>(module);
    at[2] = 0;
    at[3] = 0;
    for (int i = 0; i < 4; ++i) at[4 + i] = static_cast<char>(size >> (8 * i));
    for (int i = 0; i < 8; ++i) at[8 + i] = static_cast<char>(micros >> (8 * i));
}

// Copies a read into the queue. Large reads bypass the cache (streaming stores): the queue's lines
// were last read by the writer thread's core, so ordinary stores would first have to fetch each line
// back to this core, only to overwrite it; the acquisition thread needs none of it again, and the
// writer reads it from memory. The caller's unlock orders the stores for the writer thread.
void CopyIntoQueue(char* to, const std::uint8_t* from, std::size_t size) {
#if defined(__SSE2__)
    constexpr std::size_t kStreamFrom = 4096;
    if (size >= kStreamFrom) {
        const std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16;
        std::memcpy(to, from, head);
        to += head;
        from += head;
        size -= head;
        const std::size_t body = size - size % 64;
        for (std::size_t i = 0; i < body; i += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(from + i + 1024), _MM_HINT_NTA);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
        }
        // Streaming stores are weakly ordered: the fence makes them visible before the lock is released.
        _mm_sfence();
        std::memcpy(to + body, from + body, size - body);
        return;
    }
#endif
    std::memcpy(to, from, size);
}

// The CPU time of the calling thread.
double ThreadCpuSeconds() {
    timespec t{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The gap chunks that mark `lost` bytes: one per 4 GiB.
std::size_t GapChunks(std::uint64_t lost) {
    return lost == 0 ? 0 : static_cast<std::size_t>((lost - 1) / 0xFFFFFFFFu + 1);
}

}  // namespace

FileListSink::FileListSink(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) error_ = std::strerror(errno);
}

FileListSink::~FileListSink() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileListSink::Write(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = std::strerror(errno);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FileListSink::Finish() {
    if (fd_ < 0) return false;
    bool ok = ::fsync(fd_) == 0;
    if (!ok) error_ = std::strerror(errno);
    if (::close(fd_) != 0 && ok) {
        ok = false;
        error_ = std::strerror(errno);
    }
    fd_ = -1;
    return ok;
}

ListModeWriter::ListModeWriter(std::unique_ptr<IListSink> sink, const ListHeader& header, std::size_t queueBytes,
                               int level)
    : sink_(std::move(sink)), level_(level), capacity_(queueBytes), modules_(header.Modules.size()) {
    lost_.assign(modules_, 0);
    lostSince_.assign(modules_, 0);
    moduleBytes_.assign(modules_, 0);
    std::string head;
    EncodeListHeader(header, head);
    if (!sink_->Write(head.data(), head.size())) {
        failure_ = sink_->Error();
        stats_.Failed = true;
        return;
    }
    stats_.BytesWritten = head.size();
    // Enough buffers for a full queue of whole blocks, the one being filled, the one being written
    // and one closed early by the block interval.
    const std::size_t buffers = (capacity_ + kListBlockTarget - 1) / kListBlockTarget + 3;
    poolBytes_ = buffers * kBufferSize;
    // Huge pages where the system grants them: the copies then walk one page table entry per 2 MiB
    // instead of one per 4 KiB, which matters most from cold caches.
    constexpr std::size_t kHuge = 2u << 20;
    void* map = ::mmap(nullptr, poolBytes_ + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) {
        map_ = map;
        mapBytes_ = poolBytes_ + kHuge;
        auto* base = static_cast<char*>(map);
        const std::size_t skip = (kHuge - reinterpret_cast<std::uintptr_t>(base) % kHuge) % kHuge;
        pool_ = base + skip;
#if defined(MADV_HUGEPAGE)
        ::madvise(pool_, poolBytes_, MADV_HUGEPAGE);
#endif
    } else {
        pool_ = new char[poolBytes_];
    }
    std::memset(pool_, 0, poolBytes_);
    free_.reserve(buffers);
    for (std::size_t i = buffers; i-- > 0;) free_.push_back(pool_ + i * kBufferSize);
    // Besides the pool's buffers, a few of their own for long reads.
    ready_.resize(buffers + 8);
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

ListModeWriter::~ListModeWriter() {
    if (started_ && !finished_) Finish(lastMicros_);
    if (pool_ == nullptr) return;
    if (map_ != nullptr) ::munmap(map_, mapBytes_);
    else delete[] pool_;
}

void ListModeWriter::AppendGap(std::size_t module, std::string& to) {
    if (lost_[module] == 0) return;
    std::uint64_t left = lost_[module];
    while (left > 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 0xFFFFFFFFu));
        EncodeChunkHeader(ChunkKind::Gap, static_cast<std::uint8_t>(module), lostSince_[module], n, to);
        ++stats_.Chunks;
        left -= n;
    }
    lost_[module] = 0;
}

bool ListModeWriter::Room(std::size_t need) {
    if (fill_.data != nullptr && fill_.size + need <= fill_.capacity) return true;
    if (readyCount_ + 1 >= ready_.size()) return false;
    CloseFill();
    if (need > kBufferSize) {
        // A read longer than the pool's buffers (the acquisition's never are) gets one of its own.
        fill_ = Buffer{new (std::nothrow) char[need], 0, need, true};
        return fill_.data != nullptr;
    }
    if (free_.empty()) return false;
    fill_ = Buffer{free_.back(), 0, kBufferSize, false};
    free_.pop_back();
    return true;
}

void ListModeWriter::CloseFill() {
    if (fill_.data == nullptr) return;
    if (fill_.size == 0) {
        Release(fill_);
    } else {
        ready_[(readyHead_ + readyCount_) % ready_.size()] = fill_;
        ++readyCount_;
    }
    fill_ = Buffer{};
}

void ListModeWriter::Release(Buffer& b) {
    if (b.own) delete[] b.data;
    else if (b.data != nullptr) free_.push_back(b.data);
    b = Buffer{};
}

bool ListModeWriter::Record(std::uint8_t module, std::uint64_t micros, const std::uint8_t* bytes, std::uint32_t size) {
    if (!started_ || size == 0 || module >= modules_) return started_ && size == 0;
    std::lock_guard lock(mutex_);
    lastMicros_ = std::max(lastMicros_, micros);
    const std::size_t need = GapChunks(lost_[module]) * kChunkHeaderSize + kChunkHeaderSize + size;
    if (stats_.Failed || stop_ || queued_ + need > capacity_ || !Room(need)) {
        if (lost_[module] == 0) lostSince_[module] = micros;
        lost_[module] += size;
        stats_.BytesLost += size;
        return false;
    }
    char* at = fill_.data + fill_.size;
    for (std::uint64_t left = lost_[module]; left > 0;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 0xFFFFFFFFu));
        PutChunkHeader(at, ChunkKind::Gap, module, lostSince_[module], n);
        at += kChunkHeaderSize;
        ++stats_.Chunks;
        left -= n;
    }
    lost_[module] = 0;
    PutChunkHeader(at, ChunkKind::Data, module, micros, size);
    CopyIntoQueue(at + kChunkHeaderSize, bytes, size);
    fill_.size += need;
    queued_ += need;
    ++stats_.Chunks;
    stats_.BytesQueued += size;
    moduleBytes_[module] += size;
    // A filled block is ready for the writer thread, which takes it at its next look.
    if (fill_.size >= kListBlockTarget) CloseFill();
    return true;
}

void ListModeWriter::WriteBlocks(std::string_view chunks) {
    // Blocks end at chunk boundaries, each about kListBlockTarget of chunk data.
    std::size_t begin = 0;
    while (begin < chunks.size()) {
        std::size_t end = begin;
        while (end < chunks.size() && end - begin < kListBlockTarget) {
            const std::uint8_t kind = static_cast<std::uint8_t>(chunks[end]);
            const std::uint32_t size = Get32(chunks.data() + end + 4);
            end += kChunkHeaderSize + (kind == static_cast<std::uint8_t>(ChunkKind::Data) ? size : 0);
        }
        out_.clear();
        std::string error;
        bool ok = EncodeListBlock(chunks.substr(begin, end - begin), nextBlock_++, level_, out_, error);
        if (ok && !sink_->Write(out_.data(), out_.size())) {
            ok = false;
            error = sink_->Error();
        }
        std::lock_guard lock(mutex_);
        if (!ok) {
            // What could not be written is lost; the file stays readable up to its last whole block.
            stats_.Failed = true;
            stats_.BytesLost += DataBytes(chunks.substr(begin));
            if (failure_.empty()) failure_ = error;
            return;
        }
        stats_.BytesWritten += out_.size();
        stats_.CompressedInput += end - begin;
        begin = end;
    }
}

void ListModeWriter::Run() {
    // How often the writer looks for filled buffers: the queue holds seconds, so a look every few
    // milliseconds costs the disk nothing and spares the acquisition thread any waking.
    constexpr auto kLook = std::chrono::milliseconds(10);
    auto lastBlock = std::chrono::steady_clock::now();
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock lock(wakeMutex_);
            wake_.wait_for(lock, kLook, [this] { return stopWanted_; });
            stopping = stopWanted_;
        }
        // Every filled buffer, in order; at the end of the block interval and at the stop also the
        // one being filled, as it is.
        for (;;) {
            Buffer b;
            {
                std::lock_guard lock(mutex_);
                if (readyCount_ == 0 &&
                    (stopping || stop_ || std::chrono::steady_clock::now() - lastBlock >= kBlockInterval))
                    CloseFill();
                if (readyCount_ == 0) {
                    stats_.WriterCpuSeconds = ThreadCpuSeconds();
                    break;
                }
                b = ready_[readyHead_];
                ready_[readyHead_] = Buffer{};
                readyHead_ = (readyHead_ + 1) % ready_.size();
                --readyCount_;
                queued_ -= b.size;
                if (stats_.Failed) {
                    // Bytes that were queued but can no longer be written count as lost.
                    stats_.BytesLost += DataBytes(std::string_view(b.data, b.size));
                    Release(b);
                    continue;
                }
            }
            WriteBlocks(std::string_view(b.data, b.size));
            lastBlock = std::chrono::steady_clock::now();
            std::lock_guard lock(mutex_);
            Release(b);
        }
        if (stopping) return;
    }
}

bool ListModeWriter::Finish(std::uint64_t durationMicros, std::optional<std::uint64_t> acquisitionMicros) {
    if (!started_) return false;
    if (finished_) return !stats_.Failed;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    {
        std::lock_guard lock(wakeMutex_);
        stopWanted_ = true;
    }
    wake_.notify_one();
    thread_.join();
    finished_ = true;
    std::lock_guard lock(mutex_);
    if (!stats_.Failed) {
        std::string gaps;
        for (std::size_t m = 0; m < modules_; ++m) AppendGap(m, gaps);
        if (!gaps.empty()) {
            mutex_.unlock();
            WriteBlocks(gaps);
            mutex_.lock();
        }
    }
    if (!stats_.Failed) {
        ListTrailer t;
        t.DurationMicros = std::max(durationMicros, lastMicros_);
        t.Chunks = stats_.Chunks;
        t.BytesRecorded = stats_.BytesQueued;
        t.BytesLost = stats_.BytesLost;
        t.ModuleBytes = moduleBytes_;
        t.HasAcquisition = acquisitionMicros.has_value();
        t.AcquisitionMicros = acquisitionMicros.value_or(0);
        std::string out;
        EncodeListTrailer(t, out);
        if (!sink_->Write(out.data(), out.size())) {
            stats_.Failed = true;
            failure_ = sink_->Error();
        } else {
            stats_.BytesWritten += out.size();
        }
    }
    if (!sink_->Finish() && !stats_.Failed) {
        stats_.Failed = true;
        failure_ = sink_->Error();
    }
    return !stats_.Failed;
}

ListWriterStats ListModeWriter::Stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

std::string ListModeWriter::FailureText() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace orv
