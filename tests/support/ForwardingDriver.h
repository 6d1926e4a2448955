#pragma once
// A driver that hands every call to another one (the bench, a scripted driver). A test derives from
// it to change one operation (an open that fails) or sets `to` late (a program built before the
// driver that runs on its clock).
#include "core/FT_D2XXM.h"

namespace orv::test {

class ForwardingDriver : public ID2xx {
public:
    explicit ForwardingDriver(ID2xx* inner = nullptr) : to(inner) {}
    ID2xx* to = nullptr;

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* n) override { return to->FT_CreateDeviceInfoList(n); }
    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t i, std::uint32_t* f, std::uint32_t* t, std::uint32_t* id,
                                     std::uint32_t* l, char* s, char* d, FT_HANDLE* h) override {
        return to->FT_GetDeviceInfoDetail(i, f, t, id, l, s, d, h);
    }
    FT_STATUS FT_OpenEx(const char* s, std::uint32_t f, FT_HANDLE* h) override { return to->FT_OpenEx(s, f, h); }
    FT_STATUS FT_Close(FT_HANDLE h) override { return to->FT_Close(h); }
    FT_STATUS FT_SetTimeouts(FT_HANDLE h, std::uint32_t r, std::uint32_t w) override {
        return to->FT_SetTimeouts(h, r, w);
    }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, std::uint8_t l) override { return to->FT_SetLatencyTimer(h, l); }
    FT_STATUS FT_Purge(FT_HANDLE h, std::uint32_t m) override { return to->FT_Purge(h, m); }
    FT_STATUS FT_Write(FT_HANDLE h, const void* b, std::uint32_t n, std::uint32_t* w) override {
        return to->FT_Write(h, b, n, w);
    }
    FT_STATUS FT_Read(FT_HANDLE h, void* b, std::uint32_t n, std::uint32_t* r) override {
        return to->FT_Read(h, b, n, r);
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* q) override { return to->FT_GetQueueStatus(h, q); }
};

}  // namespace orv::test
