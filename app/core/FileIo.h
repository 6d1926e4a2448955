#pragma once
// The program's three ways of writing a file. Every failure throws OrvError with the number of
// FileErrorNumber (52 for an empty name or one holding a NUL) and leaves no half-written file.
#include <cstdint>
#include <optional>
#include <string>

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

// Writes the whole of `text` as the file `path`, replacing any older file only once the new one
// is complete on disk: the text goes to a new file beside it (created under the umask), takes
// the permissions of the file it replaces, is flushed to disk and renamed over `path`, and the
// folder is flushed so that the rename survives a power cut. A failure leaves the old file as it
// was and removes the new one.
// Returns the identity of the new file.
FileIdentity ReplaceFile(const std::string& path, const std::string& text);

// Appends `text` to the file `path`, creating it (under the umask) when it does not exist; never
// truncates.
void AppendFile(const std::string& path, const std::string& text);

// Creates the file `path` with `text` when no file of that name exists (under the umask) and
// flushes it to disk; nothing, and nothing written, when a file or a link of that name exists. A
// file that could not be written whole is removed again, so a failure leaves nothing behind.
// Returns the identity of the new file.
std::optional<FileIdentity> CreateNewFile(const std::string& path, const std::string& text);

}  // namespace orv
