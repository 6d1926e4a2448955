#include "advisory/DataLogAppend.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orv {

namespace {

class SystemIo final : public ILogFileIo {
public:
    ssize_t Write(int fd, const char* data, std::size_t size, off_t offset) override {
        return ::pwrite(fd, data, size, offset);
    }
    int Sync(int fd) override { return ::fsync(fd); }
    int Truncate(int fd, off_t size) override { return ::ftruncate(fd, size); }
};

// Writes the whole text at `offset` and flushes it; on any failure cuts the file back to
// `offset`. Returns 0 or the errno value of the failure. Async-signal-safe: it runs in the
// child of a multi-threaded program.
int WriteSetAt(int fd, const char* data, std::size_t size, off_t offset, ILogFileIo& io) {
    std::size_t done = 0;
    int error = 0;
    while (done < size) {
        const ssize_t n = io.Write(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) {  // no progress: the disk takes nothing more
            error = ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error == 0 && io.Sync(fd) != 0) error = errno != 0 ? errno : EIO;
    if (error != 0) {
        while (io.Truncate(fd, offset) != 0 && errno == EINTR) {}
        io.Sync(fd);
    }
    return error;
}

[[noreturn]] void WriterChild(int fd, const std::string& text, off_t offset, ILogFileIo& io) {
    // Its own session, so that a signal to the program's process group leaves it writing; a
    // write past the file-size limit must fail with EFBIG, not end the process half way.
    ::setsid();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGXFSZ, SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT}) ::sigaction(sig, &ignore, nullptr);
    const int error = WriteSetAt(fd, text.data(), text.size(), offset, io);
    ::_exit(error > 0 && error < 256 ? error : (error == 0 ? 0 : EIO));
}

std::string Reason(int error) {
    switch (error) {
        case ENOSPC: return "no space left on the disk";
        case EDQUOT: return "the disk quota is used up";
        case EFBIG: return "the file has reached the largest size allowed";
        case EIO: return "input/output error";
        case EROFS: return "the disk is read-only";
        case EACCES:
        case EPERM: return "permission denied";
        case ENOENT: return "the file is gone";
        default: return std::strerror(error);
    }
}

}  // namespace

ILogFileIo& SystemLogFileIo() {
    static SystemIo io;  // stateless
    return io;
}

AppendOutcome AppendWholeOrNothing(const std::string& path, const FileIdentity& expected, const std::string& text,
                                   ILogFileIo& io) {
    AppendOutcome out;
    auto fail = [&](int error, const std::string& reason) {
        out.error = error;
        out.reason = reason;
        return out;
    };
    auto refuse = [&](const std::string& reason) {
        out.refused = true;
        return fail(EPERM, reason);
    };
    if (path.empty() || path.find('\0') != std::string::npos) return fail(EINVAL, "bad file name");

    // O_NONBLOCK: a FIFO put in the file's place must not hang the program in open().
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) return refuse("the path is now a symbolic link; nothing is written through it");
        if (error == ENXIO) return refuse("the path is no longer a regular file");
        return fail(error, Reason(error));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error, Reason(error));
    }
    if (!expected.known) {
        ::close(fd);
        return refuse("not a data-log file this program created or chose; open one first");
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != expected.device ||
        static_cast<std::uint64_t>(st.st_ino) != expected.inode) {
        ::close(fd);
        return refuse("the path no longer leads to the file this program created; it was replaced");
    }
    if (text.empty()) {
        ::close(fd);
        return out;
    }
    const off_t old = st.st_size;
    // Readers that take a shared lock see whole sets only. A reader holding its lock for long
    // must not stop the acquisition, so the lock is only tried.
    ::flock(fd, LOCK_EX | LOCK_NB);

    int error = 0;
    const pid_t child = ::fork();
    if (child == 0) WriterChild(fd, text, old, io);
    if (child < 0) {
        // No writer process to be had: the same write here, whole or truncated back, though then
        // not proof against a kill half way.
        error = WriteSetAt(fd, text.data(), text.size(), old, io);
    } else {
        int status = 0;
        pid_t waited = -1;
        do {
            waited = ::waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited != child) error = ECHILD;
        else if (WIFEXITED(status)) error = WEXITSTATUS(status);
        else error = EIO;  // the writer was killed: what it left is undone below
    }
    // Whatever the writer reported, the file must now hold the old bytes and exactly the set, or
    // the old bytes only.
    struct stat after {};
    const bool sized = ::fstat(fd, &after) == 0;
    const off_t want = old + static_cast<off_t>(text.size());
    if (error == 0 && (!sized || after.st_size != want)) error = EIO;
    if (error != 0 && (!sized || after.st_size != old)) {
        while (io.Truncate(fd, old) != 0 && errno == EINTR) {}
        io.Sync(fd);
    }
    // The set is on the disk once the flush succeeded; closing cannot take it back.
    ::close(fd);
    if (error != 0) return fail(error, Reason(error) + "; the file is as it was before");
    return out;
}

}  // namespace orv
