#pragma once
// What the acquisition and the advisory dispatcher call of list-mode recording. The recorder
// (app/listmode) stands above both, since it names its file after the next data log; they reach
// it only through this interface.
#include <cstdint>
#include <string>

namespace orv {

class IListModeHooks {
public:
    virtual ~IListModeHooks() = default;
    // A run starts: opens the file of this run when recording is on.
    virtual void ListModeMsbrBegin() = 0;
    // The bytes one driver read of module m returned, before decoding.
    virtual void ListModeMsbrRecord(int module, const std::uint8_t* bytes, std::uint32_t size) = 0;
    // The run's last bytes have been read: closes the file with its trailer.
    virtual void ListModeMsbrEnd() = 0;
    // A "LISTMODE=n" execute string from the link: 1 when applied, -1 when refused, 0 when the
    // string is not one.
    virtual int ListModeMfntLinkExecute(const std::string& command) = 0;

protected:
    IListModeHooks() = default;
    IListModeHooks(const IListModeHooks&) = default;
    IListModeHooks& operator=(const IListModeHooks&) = default;
};

}  // namespace orv
