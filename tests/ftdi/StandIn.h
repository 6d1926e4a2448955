#pragma once
// The tests' hold on the stand-in libftdi1: the same file the binding loads, opened again here
// (the loader hands out the one instance), and its control functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/FT_D2XXM.h"

namespace orv::ftditest {

class StandIn {
public:
    StandIn() {
        lib_ = dlopen(STANDIN_FTDI, RTLD_NOW | RTLD_LOCAL);
        if (!lib_) return;
        load_ = reinterpret_cast<int (*)(const char*)>(dlsym(lib_, "StandInFtdi_Load"));
        lastError_ = reinterpret_cast<const char* (*)()>(dlsym(lib_, "StandInFtdi_LastError"));
        log_ = reinterpret_cast<const char* (*)()>(dlsym(lib_, "StandInFtdi_Log"));
        setStream_ = reinterpret_cast<int (*)(const char*, const unsigned char*, std::size_t)>(
            dlsym(lib_, "StandInFtdi_SetStream"));
        send_ =
            reinterpret_cast<int (*)(const char*, const unsigned char*, std::size_t)>(dlsym(lib_, "StandInFtdi_Send"));
        pending_ = reinterpret_cast<long long (*)(const char*)>(dlsym(lib_, "StandInFtdi_Pending"));
    }
    ~StandIn() {
        if (lib_) dlclose(lib_);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool Usable() const { return load_ && lastError_ && log_ && setStream_ && send_ && pending_; }
    // Loads a script (see StandInFtdi.cpp); a failing script fails the test.
    void Load(const std::string& script) { ASSERT_EQ(load_(script.c_str()), 0) << lastError_(); }
    std::string Log() const { return log_(); }
    void SetStream(const std::string& serial, const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(setStream_(serial.c_str(), bytes.data(), bytes.size()), 0) << serial;
    }
    void Send(const std::string& serial, const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(send_(serial.c_str(), bytes.data(), bytes.size()), 0) << serial;
    }
    long long Pending(const std::string& serial) const { return pending_(serial.c_str()); }

private:
    void* lib_ = nullptr;
    int (*load_)(const char*) = nullptr;
    const char* (*lastError_)() = nullptr;
    const char* (*log_)() = nullptr;
    int (*setStream_)(const char*, const unsigned char*, std::size_t) = nullptr;
    int (*send_)(const char*, const unsigned char*, std::size_t) = nullptr;
    long long (*pending_)(const char*) = nullptr;
};

// Polls until `done` holds or two seconds have passed (the reader thread works in real time).
template <typename F>
bool Eventually(F&& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

}  // namespace orv::ftditest
