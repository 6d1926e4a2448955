// The choice between the two bindings, made at the first call: the program then talks to exactly
// one of them, and a machine with neither still starts and says why for each.
#include <mutex>

#include "core/FT_D2XXM.h"

namespace orv {
namespace {

// Forwards each operation to the binding that Use() returns. With no usable binding, the device
// calls return FT_OTHER_ERROR and BindingProblem() gives the collected reasons. The choice is not
// repeated, so a library installed later is noticed only by a new object.
class ChosenDriver final : public ID2xx {
public:
    ChosenDriver(UsbDriverChoice choice, std::string d2xxName, std::string ftdiName)
        : choice_(choice), d2xxName_(std::move(d2xxName)), ftdiName_(std::move(ftdiName)) {}

    FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) override {
        ID2xx* d = Use();
        return d ? d->FT_CreateDeviceInfoList(count) : FT_OTHER_ERROR;
    }
    FT_STATUS FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type, std::uint32_t* id,
                                     std::uint32_t* locId, char* serialNumber, char* description,
                                     FT_HANDLE* handle) override {
        ID2xx* d = Use();
        return d ? d->FT_GetDeviceInfoDetail(index, flags, type, id, locId, serialNumber, description, handle)
                 : FT_OTHER_ERROR;
    }
    FT_STATUS FT_OpenEx(const char* serialNumber, std::uint32_t flags, FT_HANDLE* handle) override {
        ID2xx* d = Use();
        // Clears the handle so that a caller cannot go on with an old value; the other calls leave
        // their outputs untouched when there is no binding.
        if (!d && handle) *handle = 0;
        return d ? d->FT_OpenEx(serialNumber, flags, handle) : FT_OTHER_ERROR;
    }
    FT_STATUS FT_Close(FT_HANDLE handle) override {
        ID2xx* d = Use();
        return d ? d->FT_Close(handle) : FT_OTHER_ERROR;
    }
    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) override {
        ID2xx* d = Use();
        return d ? d->FT_SetTimeouts(handle, readTimeoutMs, writeTimeoutMs) : FT_OTHER_ERROR;
    }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t latencyMs) override {
        ID2xx* d = Use();
        return d ? d->FT_SetLatencyTimer(handle, latencyMs) : FT_OTHER_ERROR;
    }
    FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) override {
        ID2xx* d = Use();
        return d ? d->FT_Purge(handle, mask) : FT_OTHER_ERROR;
    }
    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t length, std::uint32_t* written) override {
        ID2xx* d = Use();
        return d ? d->FT_Write(handle, buffer, length, written) : FT_OTHER_ERROR;
    }
    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t* returned) override {
        ID2xx* d = Use();
        return d ? d->FT_Read(handle, buffer, length, returned) : FT_OTHER_ERROR;
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* bytesWaiting) override {
        ID2xx* d = Use();
        return d ? d->FT_GetQueueStatus(handle, bytesWaiting) : FT_OTHER_ERROR;
    }
    std::string BindingProblem() override {
        ID2xx* d = Use();
        // A chosen binding answers for itself, as its problem can change later: the libftdi1 one
        // also records a failed device listing here.
        return d ? d->BindingProblem() : problem_;
    }
    std::string BindingName() override {
        ID2xx* d = Use();
        return d ? d->BindingName() : std::string();
    }
    std::string OpenProblem() override {
        ID2xx* d = Use();
        return d ? d->OpenProblem() : std::string();
    }

private:
    ID2xx* Use() {
        // Threads that arrive during the first call wait until Choose() is done. After that use_
        // and problem_ no longer change, so they are read without a lock.
        std::call_once(chosen_, [this] { Choose(); });
        return use_;
    }

    // A binding counts as usable when its library and every entry point were bound; the
    // BindingProblem of a fresh binding only binds, it lists no device.
    void Choose() {
        std::string why;
        // Auto passes both this test and the next, so the vendor library is tried first and
        // libftdi1 only if that fails. A fixed choice passes just one of them.
        if (choice_ != UsbDriverChoice::Ftdi) {
            d2xx_ = MakeD2xxLibrary(d2xxName_);
            why = d2xx_->BindingProblem();
            if (why.empty()) {
                // Returning here leaves ftdi_ unmade, so libftdi1 is not even loaded.
                use_ = d2xx_.get();
                return;
            }
        }
        if (choice_ != UsbDriverChoice::D2xx) {
            ftdi_ = MakeFtdiLibrary(ftdiName_);
            const std::string ftdiWhy = ftdi_->BindingProblem();
            if (ftdiWhy.empty()) {
                // The vendor library's reason in why is dropped, since a working binding was
                // found.
                use_ = ftdi_.get();
                return;
            }
            // Under Auto both reasons are kept, one per line; under Ftdi why is still empty and no
            // line break is added.
            why += (why.empty() ? "" : "\r\n") + ftdiWhy;
        }
        // Tells the operator that a setting or option ruled out the other driver.
        if (choice_ != UsbDriverChoice::Auto) {
            why += std::string("\r\nOnly this USB driver was tried (USB_Driver = ") + UsbDriverChoiceText(choice_) +
                   " in the settings, or --usb=" + UsbDriverChoiceText(choice_) + ").";
        }
        problem_ = why;
    }

    UsbDriverChoice choice_;
    std::string d2xxName_;
    std::string ftdiName_;
    std::once_flag chosen_;
    std::unique_ptr<ID2xx> d2xx_;
    std::unique_ptr<ID2xx> ftdi_;
    // Points into d2xx_ or ftdi_, which own the bindings; stays null when neither is usable.
    ID2xx* use_ = nullptr;
    std::string problem_;
};

}  // namespace

// Loads nothing and does not report a missing library; that shows at the first call on the
// returned object.
std::unique_ptr<ID2xx> MakeUsbDriver(UsbDriverChoice choice, const std::string& d2xxName, const std::string& ftdiName) {
    return std::make_unique<ChosenDriver>(choice, d2xxName, ftdiName);
}

}  // namespace orv
