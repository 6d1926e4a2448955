#include "core/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/Errors.h"

namespace orv {

namespace {

[[noreturn]] void ThrowErrno(int err, const std::string& path) { throw OrvError(FileErrorNumber(err, path)); }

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

// Writes text to a freshly opened fd and closes it; on failure closes it and rethrows.
void WriteAndClose(int fd, const std::string& text, const std::string& path, bool flush) {
    try {
        WriteAll(fd, text, path);
        // EINVAL: a special file that cannot be flushed; nothing is lost by going on.
        if (flush && ::fsync(fd) != 0 && errno != EINVAL) ThrowErrno(errno, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    CloseChecked(fd, path);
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

void ReplaceFile(const std::string& path, const std::string& text) {
    CheckName(path);
    struct stat old{};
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
    try {
        if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
            const int err = errno;
            ::close(fd);
            ThrowErrno(err, path);
        }
        WriteAndClose(fd, text, path, true);
        if (::rename(temp.c_str(), path.c_str()) != 0) ThrowErrno(errno, path);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    FlushFolder(path);
}

void AppendFile(const std::string& path, const std::string& text) {
    CheckName(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) ThrowErrno(errno, path);
    WriteAndClose(fd, text, path, false);
}

bool CreateNewFile(const std::string& path, const std::string& text) {
    CheckName(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        ThrowErrno(errno, path);
    }
    WriteAndClose(fd, text, path, false);
    return true;
}

}  // namespace orv
