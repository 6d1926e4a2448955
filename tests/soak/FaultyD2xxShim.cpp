// A stand-in vendor driver library (libftd2xx.so) for the fault soak: it hands every call on to the
// simulated bench library and makes FT_Read fail for one module from a given moment on, the fault
// the bench itself cannot make (an unplug fails every call, the queue status first). Test-only: it
// is never installed, and lives in a folder of its own so that no program finds it by accident.
//
//   ORV_SHIM_SIM          path of liborvsim.so
//   ORV_SHIM_BENCH        the bench file to load into it
//   ORV_SHIM_FAIL_SERIAL  the module whose reads fail
//   ORV_SHIM_FAIL_AFTER   seconds after the library was loaded
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using Handle = void*;
// Any status other than 0 counts as a failure: FT_OpenEx below takes 0 for success.
constexpr std::uint32_t kIoError = 4;

// One object serves the whole process. S() fills the function pointers once and they are only read
// afterwards, so calls through them take no lock; the mutex guards `failing` alone, which opens
// and closes change while reads compare it.
struct Sim {
    void* lib = nullptr;
    std::uint32_t (*createList)(std::uint32_t*) = nullptr;
    std::uint32_t (*detail)(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*, void*, void*,
                            Handle*) = nullptr;
    std::uint32_t (*openEx)(void*, std::uint32_t, Handle*) = nullptr;
    std::uint32_t (*close)(Handle) = nullptr;
    std::uint32_t (*setTimeouts)(Handle, std::uint32_t, std::uint32_t) = nullptr;
    std::uint32_t (*setLatency)(Handle, unsigned char) = nullptr;
    std::uint32_t (*purge)(Handle, std::uint32_t) = nullptr;
    std::uint32_t (*write)(Handle, void*, std::uint32_t, std::uint32_t*) = nullptr;
    std::uint32_t (*read)(Handle, void*, std::uint32_t, std::uint32_t*) = nullptr;
    std::uint32_t (*queue)(Handle, std::uint32_t*) = nullptr;
    std::string failSerial;
    // Far beyond any run time, so without ORV_SHIM_FAIL_AFTER no read is made to fail.
    double failAfter = 1e300;
    // Taken when S() builds the object, on the first driver call and before the bench is loaded;
    // `failAfter` counts from here.
    std::chrono::steady_clock::time_point loaded = std::chrono::steady_clock::now();
    std::mutex mutex;
    // Compared by value only, never followed; null while the chosen module is not open.
    Handle failing = nullptr;
};

// F is deduced from the field, so the field's declared signature is the one the call will use;
// nothing checks it against the library. A missing symbol leaves the pointer null and binding goes
// on.
template <typename F>
void Bind(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    if (!fn) std::fprintf(stderr, "fault shim: %s missing in the bench library\n", name);
}

// The static's initializer runs once even if several threads make the first call together. The
// object is never deleted, so driver calls during process exit still find it.
Sim& S() {
    static Sim* sim = [] {
        auto* s = new Sim;
        const char* path = std::getenv("ORV_SHIM_SIM");
        // RTLD_LOCAL keeps the bench's FT_ names, the same as those exported here, out of the
        // global scope; lookups through `lib` reach the bench's own.
        s->lib = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!s->lib) {
            std::fprintf(stderr, "fault shim: cannot load the bench library %s\n",
                         path ? path : "(ORV_SHIM_SIM unset)");
            std::abort();
        }
        Bind(s->lib, "FT_CreateDeviceInfoList", s->createList);
        Bind(s->lib, "FT_GetDeviceInfoDetail", s->detail);
        Bind(s->lib, "FT_OpenEx", s->openEx);
        Bind(s->lib, "FT_Close", s->close);
        Bind(s->lib, "FT_SetTimeouts", s->setTimeouts);
        Bind(s->lib, "FT_SetLatencyTimer", s->setLatency);
        Bind(s->lib, "FT_Purge", s->purge);
        Bind(s->lib, "FT_Write", s->write);
        Bind(s->lib, "FT_Read", s->read);
        Bind(s->lib, "FT_GetQueueStatus", s->queue);
        auto load = reinterpret_cast<int (*)(const char*)>(dlsym(s->lib, "OrvSim_LoadBench"));
        auto error = reinterpret_cast<const char* (*)()>(dlsym(s->lib, "OrvSim_LastError"));
        if (!load || load(std::getenv("ORV_SHIM_BENCH")) != 0) {
            std::fprintf(stderr, "fault shim: bench not loaded: %s\n", error ? error() : "no loader");
            std::abort();
        }
        if (const char* serial = std::getenv("ORV_SHIM_FAIL_SERIAL")) s->failSerial = serial;
        // For example, "28.000000" makes reads fail from 28 s after `loaded`; text that is no
        // number gives 0, so they fail from the start.
        if (const char* after = std::getenv("ORV_SHIM_FAIL_AFTER")) s->failAfter = std::atof(after);
        return s;
    }();
    return *sim;
}

bool Failing(Handle h) {
    Sim& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The null test comes first because `failing` is itself null while the module is closed, and a
    // null handle would match it.
    if (h == nullptr || h != s.failing) return false;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - s.loaded).count() >= s.failAfter;
}

}  // namespace

#define SHIM extern "C" __attribute__((visibility("default")))

SHIM std::uint32_t FT_CreateDeviceInfoList(std::uint32_t* n) { return S().createList(n); }
SHIM std::uint32_t FT_GetDeviceInfoDetail(std::uint32_t i, std::uint32_t* flags, std::uint32_t* type, std::uint32_t* id,
                                          std::uint32_t* loc, void* serial, void* description, Handle* h) {
    return S().detail(i, flags, type, id, loc, serial, description, h);
}
SHIM std::uint32_t FT_OpenEx(void* arg, std::uint32_t flags, Handle* h) {
    Sim& s = S();
    const std::uint32_t st = s.openEx(arg, flags, h);
    // The handle is known only after the bench has opened the module. Opening again records the
    // new handle but does not restart the time.
    if (st == 0 && h && arg && s.failSerial == static_cast<const char*>(arg)) {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.failing = *h;
    }
    return st;
}
SHIM std::uint32_t FT_Close(Handle h) {
    Sim& s = S();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Forgotten before the bench closes it: afterwards the same value could be handed out by
        // another open, whose record this would wipe.
        if (h == s.failing) s.failing = nullptr;
    }
    return s.close(h);
}
SHIM std::uint32_t FT_SetTimeouts(Handle h, std::uint32_t r, std::uint32_t w) { return S().setTimeouts(h, r, w); }
SHIM std::uint32_t FT_SetLatencyTimer(Handle h, unsigned char ms) { return S().setLatency(h, ms); }
SHIM std::uint32_t FT_Purge(Handle h, std::uint32_t mask) { return S().purge(h, mask); }
SHIM std::uint32_t FT_Write(Handle h, void* b, std::uint32_t n, std::uint32_t* done) {
    return S().write(h, b, n, done);
}
SHIM std::uint32_t FT_Read(Handle h, void* b, std::uint32_t n, std::uint32_t* got) {
    // The bench is not asked, so its bytes stay queued and FT_GetQueueStatus still succeeds. The
    // count is zeroed so that the caller takes no stale length.
    if (Failing(h)) {
        if (got) *got = 0;
        return kIoError;
    }
    return S().read(h, b, n, got);
}
SHIM std::uint32_t FT_GetQueueStatus(Handle h, std::uint32_t* n) { return S().queue(h, n); }
