#pragma once
// The program's error numbers and the one place that turns an exception into a number and a text.
//
// Errors that are reported with a number follow the classic run-time error numbers, because
// operators and their notes know them. This is every number the program reports:
//    5 Invalid procedure call or argument      52 Bad file name or number
//    6 Overflow                                53 File not found
//    7 Out of memory                           57 Device I/O error
//    9 Subscript out of range                  61 Disk full
//   11 Division by zero                        75 Path/File access error
//   13 Type mismatch                           76 Path not found
//   51 Internal error (an unexpected exception; its text follows)
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv {

enum ErrNo : int {
    kErrInvalidArgument = 5,
    kErrOverflow = 6,
    kErrOutOfMemory = 7,
    kErrSubscriptOutOfRange = 9,
    kErrDivisionByZero = 11,
    kErrTypeMismatch = 13,
    kErrInternal = 51,
    kErrBadFileName = 52,
    kErrFileNotFound = 53,
    kErrDeviceIO = 57,
    kErrDiskFull = 61,
    kErrPathFileAccess = 75,
    kErrPathNotFound = 76,
};

class OrvError : public std::runtime_error {
public:
    OrvError(int number, const std::string& description) : std::runtime_error(description), number_(number) {}
    // The error of this number with its standard description.
    explicit OrvError(int number);
    int Number() const { return number_; }
    std::string Description() const { return what(); }

private:
    int number_;
};

// Every number the program reports, with its standard description: the one table the texts come from.
struct ErrorEntry {
    int number;
    std::string_view description;
};
std::span<const ErrorEntry> ErrorTable();

// The standard description for an error number ("Overflow", "File not found" ...); a number outside
// the table gets the classic text of an application-defined error.
std::string ErrorDescription(int number);

struct ErrorInfo {
    int number = 0;
    std::string description;
};

// The number and text of an exception: an OrvError's own; 7 "Out of memory" for a failed
// allocation; 51 "Internal error: " and the exception's text for anything else.
ErrorInfo ErrorOf(const std::exception_ptr& error);

// The number of a failed file operation on `path` from its errno value. ENOENT is 53 "File not
// found" when the folder of `path` exists and 76 "Path not found" when it does not.
int FileErrorNumber(int err, const std::string& path);

}  // namespace orv
