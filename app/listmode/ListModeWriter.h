#pragma once
// Writes one list-mode file from a thread of its own. The acquisition thread only copies each read
// into a bounded queue; compressing and writing happen on the writer thread, so a slow disk can
// never hold up acquisition. When the queue is full the bytes are not recorded, their number is
// kept, and the file receives a gap chunk saying how many bytes of which module are missing.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "listmode/ListModeFormat.h"

namespace orv {

// Where the writer puts the file's bytes.
class IListSink {
public:
    virtual ~IListSink() = default;
    // The whole buffer, or false with Error() saying why.
    virtual bool Write(const void* data, std::size_t size) = 0;
    // Flushes to the disk and closes; false with Error() on failure.
    virtual bool Finish() = 0;
    virtual std::string Error() const = 0;
};

// A new file: never one that exists already, never through a symbolic link.
class FileListSink final : public IListSink {
public:
    explicit FileListSink(const std::string& path);
    ~FileListSink() override;
    FileListSink(const FileListSink&) = delete;
    FileListSink& operator=(const FileListSink&) = delete;
    bool Ok() const { return fd_ >= 0; }
    bool Write(const void* data, std::size_t size) override;
    bool Finish() override;
    std::string Error() const override { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

struct ListWriterStats {
    std::uint64_t Chunks = 0;
    std::uint64_t BytesQueued = 0;
    std::uint64_t BytesLost = 0;        // not recorded: queue full or the file failed
    std::uint64_t BytesWritten = 0;     // file bytes handed to the sink
    std::uint64_t CompressedInput = 0;  // chunk bytes compressed so far
    bool Failed = false;
    double WriterCpuSeconds = 0;  // the writer thread's CPU time so far
};

class ListModeWriter {
public:
    // Writes the header at once (on the calling thread) and starts the writer thread. Check Ok().
    // queueBytes bounds the encoded chunks waiting for the writer thread.
    ListModeWriter(std::unique_ptr<IListSink> sink, const ListHeader& header, std::size_t queueBytes = 16u << 20,
                   int level = 1);
    ~ListModeWriter();
    ListModeWriter(const ListModeWriter&) = delete;
    ListModeWriter& operator=(const ListModeWriter&) = delete;

    bool Ok() const { return started_; }

    // Called by the acquisition for every driver read. False when the bytes could not be queued;
    // they are then counted as lost and marked by a gap chunk in the file.
    bool Record(std::uint8_t module, std::uint64_t micros, const std::uint8_t* bytes, std::uint32_t size);

    // Writes what is queued, the gap chunks still owed and the trailer, flushes and closes; joins the
    // writer thread. False when any write failed (FailureText() says which). Safe to call once.
    // `acquisitionMicros` is the run's acquisition time (Start to the stop bytes) when known.
    bool Finish(std::uint64_t durationMicros, std::optional<std::uint64_t> acquisitionMicros = std::nullopt);

    ListWriterStats Stats() const;
    std::string FailureText() const;

    // The size of each of the queue's buffers: a block's worth of chunks and room for the read
    // that takes it past kListBlockTarget. A longer read gets a buffer of its own.
    static constexpr std::size_t kBufferSize = kListBlockTarget + (128u << 10);

private:
    // One buffer of encoded chunks: from the pool, or (for a read longer than kBufferSize) its own.
    struct Buffer {
        char* data = nullptr;
        std::size_t size = 0;
        std::size_t capacity = 0;
        bool own = false;
    };

    void Run();
    void WriteBlocks(std::string_view chunks);
    void AppendGap(std::size_t module, std::string& to);
    // Under mutex_: a buffer with room for `need` more bytes in fill_; false when none is free.
    bool Room(std::size_t need);
    // Under mutex_: fill_, when it holds chunks, joins the buffers ready for the writer thread.
    void CloseFill();
    // Under mutex_: a written buffer goes back to the pool.
    void Release(Buffer& b);

    std::unique_ptr<IListSink> sink_;
    const int level_;
    const std::size_t capacity_;
    const std::size_t modules_;
    bool started_ = false;
    bool finished_ = false;

    // mutex_ guards the queue and the counts. The acquisition thread never wakes the writer: the
    // writer looks for filled buffers every few milliseconds by itself (the queue holds seconds),
    // and sleeps on wakeMutex_, a lock of its own, so that only the stop has to wake it.
    mutable std::mutex mutex_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stopWanted_ = false;  // under wakeMutex_
    bool stop_ = false;

    // The pool: buffers of kBufferSize in one mapping, every page touched at the start, so that
    // recording neither allocates, nor fills with zeros, nor takes a page fault while the run goes
    // on. The most recently written buffer is the next one filled.
    char* pool_ = nullptr;
    std::size_t poolBytes_ = 0;
    void* map_ = nullptr;  // the mapping pool_ lies in (null: pool_ is from new[])
    std::size_t mapBytes_ = 0;
    std::vector<char*> free_;
    Buffer fill_;                // being filled by the acquisition thread
    std::vector<Buffer> ready_;  // filled, in order, waiting for the writer: a ring of readyCount_ from readyHead_
    std::size_t readyHead_ = 0;
    std::size_t readyCount_ = 0;
    std::size_t queued_ = 0;  // encoded bytes in fill_ and ready_, at most capacity_

    std::vector<std::uint64_t> lost_;       // per module, not yet marked by a gap chunk
    std::vector<std::uint64_t> lostSince_;  // time of the first byte lost since the last gap chunk
    std::vector<std::uint64_t> moduleBytes_;
    ListWriterStats stats_;
    std::string failure_;
    std::uint64_t lastMicros_ = 0;
    std::uint64_t nextBlock_ = 0;  // the writer thread's: the number of the next block

    std::string out_;  // the writer thread's compressed block
    std::thread thread_;
};

}  // namespace orv
