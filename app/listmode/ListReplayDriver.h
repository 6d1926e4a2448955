#pragma once
// Replay of a list-mode file through the driver interface: while a recording is loaded, opening a
// module whose serial number the recording holds gives a handle that sends that module's recorded
// bytes, as the module did, from its start byte on; the acquisition reads, decodes and counts them
// unchanged. Every other call (the scan, modules opened outside a replay) goes to the real driver.
//
// At the recorded speed a chunk arrives when its time stamp has passed since the first start byte,
// and the replay lasts as long as the recorded run; as fast as possible, each module's queue is
// topped up to a bound on every look at it, so memory stays flat whatever the file's size.
// Gap chunks (bytes the recording lacks) send nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/FT_D2XXM.h"
#include "core/Platform.h"
#include "listmode/ListModeFormat.h"

namespace orv {

// What a replay has done so far.
struct ListReplayStats {
    std::uint64_t BytesSent = 0;       // recorded bytes handed to the acquisition
    std::uint64_t BytesNotOpened = 0;  // recorded bytes of modules the acquisition did not open
    std::uint64_t BytesInGaps = 0;     // bytes the recording marks as not recorded
    std::uint64_t MicrosReplayed = 0;  // time stamp of the last chunk sent
    double FileFraction = 0;           // share of the file read, 0..1
};

class ListReplayDriver final : public ID2xx {
public:
    // What one module may have waiting when replaying as fast as possible.
    static constexpr std::size_t kFastQueueBytes = 4u << 20;

    ListReplayDriver(ID2xx& inner, IClock& clock);

    // Loads a recording: false with `error` set when it is not a readable list-mode file.
    // `fileBytes` is the file's size, for the progress (0 when unknown).
    bool Load(std::unique_ptr<IListSource> source, std::uint64_t fileBytes, bool asFastAsPossible, std::string& error);
    // Ends the replay; handles still open answer as closed devices would.
    void Unload();
    bool Loaded() const { return reader_ != nullptr; }

    const ListHeader& Header() const { return reader_->Header(); }
    const ListModeReader& Reader() const { return *reader_; }
    ListReplayStats Stats() const;
    // True once the first start byte reached a replayed module.
    bool Started() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return started_;
    }
    // Everything the recording holds has been put in the queues (the stop's drain reads what is
    // left there), and at the recorded speed the recorded run's time has passed.
    bool Finished();

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override;
    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type, std::uint32_t* id,
                                     std::uint32_t* locId, char* serialNumber, char* description,
                                     FT_HANDLE* handle) override;
    FT_STATUS FT_OpenEx(const char* serialNumber, std::uint32_t flags, FT_HANDLE* handle) override;
    FT_STATUS FT_Close(FT_HANDLE handle) override;
    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) override;
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t latencyMs) override;
    FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override;
    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) override;
    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* returned) override;
    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* bytesWaiting) override;
    std::string BindingProblem() override { return inner_.BindingProblem(); }

private:
    // One opened replay handle: the recorded module it sends (-1: none, a module the recording
    // lacks, which stays silent).
    struct Port {
        int module = -1;
        bool running = false;
        std::vector<std::uint8_t> queue;
        std::size_t at = 0;  // first unread byte of `queue`
        std::size_t Waiting() const { return queue.size() - at; }
    };
    Port* Find(FT_HANDLE handle);
    // Moves the chunks that are due into the queues of their modules.
    void Pump();
    double Elapsed() const;

    // The engine's thread reads while the window's thread follows the progress.
    mutable std::recursive_mutex mutex_;
    ID2xx& inner_;
    IClock& clock_;
    std::unique_ptr<IListSource> source_;
    std::unique_ptr<ListModeReader> reader_;
    std::uint64_t fileBytes_ = 0;
    bool fast_ = false;
    std::map<FT_HANDLE, Port> ports_;
    FT_HANDLE nextHandle_ = 0;
    std::vector<ListChunk> chunks_;
    std::size_t next_ = 0;
    bool readerDone_ = false;
    bool started_ = false;
    double origin_ = 0;
    ListReplayStats stats_;
};

}  // namespace orv
