// The driver's C entry points, acting on the one bench of this library. They carry the same names and
// C signatures as the vendor library's, so that the real binding can load this library instead.
#include <cstdint>
#include <mutex>

#include "OrvSim/Bench.h"

namespace {

struct SharedBench {
    std::mutex mutex;
    std::unique_ptr<orv::sim::BenchDriver> driver = orv::sim::MakeDriver(orv::sim::DemoBench());
    std::string lastError;
};

// The only mutable global of the bench: the C interface has no object to hang it on.
SharedBench g_bench;

using CHandle = void*;

orv::FT_HANDLE H(CHandle h) { return reinterpret_cast<orv::FT_HANDLE>(h); }

int Replace(std::optional<orv::sim::Bench> bench, const std::string& error) {
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    if (!bench) {
        g_bench.lastError = error;
        return 1;
    }
    g_bench.driver = orv::sim::MakeDriver(std::move(*bench));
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
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    return g_bench.driver->FT_CreateDeviceInfoList(numDevices);
}

ORVSIM_C std::uint32_t FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type,
                                              std::uint32_t* id, std::uint32_t* locId, void* serialNumber,
                                              void* description, CHandle* handle) {
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    orv::FT_HANDLE h = 0;
    const std::uint32_t st = g_bench.driver->FT_GetDeviceInfoDetail(
        index, flags, type, id, locId, static_cast<char*>(serialNumber), static_cast<char*>(description), &h);
    if (handle) *handle = reinterpret_cast<CHandle>(h);
    return st;
}

ORVSIM_C std::uint32_t FT_OpenEx(void* arg, std::uint32_t flags, CHandle* handle) {
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    if (!handle) return orv::FT_INVALID_PARAMETER;
    orv::FT_HANDLE h = 0;
    const std::uint32_t st = g_bench.driver->FT_OpenEx(static_cast<const char*>(arg), flags, &h);
    *handle = reinterpret_cast<CHandle>(h);
    return st;
}

ORVSIM_C std::uint32_t FT_Close(CHandle handle) {
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    return g_bench.driver->FT_Close(H(handle));
}

ORVSIM_C std::uint32_t FT_SetTimeouts(CHandle handle, std::uint32_t readTimeout, std::uint32_t writeTimeout) {
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    return g_bench.driver->FT_SetTimeouts(H(handle), readTimeout, writeTimeout);
}

ORVSIM_C std::uint32_t FT_SetLatencyTimer(CHandle handle, unsigned char latency) {
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    return g_bench.driver->FT_SetLatencyTimer(H(handle), latency);
}

ORVSIM_C std::uint32_t FT_Purge(CHandle handle, std::uint32_t mask) {
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    return g_bench.driver->FT_Purge(H(handle), mask);
}

ORVSIM_C std::uint32_t FT_Write(CHandle handle, void* buffer, std::uint32_t length, std::uint32_t* written) {
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    return g_bench.driver->FT_Write(H(handle), buffer, length, written);
}

ORVSIM_C std::uint32_t FT_Read(CHandle handle, void* buffer, std::uint32_t length, std::uint32_t* returned) {
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    return g_bench.driver->FT_Read(H(handle), buffer, length, returned);
}

ORVSIM_C std::uint32_t FT_GetQueueStatus(CHandle handle, std::uint32_t* bytesWaiting) {
    std::lock_guard<std::mutex> lock(g_bench.mutex);
    return g_bench.driver->FT_GetQueueStatus(H(handle), bytesWaiting);
}
