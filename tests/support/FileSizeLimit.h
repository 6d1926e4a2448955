#pragma once
// Caps the size of the files this process may write for as long as it lives: a write past the cap
// fails with EFBIG, as on a full disk, and works as root too (a read-only folder does not). The
// SIGXFSZ the kernel sends then is ignored meanwhile; both are restored at the end of the scope.
#include <signal.h>
#include <sys/resource.h>

namespace orv::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        if (::sigaction(SIGXFSZ, &ignore, &oldAction_) != 0) return;
        signalSet_ = true;
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        limitSet_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        if (limitSet_) ::setrlimit(RLIMIT_FSIZE, &saved_);
        if (signalSet_) ::sigaction(SIGXFSZ, &oldAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // False when the cap could not be set (the test cannot show what it wants to then).
    bool Active() const { return limitSet_; }

private:
    struct rlimit saved_ {};
    struct sigaction oldAction_ {};
    bool signalSet_ = false;
    bool limitSet_ = false;
};

}  // namespace orv::test
