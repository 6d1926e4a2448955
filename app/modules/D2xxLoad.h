// Loading a USB driver library by name and resolving its entry points: the one piece both bindings
// (the vendor library and libftdi1) share. Private to the bindings of `orv_d2xx`.
#pragma once

#include <dlfcn.h>

#include <string>

namespace orv {

class DriverLibraryLoader {
public:
    explicit DriverLibraryLoader(const std::string& libraryName) : libraryName_(libraryName) {}

    // Loads the library; false, with Problem() saying why, when it cannot be loaded. The handle is
    // deliberately never dlclose()d (see the bindings).
    bool Open() {
        dlerror();
        lib_ = dlopen(libraryName_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib_) {
            const char* why = dlerror();
            problem_ = "USB driver library " + libraryName_ + " not found: " + (why ? why : "unknown reason");
            return false;
        }
        return true;
    }

    // Resolves an entry point the binding cannot do without into slot; false, with Problem() naming
    // it, when the library lacks it.
    template <typename Fn>
    bool Resolve(const char* name, Fn& slot) {
        dlerror();
        void* sym = dlsym(lib_, name);
        if (!sym) {
            problem_ = "USB driver library " + libraryName_ + " lacks entry point " + name;
            return false;
        }
        slot = reinterpret_cast<Fn>(sym);
        return true;
    }

    // An entry point the binding can do without: nullptr when the library lacks it.
    template <typename Fn>
    Fn Optional(const char* name) {
        return reinterpret_cast<Fn>(dlsym(lib_, name));
    }

    const std::string& Problem() const { return problem_; }

private:
    const std::string& libraryName_;
    void* lib_ = nullptr;
    std::string problem_;
};

}  // namespace orv
