/*
 * Turns exceptions and errno values into the program's error numbers and texts. One constant table
 * supplies the standard texts, both for an OrvError built from a number alone and for ErrorOf.
 * FileErrorNumber yields only a number, and asks the file system only to tell the two ENOENT cases
 * apart.
 */
#include "core/Errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>

namespace orv {

OrvError::OrvError(int number) : OrvError(number, ErrorDescription(number)) {}

namespace {
constexpr ErrorEntry kErrors[] = {
    {kErrInvalidArgument, "Invalid procedure call or argument"},
    {kErrOverflow, "Overflow"},
    {kErrOutOfMemory, "Out of memory"},
    {kErrSubscriptOutOfRange, "Subscript out of range"},
    {kErrDivisionByZero, "Division by zero"},
    {kErrTypeMismatch, "Type mismatch"},
    {kErrInternal, "Internal error"},
    {kErrBadFileName, "Bad file name or number"},
    {kErrFileNotFound, "File not found"},
    {kErrDeviceIO, "Device I/O error"},
    {kErrDiskFull, "Disk full"},
    {kErrPathFileAccess, "Path/File access error"},
    {kErrPathNotFound, "Path not found"},
};
}  // namespace

// The span views the constant table itself, so it stays valid for the whole run.
std::span<const ErrorEntry> ErrorTable() { return kErrors; }

std::string ErrorDescription(int number) {
    for (const ErrorEntry& e : kErrors)
        if (e.number == number) return std::string(e.description);
    return "Application-defined or object-defined error";
}

ErrorInfo ErrorOf(const std::exception_ptr& error) {
    // Rethrowing lets the catch order classify the type: OrvError and bad_alloc must precede
    // std::exception, their base, or their own numbers would be lost. The pointer must not be
    // null.
    try {
        std::rethrow_exception(error);
    } catch (const OrvError& e) {
        return {e.Number(), e.Description()};
    } catch (const std::bad_alloc&) {
        return {kErrOutOfMemory, ErrorDescription(kErrOutOfMemory)};
    } catch (const std::exception& e) {
        return {kErrInternal, std::string("Internal error: ") + e.what()};
    } catch (...) {
        return {kErrInternal, ErrorDescription(kErrInternal)};
    }
}

namespace {

// "/tmp/a.dat" checks "/tmp", "/a.dat" checks "/", and a bare "a.dat" checks the current folder.
bool FolderExists(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int FileErrorNumber(int err, const std::string& path) {
    switch (err) {
        case ENOENT: return FolderExists(path) ? kErrFileNotFound : kErrPathNotFound;
        case ENOTDIR: return kErrPathNotFound;
        case ENOSPC:
        case EDQUOT: return kErrDiskFull;
        case ENAMETOOLONG:
        case EINVAL: return kErrBadFileName;
        case EIO: return kErrDeviceIO;
        // Everything else, such as EACCES or EISDIR, becomes 75.
        default: return kErrPathFileAccess;
    }
}

}  // namespace orv
