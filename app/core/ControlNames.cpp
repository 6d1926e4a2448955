/*
 * Checks and lists control names from one table. An entry with count 0 is a plain name; any other
 * stands for base_0 up to base_(count - 1).
 */
#include "core/ControlNames.h"

#include <charconv>

namespace orv {

bool IsControlName(std::string_view name) {
    for (const ControlName& c : kControlNames) {
        if (c.count == 0) {
            if (name == c.base) return true;
            continue;
        }
        // The 2 stands for the underscore and at least one digit, so the index into name stays in
        // range.
        if (name.size() < c.base.size() + 2 || name.substr(0, c.base.size()) != c.base || name[c.base.size()] != '_')
            continue;
        const std::string_view digits = name.substr(c.base.size() + 1);
        int index = -1;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        // The whole rest must be a number below count, without leading zeros: "_0" passes, "_01"
        // and "_1x" do not.
        if (r.ec == std::errc() && r.ptr == digits.data() + digits.size() && index >= 0 && index < c.count &&
            (digits.size() == 1 || digits[0] != '0'))
            return true;
    }
    return false;
}

std::vector<std::string> AllControlNames() {
    std::vector<std::string> out;
    for (const ControlName& c : kControlNames) {
        if (c.count == 0) {
            out.emplace_back(c.base);
            continue;
        }
        for (int i = 0; i < c.count; ++i) out.push_back(std::string(c.base) + "_" + std::to_string(i));
    }
    return out;
}

}  // namespace orv
