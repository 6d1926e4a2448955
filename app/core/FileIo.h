#pragma once
// The one boundary between the program and the files it is asked to read or write.
//
// Reading: every file the program opens by name (a setting, a path from the link or a dialog, a
// bench, a recording) is opened through OpenForReading or ReadWholeFile, which never wait (a FIFO,
// a terminal or a device in its place is refused before it could block) and take regular files
// only; a whole file is read only up to a bound.
//
// Writing: the program's three ways of writing a file. Every failure throws OrvError with the
// number of FileErrorNumber (52 for an empty name or one holding a NUL) and leaves no half-written
// file. Only a regular file is ever replaced: a FIFO, a device, a socket or a folder at the name is
// refused with error 75 and left alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv {

// Which file a path named when the program created or chose it; a file that must not be written
// through a link or a file put in its place is only written while its path still leads to it.
struct FileIdentity {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
// The identity of an open file; unknown when fstat fails.
FileIdentity IdentityOf(int fd);

// The identity of the file `path` leads to now (links followed); unknown when there is none.
FileIdentity IdentityOfPath(const std::string& path);
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// Why the file at `path` is not one a reader or writer of the program may take: "" for a regular
// file (or a link to one) and for a name where nothing stands; else "it is a folder, not a file",
// "it is a FIFO (named pipe), not a regular file", "it is a device, not a regular file" ...
std::string NotARegularFile(const std::string& path);

// The outcome of opening or reading a file.
struct FileRead {
    enum class Status { Read, Missing, Unreadable };
    Status status = Status::Missing;
    std::string bytes;   // the file's contents when Read (ReadWholeFile)
    int error = 0;       // errno of the failure (0 for a refusal of our own)
    std::string reason;  // why it could not be read, in words, when Unreadable
};

// Opens `path` for reading without ever waiting: a regular file only (a link to one is followed),
// checked before it is opened and again on the open file. Returns the descriptor (close-on-exec,
// blocking reads) and Status::Read in `*outcome`, or -1 with Missing (nothing at the name) or
// Unreadable and its reason.
int OpenForReading(const std::string& path, FileRead* outcome);

// Reads the whole of a regular file of at most `limit` bytes, never waiting and never taking more
// than `limit` + 1 bytes of memory, also when the file grows while it is read.
FileRead ReadWholeFile(const std::string& path, std::size_t limit);

// "16 MB" for a whole number of megabytes, else "4096 bytes".
std::string SizeLimitText(std::size_t limit);

// Writes the whole of `text` as the file `path`, replacing any older file only once the new one
// is complete on disk: the text goes to a new file beside it (created under the umask), takes
// the permissions of the file it replaces, is flushed to disk and renamed over `path`, and the
// folder is flushed so that the rename survives a power cut. A failure leaves the old file as it
// was and removes the new one. A name where something other than a regular file stands (a FIFO, a
// device, a socket, a folder, or a link to one) is refused, and so is a file whose identity is one
// of `keep` (the program's own open files that this write must not take the place of).
// Returns the identity of the new file.
FileIdentity ReplaceFile(const std::string& path, const std::string& text, const std::vector<FileIdentity>& keep = {});

// Appends `text` to the file `path` (a regular file, or a character device such as /dev/null),
// creating it (under the umask) when it does not exist; never truncates, never waits on a FIFO.
void AppendFile(const std::string& path, const std::string& text);

// Creates the file `path` with `text` when no file of that name exists (under the umask) and
// flushes it to disk; nothing, and nothing written, when a file or a link of that name exists. A
// file that could not be written whole is removed again, so a failure leaves nothing behind.
// Returns the identity of the new file.
std::optional<FileIdentity> CreateNewFile(const std::string& path, const std::string& text);

}  // namespace orv
