#pragma once
// The execute string a controlling program sends: "ADVISORY=n", optionally followed by parameters
// after a comma or a blank. Pure text handling, shared by the dispatcher and the fuzz target.
#include <string>
#include <string_view>

namespace orv {

struct ParsedExecute {
    enum Kind {
        BadKeyword,  // does not start with the keyword
        Empty,       // keyword and "=" with nothing after it: nothing is done at all
        Number,      // `number` holds the code read (0 when there was no number)
    };
    Kind kind = BadKeyword;
    // The command trimmed of blanks; the refusal texts quote it.
    std::string text;
    // The code rounded half to even; it may lie far outside 16 bits (or be infinite).
    double number = 0;
    // True when `number` fits a 16-bit code.
    bool fits16 = false;
};

ParsedExecute ParseAdvisoryExecute(std::string_view command);

}  // namespace orv
