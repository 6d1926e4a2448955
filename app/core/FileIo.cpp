#include "core/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

FileIdentity ReplaceFile(const std::string& path, const std::string& text) {
    CheckName(path);
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) ThrowErrno(EISDIR, path);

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
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) ThrowErrno(errno, path);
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
