/*
 * Brings OrvErrors, other C++ exceptions and errno values down to one set of numbers, each with a
 * text. Both mappings have a catch-all, so an unforeseen failure still yields a number that can be
 * reported.
 */
#include "core/Errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>

namespace orv {

// An unlisted number is kept as it is and gets the default text.
OrvError::OrvError(int number) : OrvError(number, ErrorDescription(number)) {}

std::string ErrorDescription(int number) {
    switch (number) {
        case kErrInvalidArgument: return "Invalid procedure call or argument";
        case kErrOverflow: return "Overflow";
        case kErrOutOfMemory: return "Out of memory";
        case kErrSubscriptOutOfRange: return "Subscript out of range";
        case kErrDivisionByZero: return "Division by zero";
        case kErrTypeMismatch: return "Type mismatch";
        case kErrInternal: return "Internal error";
        case kErrBadFileName: return "Bad file name or number";
        case kErrFileNotFound: return "File not found";
        case kErrDeviceIO: return "Device I/O error";
        case kErrDiskFull: return "Disk full";
        case kErrPathFileAccess: return "Path/File access error";
        case kErrPathNotFound: return "Path not found";
        default: return "Application-defined or object-defined error";
    }
}

ErrorInfo ErrorOf(const std::exception_ptr& error) {
    try {
        // Rethrowing recovers the exception's type for the handlers below; error must not be null.
        std::rethrow_exception(error);
    } catch (const OrvError& e) {
        return {e.Number(), e.Description()};
    } catch (const std::bad_alloc&) {
        return {kErrOutOfMemory, ErrorDescription(kErrOutOfMemory)};
    } catch (const std::exception& e) {
        // Has to stay below the handlers for OrvError and bad_alloc, which both derive from
        // std::exception and would otherwise end here.
        return {kErrInternal, std::string("Internal error: ") + e.what()};
    } catch (...) {
        return {kErrInternal, ErrorDescription(kErrInternal)};
    }
}

namespace {

// Tests the folder part of path: "a.txt" checks ".", "/a.txt" checks "/" and "/d/a.txt" checks
// "/d". A link to a folder counts, since stat follows links.
bool FolderExists(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int FileErrorNumber(int err, const std::string& path) {
    switch (err) {
        // The stat in FolderExists may change errno, but err is a copy.
        case ENOENT: return FolderExists(path) ? kErrFileNotFound : kErrPathNotFound;
        case ENOTDIR: return kErrPathNotFound;
        case ENOSPC:
        case EDQUOT: return kErrDiskFull;
        case ENAMETOOLONG:
        case EINVAL: return kErrBadFileName;
        case EIO: return kErrDeviceIO;
        default: return kErrPathFileAccess;
    }
}

}  // namespace orv
