#pragma once
// Disks for the list-mode writer that stall or fill up when a test says so.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "listmode/ListModeWriter.h"

namespace orv::test {

// A sink that holds every write until it is released, like a disk that has stalled.
class StallingSink final : public IListSink {
public:
    std::string bytes;
    std::size_t failAfter = SIZE_MAX;  // writes beyond this many bytes fail, like a full disk
    bool Write(const void* d, std::size_t n) override {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return !stalled; });
        if (bytes.size() + n > failAfter) return false;
        bytes.append(static_cast<const char*>(d), n);
        return true;
    }
    bool Finish() override { return true; }
    std::string Error() const override { return "No space left on device"; }
    // The bytes written so far, while the writer may still be writing.
    std::string Snapshot() {
        std::lock_guard lock(m);
        return bytes;
    }
    void FailAfter(std::size_t n) {
        std::lock_guard lock(m);
        failAfter = n;
    }
    void Stall(bool s) {
        {
            std::lock_guard lock(m);
            stalled = s;
        }
        cv.notify_all();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool stalled = false;
};

// Hands everything to a sink the test keeps, so that the test can read it after the writer is gone.
class ForwardingSink final : public IListSink {
public:
    explicit ForwardingSink(StallingSink& to) : to_(to) {}
    bool Write(const void* d, std::size_t n) override { return to_.Write(d, n); }
    bool Finish() override { return to_.Finish(); }
    std::string Error() const override { return to_.Error(); }

private:
    StallingSink& to_;
};

}  // namespace orv::test
