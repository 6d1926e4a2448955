/*
 * Plays a recorded list-mode file back through the D2XX driver calls, so that the code reading the
 * modules gets the recorded bytes as if from hardware. Load prepares the file, FT_OpenEx ties a
 * handle to a recorded module, and the first run byte given to FT_Write starts the clock. From
 * then on Pump moves due chunks into the queue of each port, driven by the reads, the queue
 * queries, the stop bytes and Finished. Without a recording, opens go to the inner driver, as do
 * calls on handles below the replay range. One recursive mutex guards the state, because locked
 * methods call each other.
 */
#include "listmode/ListReplayDriver.h"

#include <algorithm>
#include <cstring>

namespace orv {

namespace {
// Replay handles lie above every user-space address, so they never meet a handle of the real
// driver (pointers) or of the simulated bench (small numbers).
constexpr FT_HANDLE kReplayHandleBase = 0xF0E1'0000'0000'0000ull;
// Bit 0 of a module command byte: run.
constexpr std::uint8_t kRunBit = 1;
// A queue whose read part is larger than this is compacted.
constexpr std::size_t kCompactBytes = 1u << 16;
}  // namespace

ListReplayDriver::ListReplayDriver(ID2xx& inner, IClock& clock) : inner_(inner), clock_(clock) {}

// Whatever was loaded before is dropped first, so a file with a bad header leaves nothing loaded,
// and opens then go to the inner driver.
bool ListReplayDriver::Load(std::unique_ptr<IListSource> source, std::uint64_t fileBytes, bool asFastAsPossible,
                            std::string& error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Unload();
    auto reader = std::make_unique<ListModeReader>(*source);
    if (!reader->ReadHeader()) {
        error = reader->Problem();
        return false;
    }
    // The reader was built on the object behind this pointer; moving the pointer leaves that
    // object where it is.
    source_ = std::move(source);
    reader_ = std::move(reader);
    fileBytes_ = fileBytes;
    fast_ = asFastAsPossible;
    return true;
}

void ListReplayDriver::Unload() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The reader goes before the source it was built on. The handle counter is not reset here, so
    // a handle from an earlier recording finds no port in the next one.
    reader_.reset();
    source_.reset();
    ports_.clear();
    chunks_.clear();
    next_ = 0;
    readerDone_ = false;
    started_ = false;
    stats_ = {};
}

ListReplayStats ListReplayDriver::Stats() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ListReplayStats s = stats_;
    if (reader_ && fileBytes_ > 0)
        s.FileFraction = std::min(1.0, static_cast<double>(reader_->GoodOffset()) / static_cast<double>(fileBytes_));
    // With the last chunk handed out the fraction is exactly 1, whatever offset the reader stopped
    // at.
    if (readerDone_ && next_ >= chunks_.size()) s.FileFraction = 1.0;
    return s;
}

// Zero until the first start byte. Stop bytes do not halt it, so the recording's time runs on
// between a stop and a later start.
double ListReplayDriver::Elapsed() const { return started_ ? clock_.MonotonicSeconds() - origin_ : 0.0; }

ListReplayDriver::Port* ListReplayDriver::Find(FT_HANDLE handle) {
    if (!reader_) return nullptr;
    const auto it = ports_.find(handle);
    return it == ports_.end() ? nullptr : &it->second;
}

// Takes chunks strictly in file order: one that has to wait also holds back those behind it,
// including other modules' chunks.
void ListReplayDriver::Pump() {
    if (!reader_ || !started_) return;
    const double elapsedMicros = Elapsed() * 1e6;
    // The port of each recorded module that is open and running.
    std::map<int, Port*> running;
    for (auto& [handle, port] : ports_)
        if (port.module >= 0 && port.running) running[port.module] = &port;
    while (true) {
        if (next_ >= chunks_.size()) {
            if (readerDone_) return;
            next_ = 0;
            if (!reader_->NextBlock(chunks_)) {
                chunks_.clear();
                readerDone_ = true;
                return;
            }
            // Looks again instead of falling through, since a block may have given no chunks.
            continue;
        }
        const ListChunk& c = chunks_[next_];
        // A chunk stamped 1500000 is held until 1.5 s after the first start byte.
        if (!fast_ && static_cast<double>(c.Micros) > elapsedMicros) return;
        if (c.Kind == ChunkKind::Gap) {
            stats_.BytesInGaps += c.Size;
        } else {
            const auto it = running.find(c.Module);
            // Chunks of a module that is closed or stopped are passed over and counted, so they
            // never hold up the others.
            if (it == running.end()) {
                stats_.BytesNotOpened += c.Size;
            } else {
                // The test for an empty queue lets through a chunk that is larger than the limit
                // by itself; otherwise the replay would stand still for good.
                Port& p = *it->second;
                // As fast as possible, a module waits until the acquisition has taken what it has.
                if (fast_ && p.Waiting() > 0 && p.Waiting() + c.Size > kFastQueueBytes) return;
                // Compacting only when more than half is read moves fewer bytes than it frees:
                // with 70000 of 100000 read, 30000 move.
                if (p.at > kCompactBytes && p.at * 2 > p.queue.size()) {
                    p.queue.erase(p.queue.begin(), p.queue.begin() + static_cast<std::ptrdiff_t>(p.at));
                    p.at = 0;
                }
                p.queue.insert(p.queue.end(), c.Bytes, c.Bytes + c.Size);
                stats_.BytesSent += c.Size;
            }
        }
        // The maximum keeps the time from stepping back should a chunk carry an earlier stamp.
        // Gaps and skipped chunks count too, as Finished may take this as the run's length.
        stats_.MicrosReplayed = std::max(stats_.MicrosReplayed, c.Micros);
        ++next_;
    }
}

bool ListReplayDriver::Finished() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!reader_ || !started_) return false;
    Pump();
    // What still waits in a queue is read by the stop's drain.
    if (!readerDone_ || next_ < chunks_.size()) return false;
    // No clock to wait for: the replay ends once the last chunk has left the file.
    if (fast_) return true;
    // At the recorded speed the replay lasts as long as the run did (the trailer says how long; a
    // file cut short, up to its last chunk).
    const std::uint64_t duration = reader_->TrailerRead() ? reader_->Trailer().DurationMicros : stats_.MicrosReplayed;
    return Elapsed() * 1e6 >= static_cast<double>(duration);
}

// Listing always shows the inner driver's devices, even while a recording is loaded.
FT_STATUS ListReplayDriver::FT_CreateDeviceInfoList(std::uint32_t* count) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return inner_.FT_CreateDeviceInfoList(count);
}

FT_STATUS ListReplayDriver::FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type,
                                                   std::uint32_t* id, std::uint32_t* locId, char* serialNumber,
                                                   char* description, FT_HANDLE* handle) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return inner_.FT_GetDeviceInfoDetail(index, flags, type, id, locId, serialNumber, description, handle);
}

// A serial number the recording lacks still opens, as module -1; Pump skips such a port, so it
// stays silent.
FT_STATUS ListReplayDriver::FT_OpenEx(const char* serialNumber, std::uint32_t flags, FT_HANDLE* handle) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!reader_) return inner_.FT_OpenEx(serialNumber, flags, handle);
    if (!serialNumber || !handle || flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_INVALID_PARAMETER;
    const std::vector<ListModule>& modules = reader_->Header().Modules;
    int module = -1;
    for (std::size_t k = 0; k < modules.size(); ++k) {
        if (modules[k].SerialNumber == serialNumber) {
            module = static_cast<int>(k);
            break;
        }
    }
    // A recorded module can be open once at a time, since Pump feeds one port per module. Silent
    // ports are exempt.
    for (const auto& [h, port] : ports_)
        if (module >= 0 && port.module == module) return FT_DEVICE_NOT_OPENED;
    *handle = kReplayHandleBase + ++nextHandle_;
    ports_[*handle].module = module;
    return FT_OK;
}

FT_STATUS ListReplayDriver::FT_Close(FT_HANDLE handle) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A replay handle without a port, closed or left from an earlier recording, is refused here
    // and never reaches the inner driver.
    if (!Find(handle)) return handle >= kReplayHandleBase ? FT_INVALID_HANDLE : inner_.FT_Close(handle);
    ports_.erase(handle);
    return FT_OK;
}

FT_STATUS ListReplayDriver::FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs,
                                           std::uint32_t writeTimeoutMs) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Nothing to set: replay reads return at once with what is there.
    if (Find(handle)) return FT_OK;
    if (handle >= kReplayHandleBase) return FT_INVALID_HANDLE;
    return inner_.FT_SetTimeouts(handle, readTimeoutMs, writeTimeoutMs);
}

FT_STATUS ListReplayDriver::FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t latencyMs) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (Find(handle)) return FT_OK;
    if (handle >= kReplayHandleBase) return FT_INVALID_HANDLE;
    return inner_.FT_SetLatencyTimer(handle, latencyMs);
}

FT_STATUS ListReplayDriver::FT_Purge(FT_HANDLE handle, std::uint32_t mask) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Port* p = Find(handle);
    if (!p) return handle >= kReplayHandleBase ? FT_INVALID_HANDLE : inner_.FT_Purge(handle, mask);
    // Only what waits unread before the start goes: after the start the recording is the run, and
    // the stop's purge comes after its drain has read everything.
    if ((mask & FT_PURGE_RX) && !p->running) {
        p->queue.clear();
        p->at = 0;
    }
    return FT_OK;
}

FT_STATUS ListReplayDriver::FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length,
                                     std::uint32_t* written) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Port* p = Find(handle);
    if (!p) return handle >= kReplayHandleBase ? FT_INVALID_HANDLE : inner_.FT_Write(handle, buffer, length, written);
    if (!buffer || !written) return FT_INVALID_PARAMETER;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Each byte is taken as a command in turn, and only its run bit matters: 3 starts a port just
    // as 1 does.
    for (std::uint32_t i = 0; i < length; ++i) {
        const bool run = (bytes[i] & kRunBit) != 0;
        if (run && !p->running && !started_) {
            // The recording's time runs from the first start byte, as the recorder's did.
            started_ = true;
            origin_ = clock_.MonotonicSeconds();
        }
        // Must come before the flag changes, because Pump passes over ports that are not running.
        if (!run && p->running) Pump();  // what was due before the stop byte still arrives
        p->running = run;
    }
    *written = length;
    return FT_OK;
}

FT_STATUS ListReplayDriver::FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* returned) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Port* p = Find(handle);
    if (!p) return handle >= kReplayHandleBase ? FT_INVALID_HANDLE : inner_.FT_Read(handle, buffer, length, returned);
    if (!returned || (!buffer && length > 0)) return FT_INVALID_PARAMETER;
    Pump();
    // Never waits for more: with 100 bytes queued, two reads of 64 return 64 and then 36.
    const std::size_t n = std::min<std::size_t>(length, p->Waiting());
    if (n > 0) std::memcpy(buffer, p->queue.data() + p->at, n);
    p->at += n;
    // A queue read to its end starts afresh, so a reader that keeps up seldom needs Pump's
    // compaction.
    if (p->at == p->queue.size()) {
        p->queue.clear();
        p->at = 0;
    }
    *returned = static_cast<std::uint32_t>(n);
    return FT_OK;
}

FT_STATUS ListReplayDriver::FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* bytesWaiting) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Port* p = Find(handle);
    if (!p) return handle >= kReplayHandleBase ? FT_INVALID_HANDLE : inner_.FT_GetQueueStatus(handle, bytesWaiting);
    if (!bytesWaiting) return FT_INVALID_PARAMETER;
    // Brings the queue up to date first, so a caller that polls the count before reading still
    // moves the replay forward.
    Pump();
    *bytesWaiting = static_cast<std::uint32_t>(std::min<std::size_t>(p->Waiting(), 0xFFFF'FFFFu));
    return FT_OK;
}

}  // namespace orv
