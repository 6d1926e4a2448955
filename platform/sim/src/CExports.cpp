// The driver's C entry points, acting on the one bench of this library. They carry the same names and
// C signatures as the vendor library's, so that the real binding can load this library instead. The
// bench runs in a thread of its own, like a real driver; a call holds the bench it started on, so a
// read that waits does not hold up calls on other devices, and a bench replaced meanwhile ends only
// when its last call has returned.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "OrvSim/Bench.h"

namespace {

std::shared_ptr<orv::sim::BenchDriver> Threaded(orv::sim::Bench bench) {
    return orv::sim::MakeDriver(std::move(bench), orv::sim::Clock::Steady(), orv::sim::Pacing::Thread);
}

struct SharedBench {
    std::mutex mutex;  // guards the two members below, not the driver's calls (it has its own lock)
    std::shared_ptr<orv::sim::BenchDriver> driver = Threaded(orv::sim::DemoBench());
    std::string lastError;
};

// The only mutable global of the bench: the C interface has no object to hang it on.
SharedBench g_bench;

std::shared_ptr<orv::sim::BenchDriver> Current() {
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    return g_bench.driver;
}

using CHandle = void*;

orv::FT_HANDLE H(CHandle h) { return reinterpret_cast<orv::FT_HANDLE>(h); }

int Replace(std::optional<orv::sim::Bench> bench, const std::string& error) {
    std::shared_ptr<orv::sim::BenchDriver> old;  // ends (its thread joined) after the lock is let go
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    if (!bench) {
        g_bench.lastError = error;
        return 1;
    }
    old = std::exchange(g_bench.driver, Threaded(std::move(*bench)));
    g_bench.lastError.clear();
    return 0;
}

}  // namespace

#define ORVSIM_C extern "C" __attribute__((visibility("default")))

ORVSIM_C int OrvSim_LoadBench(const char* path) {
    if (!path) return Replace(std::nullopt, "no bench file given");
    std::string error;
    std::optional<orv::sim::Bench> b = orv::sim::LoadBenchFile(path, &error);
    return Replace(std::move(b), error);
}

ORVSIM_C int OrvSim_LoadBenchText(const char* text) {
    if (!text) return Replace(std::nullopt, "no bench text given");
    std::string error;
    std::optional<orv::sim::Bench> b = orv::sim::ParseBench(text, {}, &error);
    return Replace(std::move(b), error);
}

ORVSIM_C const char* OrvSim_LastError(void) {
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    return g_bench.lastError.c_str();
}

ORVSIM_C std::uint32_t FT_CreateDeviceInfoList(std::uint32_t* numDevices) {
    return Current()->FT_CreateDeviceInfoList(numDevices);
}

ORVSIM_C std::uint32_t FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type,
                                              std::uint32_t* id, std::uint32_t* locId, void* serialNumber,
                                              void* description, CHandle* handle) {
    orv::FT_HANDLE h = 0;
    const std::uint32_t st = Current()->FT_GetDeviceInfoDetail(
        index, flags, type, id, locId, static_cast<char*>(serialNumber), static_cast<char*>(description), &h);
    if (handle) *handle = reinterpret_cast<CHandle>(h);
    return st;
}

ORVSIM_C std::uint32_t FT_OpenEx(void* arg, std::uint32_t flags, CHandle* handle) {
    if (!handle) return orv::FT_INVALID_PARAMETER;
    orv::FT_HANDLE h = 0;
    const std::uint32_t st = Current()->FT_OpenEx(static_cast<const char*>(arg), flags, &h);
    *handle = reinterpret_cast<CHandle>(h);
    return st;
}

ORVSIM_C std::uint32_t FT_Close(CHandle handle) { return Current()->FT_Close(H(handle)); }

ORVSIM_C std::uint32_t FT_SetTimeouts(CHandle handle, std::uint32_t readTimeout, std::uint32_t writeTimeout) {
    return Current()->FT_SetTimeouts(H(handle), readTimeout, writeTimeout);
}

ORVSIM_C std::uint32_t FT_SetLatencyTimer(CHandle handle, unsigned char latency) {
    return Current()->FT_SetLatencyTimer(H(handle), latency);
}

ORVSIM_C std::uint32_t FT_Purge(CHandle handle, std::uint32_t mask) { return Current()->FT_Purge(H(handle), mask); }

ORVSIM_C std::uint32_t FT_Write(CHandle handle, void* buffer, std::uint32_t length, std::uint32_t* written) {
    return Current()->FT_Write(H(handle), buffer, length, written);
}

ORVSIM_C std::uint32_t FT_Read(CHandle handle, void* buffer, std::uint32_t length, std::uint32_t* returned) {
    return Current()->FT_Read(H(handle), buffer, length, returned);
}

ORVSIM_C std::uint32_t FT_GetQueueStatus(CHandle handle, std::uint32_t* bytesWaiting) {
    return Current()->FT_GetQueueStatus(H(handle), bytesWaiting);
}
