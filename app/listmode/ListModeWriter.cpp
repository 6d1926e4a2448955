#include "listmode/ListModeWriter.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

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
    // Both buffers get their whole size now, and every page of them is touched here: recording
    // allocates nothing and takes no page fault while the run goes on.
    pending_ = std::make_unique_for_overwrite<char[]>(capacity_);
    work_ = std::make_unique_for_overwrite<char[]>(capacity_);
    std::memset(pending_.get(), 0, capacity_);
    std::memset(work_.get(), 0, capacity_);
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

ListModeWriter::~ListModeWriter() {
    if (started_ && !finished_) Finish(lastMicros_);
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

void ListModeWriter::AppendChunk(ChunkKind kind, std::uint8_t module, std::uint64_t micros, const std::uint8_t* bytes,
                                 std::uint32_t size) {
    char* at = pending_.get() + pendingSize_;
    PutChunkHeader(at, kind, module, micros, size);
    pendingSize_ += kChunkHeaderSize;
    if (bytes == nullptr) return;
    CopyIntoQueue(at + kChunkHeaderSize, bytes, size);
    pendingSize_ += size;
}

bool ListModeWriter::Record(std::uint8_t module, std::uint64_t micros, const std::uint8_t* bytes, std::uint32_t size) {
    if (!started_ || size == 0 || module >= modules_) return started_ && size == 0;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        lastMicros_ = std::max(lastMicros_, micros);
        const std::size_t need = GapChunks(lost_[module]) * kChunkHeaderSize + kChunkHeaderSize + size;
        if (stats_.Failed || stop_ || pendingSize_ + need > capacity_) {
            if (lost_[module] == 0) lostSince_[module] = micros;
            lost_[module] += size;
            stats_.BytesLost += size;
            return false;
        }
        for (std::uint64_t left = lost_[module]; left > 0;) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 0xFFFFFFFFu));
            AppendChunk(ChunkKind::Gap, module, lostSince_[module], nullptr, n);
            ++stats_.Chunks;
            left -= n;
        }
        lost_[module] = 0;
        AppendChunk(ChunkKind::Data, module, micros, bytes, size);
        ++stats_.Chunks;
        stats_.BytesQueued += size;
        moduleBytes_[module] += size;
        // A filled block goes to the writer at once when it is free; otherwise the writer takes it
        // as soon as it has written its own.
        if (pendingSize_ >= kListBlockTarget && !workBusy_) {
            TakePending();
            wake = true;
        }
    }
    if (wake) {
        {
            std::lock_guard lock(wakeMutex_);
            handed_ = true;
        }
        wake_.notify_one();
    }
    return true;
}

void ListModeWriter::TakePending() {
    work_.swap(pending_);
    workSize_ = pendingSize_;
    pendingSize_ = 0;
    workBusy_ = workSize_ > 0;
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
        bool ok = EncodeListBlock(chunks.substr(begin, end - begin), level_, out_, error);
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
    bool more = false;  // a full buffer waited while the last one was written
    for (;;) {
        bool stopping = false;
        if (!more) {
            std::unique_lock lock(wakeMutex_);
            wake_.wait_for(lock, kBlockInterval, [this] { return handed_ || stopWanted_; });
            handed_ = false;
            stopping = stopWanted_;
        }
        {
            std::lock_guard lock(mutex_);
            // At the end of the block interval and at the stop, what is pending goes out as it is.
            if (!workBusy_) TakePending();
            stopping = stopping || stop_;
            if (stats_.Failed) {
                // Bytes that were queued but can no longer be written count as lost.
                stats_.BytesLost += DataBytes(std::string_view(work_.get(), workSize_));
                workSize_ = 0;
            }
        }
        if (workSize_ > 0) WriteBlocks(std::string_view(work_.get(), workSize_));
        {
            std::lock_guard lock(mutex_);
            workSize_ = 0;
            workBusy_ = false;
            stats_.WriterCpuSeconds = ThreadCpuSeconds();
            more = pendingSize_ >= kListBlockTarget || (stop_ && pendingSize_ > 0);
            if (more) TakePending();
            if (stopping && !more) return;
        }
    }
}

bool ListModeWriter::Finish(std::uint64_t durationMicros) {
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
