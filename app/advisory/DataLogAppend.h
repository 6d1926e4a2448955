#pragma once
// Appending one set of blocks to the data log so that the log only ever holds whole sets: the
// append is complete and flushed to the disk, or the file is left exactly as it was.
//
// The bytes are written by a short-lived child process, which finishes its work (or truncates the
// file back) even when the program is killed meanwhile: a write of a few hundred kilobytes to a
// slow disk can otherwise stop half way when a SIGKILL arrives, leaving a torn set behind.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/FileIo.h"

namespace orv {

// The system calls that change the log's contents, so that a test can fail them or pause them at
// any byte. Called in the writing child process: implementations use async-signal-safe calls
// only (no allocation, no locks).
class ILogFileIo {
public:
    virtual ~ILogFileIo() = default;
    // pwrite(2): bytes written, or -1 with errno set.
    virtual ssize_t Write(int fd, const char* data, std::size_t size, off_t offset) = 0;
    // fsync(2): 0, or -1 with errno set.
    virtual int Sync(int fd) = 0;
    // ftruncate(2): 0, or -1 with errno set.
    virtual int Truncate(int fd, off_t size) = 0;
};
// The real calls.
ILogFileIo& SystemLogFileIo();

struct AppendOutcome {
    // 0 when the whole text is in the file and on the disk; otherwise an errno value.
    int error = 0;
    // Set when the path no longer leads to the expected file (a link, another file, not a
    // regular file): nothing was written.
    bool refused = false;
    // What went wrong, for the operator ("no space left on device"); empty on success.
    std::string reason;
};

// Appends `text` to the file at `path`, which must still be the file `expected` names; opened
// with O_NOFOLLOW, so a symbolic link put in its place is refused, not followed. On any failure
// the file is truncated back to its old length.
AppendOutcome AppendWholeOrNothing(const std::string& path, const FileIdentity& expected, const std::string& text,
                                   ILogFileIo& io);

}  // namespace orv
