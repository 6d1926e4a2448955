#pragma once
// The program's three ways of writing a file. Every failure throws OrvError with the number of
// FileErrorNumber (52 for an empty name or one holding a NUL) and leaves no half-written file.
#include <string>

namespace orv {

// Writes the whole of `text` as the file `path`, replacing any older file only once the new one
// is complete on disk: the text goes to a new file beside it (created under the umask), takes
// the permissions of the file it replaces, is flushed to disk and renamed over `path`, and the
// folder is flushed so that the rename survives a power cut. A failure leaves the old file as it
// was and removes the new one.
void ReplaceFile(const std::string& path, const std::string& text);

// Appends `text` to the file `path`, creating it (under the umask) when it does not exist; never
// truncates.
void AppendFile(const std::string& path, const std::string& text);

// Creates the file `path` with `text` when no file of that name exists (under the umask); false,
// and nothing written, when one does.
bool CreateNewFile(const std::string& path, const std::string& text);

}  // namespace orv
