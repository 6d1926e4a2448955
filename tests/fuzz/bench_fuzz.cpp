// The bench file parser (orv::sim::ParseBench). Whatever the text, parsing ends with a bench or
// with a message that names a line; a bench that parses is then run briefly through its driver
// (list, identify, start, a few milliseconds of data, stop), which must hold up as well.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "OrvSim/Bench.h"

namespace {

// Replay files the bench text may name: r.bin (a few event words) beside an empty e.bin; the
// folder goes when the run ends.
struct ReplayFolder {
    std::filesystem::path dir;
    ReplayFolder() {
        dir = std::filesystem::temp_directory_path() / ("orv-bench-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "r.bin", std::ios::binary) << std::string("\x10\x03\x20\x21\x34\x45\xff\x00", 8);
        std::ofstream(dir / "e.bin", std::ios::binary);
    }
    ~ReplayFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::filesystem::path& BaseDir() {
    static const ReplayFolder folder;
    return folder.dir;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench parser invariant broken: %s\n", what.c_str());
    std::abort();
}

void Drive(orv::sim::Bench bench) {
    orv::sim::ManualClock clock;
    auto driver = orv::sim::MakeDriver(std::move(bench), clock.AsClock());
    std::uint32_t count = 0;
    if (driver->FT_CreateDeviceInfoList(&count) != orv::FT_OK) return;
    for (std::uint32_t i = 0; i < count && i < 16; ++i) {
        std::uint32_t flags = 0, type = 0, id = 0, loc = 0;
        char serial[orv::kSerialBufferSize] = {};
        char description[orv::kDescriptionBufferSize] = {};
        orv::FT_HANDLE listed = 0;
        if (driver->FT_GetDeviceInfoDetail(i, &flags, &type, &id, &loc, serial, description, &listed) != orv::FT_OK)
            continue;
        if (std::string_view(serial, sizeof serial).find('\0') == std::string_view::npos) Fail("serial not terminated");
        if (listed != 0) driver->FT_Close(listed);
        orv::FT_HANDLE h = 0;
        if (driver->FT_OpenEx(serial, orv::FT_OPEN_BY_SERIAL_NUMBER, &h) != orv::FT_OK) continue;
        driver->FT_SetTimeouts(h, 0, 0);
        std::uint8_t buffer[4096];
        std::uint32_t done = 0;
        for (std::uint8_t command : {std::uint8_t{8}, std::uint8_t{4}, std::uint8_t{12}, std::uint8_t{0xF5}}) {
            driver->FT_Write(h, &command, 1, &done);
            clock.Advance(std::chrono::milliseconds(3));
            std::uint32_t waiting = 0;
            if (driver->FT_GetQueueStatus(h, &waiting) != orv::FT_OK) break;
            std::uint32_t got = 0;
            if (driver->FT_Read(h, buffer, sizeof buffer, &got) != orv::FT_OK) break;
            if (got > sizeof buffer) Fail("a read returned more than was asked for");
        }
        const std::uint8_t stop = 0;
        driver->FT_Write(h, &stop, 1, &done);
        driver->FT_Purge(h, 1);
        driver->FT_Close(h);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto bench = orv::sim::ParseBench(text, BaseDir(), &error);
    if (!bench) {
        if (error.empty()) Fail("a refused bench without a message");
        return 0;
    }
    if (!error.empty()) Fail("a bench that loaded with a message: " + error);
    Drive(std::move(*bench));
    return 0;
}
