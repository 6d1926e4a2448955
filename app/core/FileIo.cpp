#include "core/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Errors.h"

namespace orv {

namespace {

// The number, with the system's own words after its description: "Path not found (Not a
// directory)" tells the operator what to mend.
[[noreturn]] void ThrowErrno(int err, const std::string& path) {
    const int number = FileErrorNumber(err, path);
    throw OrvError(number, ErrorDescription(number) + " (" + std::strerror(err) + ")");
}

// What a file of this type is, when it is not a regular file.
std::string KindProblem(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a FIFO (named pipe), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

[[noreturn]] void ThrowRefusal(const std::string& why) {
    throw OrvError(kErrPathFileAccess,
                   ErrorDescription(kErrPathFileAccess) + " (" + (why.empty() ? "not a regular file" : why) + ")");
}

void CheckKeep(const std::string& path, const std::vector<FileIdentity>& keep) {
    if (keep.empty()) return;
    const FileIdentity now = IdentityOfPath(path);
    for (const FileIdentity& k : keep) {
        if (SameFile(now, k)) ThrowRefusal("it is a file the program has open; choose another name");
    }
}

void CheckName(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) throw OrvError(kErrBadFileName);
}

void WriteAll(int fd, const std::string& text, const std::string& path) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, path);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Closes fd; a failed close can mean the data never reached the disk (NFS, quotas).
void CloseChecked(int fd, const std::string& path) {
    if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno, path);
}

// Writes text to a freshly opened fd and closes it; on failure closes it and rethrows. Returns
// the identity of the file written.
FileIdentity WriteAndClose(int fd, const std::string& text, const std::string& path, bool flush) {
    FileIdentity id;
    try {
        WriteAll(fd, text, path);
        // EINVAL: a special file that cannot be flushed; nothing is lost by going on.
        if (flush && ::fsync(fd) != 0 && errno != EINVAL) ThrowErrno(errno, path);
        id = IdentityOf(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    CloseChecked(fd, path);
    return id;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void FlushFolder(const std::string& path) {
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the rename has been made; a folder we cannot open we cannot flush either
    const bool failed = ::fsync(fd) != 0 && errno != EINVAL;
    const int err = errno;
    ::close(fd);
    if (failed) ThrowErrno(err, path);
}

}  // namespace

FileIdentity IdentityOf(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileIdentity IdentityOfPath(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string SizeLimitText(std::size_t limit) {
    constexpr std::size_t kMb = 1024 * 1024;
    return limit >= kMb && limit % kMb == 0 ? std::to_string(limit / kMb) + " MB" : std::to_string(limit) + " bytes";
}

std::string NotARegularFile(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return KindProblem(st.st_mode);
}

int OpenForReading(const std::string& path, FileRead* outcome) {
    FileRead ignored;
    FileRead& r = outcome ? *outcome : ignored;
    r = FileRead{};
    const auto fail = [&r](int error, std::string reason) {
        r.status = FileRead::Status::Unreadable;
        r.error = error;
        r.reason = std::move(reason);
        return -1;
    };
    if (path.empty() || path.find('\0') != std::string::npos) return fail(EINVAL, "it is not a valid file name");
    // The type is checked before the open: opening a device can itself have effects (a tape
    // rewinds, a modem line hangs up), and opening a FIFO would wait for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            r.error = error;
            return -1;
        }
        return fail(error, std::strerror(error));
    }
    if (const std::string kind = KindProblem(st.st_mode); !kind.empty()) return fail(0, kind);
    // O_NONBLOCK as well: the name may have been given to a FIFO since the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            r.error = error;
            return -1;
        }
        return fail(error, std::strerror(error));
    }
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error, std::strerror(error));
    }
    if (const std::string kind = KindProblem(st.st_mode); !kind.empty()) {
        ::close(fd);
        return fail(0, kind);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    r.status = FileRead::Status::Read;
    return fd;
}

FileRead ReadWholeFile(const std::string& path, std::size_t limit) {
    FileRead r;
    const int fd = OpenForReading(path, &r);
    if (fd < 0) return r;
    const auto fail = [&](int error, std::string reason) {
        ::close(fd);
        FileRead f;
        f.status = FileRead::Status::Unreadable;
        f.error = error;
        f.reason = std::move(reason);
        return f;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno, std::strerror(errno));
    const std::string tooLarge = "it is larger than " + SizeLimitText(limit);
    if (static_cast<unsigned long long>(st.st_size) > limit) return fail(0, tooLarge);
    // The size may change while we read (a file still being written, a file of /proc that says
    // 0): never take more than the limit.
    const std::size_t room = std::min<std::size_t>(limit, static_cast<std::size_t>(st.st_size) + 4096) + 1;
    r.bytes.resize(room);
    std::size_t got = 0;
    for (;;) {
        if (got == r.bytes.size()) {
            if (r.bytes.size() > limit) break;
            r.bytes.resize(std::min<std::size_t>(limit + 1, r.bytes.size() * 2));
        }
        const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, std::strerror(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > limit) {
        FileRead f;
        f.status = FileRead::Status::Unreadable;
        f.reason = tooLarge;
        return f;
    }
    r.bytes.resize(got);
    r.bytes.shrink_to_fit();
    return r;
}

FileIdentity ReplaceFile(const std::string& path, const std::string& text, const std::vector<FileIdentity>& keep) {
    CheckName(path);
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing) {
        if (S_ISDIR(old.st_mode)) ThrowErrno(EISDIR, path);
        // Renaming over a FIFO or a device would put a file where a reader, a writer or the system
        // expects something else.
        if (const std::string kind = KindProblem(old.st_mode); !kind.empty()) ThrowRefusal(kind);
        CheckKeep(path, keep);
    } else {
        // A symbolic link to a FIFO or device that stat cannot follow to its end is no regular file either.
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && !S_ISLNK(link.st_mode) && !S_ISREG(link.st_mode))
            ThrowRefusal(KindProblem(link.st_mode));
    }

    // A name of our own beside the file; O_EXCL so that nothing else's file is ever written, mode
    // 0666 so that the umask decides what a new file gets.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) ThrowErrno(errno, path);
    }
    if (fd < 0) ThrowErrno(EEXIST, path);
    FileIdentity id;
    try {
        if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
            const int err = errno;
            ::close(fd);
            ThrowErrno(err, path);
        }
        id = WriteAndClose(fd, text, path, true);
        // Once more just before the rename: the data log may have been opened at this name meanwhile.
        CheckKeep(path, keep);
        if (::rename(temp.c_str(), path.c_str()) != 0) ThrowErrno(errno, path);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    FlushFolder(path);
    return id;
}

void AppendFile(const std::string& path, const std::string& text) {
    CheckName(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // ENXIO: a FIFO that nobody reads.
        if (errno == ENXIO) ThrowRefusal(NotARegularFile(path));
        ThrowErrno(errno, path);
    }
    // A device stays allowed (a log sent to /dev/null); a FIFO or a socket could stall the writer.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
        ::close(fd);
        ThrowRefusal(KindProblem(st.st_mode));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    WriteAndClose(fd, text, path, false);
}

std::optional<FileIdentity> CreateNewFile(const std::string& path, const std::string& text) {
    CheckName(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return std::nullopt;
        ThrowErrno(errno, path);
    }
    try {
        return WriteAndClose(fd, text, path, true);
    } catch (...) {
        // Never leave an empty or torn file behind that the next attempt would then skip.
        ::unlink(path.c_str());
        throw;
    }
}

}  // namespace orv
