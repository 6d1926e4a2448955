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
    // A line of the configuration's [Orv] section: true when it is a list-mode setting (and was
    // taken), false when it is another one.
    virtual bool ListModeMfntReadSetting(const std::string& line) = 0;
    // Appends the list-mode settings' lines to the [Orv] section being written.
    virtual void ListModeMsbrWriteSettings(std::string& out) = 0;

protected:
    IListModeHooks() = default;
    IListModeHooks(const IListModeHooks&) = default;
    IListModeHooks& operator=(const IListModeHooks&) = default;
};

// Stands for the recorder until it is built: the program object builds the modules that call it
// first, and points the relay at the recorder once that exists. Until then there is nothing to
// record.
class ListModeHooksRelay final : public IListModeHooks {
public:
    IListModeHooks* target = nullptr;
    void ListModeMsbrBegin() override {
        if (target) target->ListModeMsbrBegin();
    }
    void ListModeMsbrRecord(int module, const std::uint8_t* bytes, std::uint32_t size) override {
        if (target) target->ListModeMsbrRecord(module, bytes, size);
    }
    void ListModeMsbrEnd() override {
        if (target) target->ListModeMsbrEnd();
    }
    int ListModeMfntLinkExecute(const std::string& command) override {
        return target ? target->ListModeMfntLinkExecute(command) : 0;
    }
    bool ListModeMfntReadSetting(const std::string& line) override {
        return target ? target->ListModeMfntReadSetting(line) : false;
    }
    void ListModeMsbrWriteSettings(std::string& out) override {
        if (target) target->ListModeMsbrWriteSettings(out);
    }
};

}  // namespace orv
