// The one place that turns an exception into the number and text the operator sees.
#include "core/Errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <set>
#include <string>

#include "TempDir.h"

namespace orv {
namespace {

// Checks the path from a thrown exception to an error number and text. Caught runs a callable and
// converts the exception in flight through std::current_exception, which is why even a thrown int
// can serve as a case. The first test compares the converted results with fixed expectations, the
// second holds the text lookups against ErrorTable, and the last one looks at file errors.
ErrorInfo Caught(const std::function<void()>& thrower) {
    try {
        thrower();
    } catch (...) {
        return ErrorOf(std::current_exception());
    }
    // Reached when the callable returns normally: the failure is recorded without stopping the
    // test, and the caller compares an empty ErrorInfo.
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

TEST(ErrorOf, GivesEveryKindOfExceptionANumberAndAText) {
    struct Case {
        std::function<void()> thrower;
        int number;
        std::string description;
    };
    const Case cases[] = {
        {[] { throw OrvError(kErrOverflow); }, 6, "Overflow"},
        {[] { throw OrvError(kErrDivisionByZero, "Division by zero"); }, 11, "Division by zero"},
        {[] { throw std::bad_alloc(); }, 7, "Out of memory"},
        {[] { throw std::out_of_range("vector index"); }, 51, "Internal error: vector index"},
        {[] { throw 42; }, 51, "Internal error"},
    };
    for (const Case& c : cases) {
        const ErrorInfo e = Caught(c.thrower);
        EXPECT_EQ(e.number, c.number) << c.description;
        EXPECT_EQ(e.description, c.description);
    }
}

TEST(ErrorDescription, EveryNumberOfTheTableHasItsOwnTextAndNoOtherNumberHasOne) {
    // Were -1 in the table itself, the inequality check in the loop below would fail for its
    // entry.
    const std::string fallback = ErrorDescription(-1);
    std::set<int> numbers;
    std::set<std::string> texts;
    for (const ErrorEntry& e : ErrorTable()) {
        EXPECT_TRUE(numbers.insert(e.number).second) << e.number << " is listed twice";
        EXPECT_TRUE(texts.insert(std::string(e.description)).second) << e.description;
        EXPECT_EQ(ErrorDescription(e.number), e.description);
        EXPECT_NE(ErrorDescription(e.number), fallback) << e.number;
        EXPECT_EQ(OrvError(e.number).Description(), e.description);
    }
    for (int n = 0; n <= 100; ++n) {
        if (!numbers.count(n)) {
            EXPECT_EQ(ErrorDescription(n), fallback) << n;
        }
    }
}

TEST(FileErrorNumber, AMissingFileIsToldFromAMissingFolder) {
    test::TempDir dir;
    // The errno is the same in both calls, so the answer depends on the disk: the first path's
    // folder exists, while "absent" in the second does not.
    EXPECT_EQ(FileErrorNumber(ENOENT, dir / "absent.gst"), kErrFileNotFound);
    EXPECT_EQ(FileErrorNumber(ENOENT, dir / "absent/file.gst"), kErrPathNotFound);
}

}  // namespace
}  // namespace orv
