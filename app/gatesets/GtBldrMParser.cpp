// The GateSet definition language: one line of items against the parser state, with no access to
// the program, so that it can be driven by tests and fuzzing on its own.
//
// Every search below starts where the previous one of its kind stopped (or is answered from a
// cache keyed by that position), so a line costs time linear in its length however its items are
// arranged: "C,C,C, ... 1" or a megabyte of commas must not turn into a quadratic scan.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "core/MatrixTable.h"
#include "core/StringM.h"
#include "gatesets/GtBldrM.h"

namespace orv {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimView(std::string_view t) {
    std::size_t b = 0;
    std::size_t e = t.size();
    while (b < e && IsBlank(t[b])) ++b;
    while (e > b && IsBlank(t[e - 1])) --e;
    return t.substr(b, e - b);
}

std::size_t SkipBlanks(std::string_view s, std::size_t from) {
    while (from < s.size() && IsBlank(s[from])) ++from;
    return from;
}

// A number argument rounded to the nearest integer (halves to even) when it lies in lo..hi.
// Anything else, including values beyond 16 bits, infinities and NaN, is out of range.
bool RoundedInRange(double value, int lo, int hi, std::int16_t& out) {
    const double r = RoundHalfEven(value);
    if (!(r >= lo && r <= hi)) return false;
    out = static_cast<std::int16_t>(r);
    return true;
}

// An item's argument is the text after the item's first blank up to the end of the line, so items
// that follow one another without a blank share one argument. The first-blank search and the
// argument's number and closing delimiter are kept for the last blank found.
class Arguments {
public:
    explicit Arguments(std::string_view line) : s_(line) {}

    // Start of the argument of the item at `pos`, or npos when it has none.
    std::size_t StartFor(std::size_t pos) {
        const std::size_t from = pos + 1;
        if (!(searched_ && from >= searchedFrom_ && (blankAt_ == npos || from <= blankAt_))) {
            searched_ = true;
            searchedFrom_ = from;
            blankAt_ = from < s_.size() ? s_.find_first_of(" \t", from) : npos;
            start_ = blankAt_ == npos ? npos : SkipBlanks(s_, blankAt_ + 1);
            if (start_ != npos && start_ >= s_.size()) start_ = npos;
            numberDone_ = false;
            closeDone_ = false;
        }
        return start_;
    }

    // The leading number of the argument that StartFor last returned (0 when it starts with none).
    double Number() {
        if (!numberDone_) {
            number_ = LeadingNumber(s_.substr(start_));
            numberDone_ = true;
        }
        return number_;
    }

    // Position of the closing delimiter of the argument that StartFor last returned, or npos.
    std::size_t Close() {
        if (!closeDone_) {
            close_ = s_.find(s_[start_], start_ + 1);
            closeDone_ = true;
        }
        return close_;
    }

private:
    std::string_view s_;
    bool searched_ = false;
    std::size_t searchedFrom_ = 0;
    std::size_t blankAt_ = npos;
    std::size_t start_ = npos;
    bool numberDone_ = false;
    double number_ = 0;
    bool closeDone_ = false;
    std::size_t close_ = npos;
};

// The parenthesised groups of a B item, starting right after the item's letter. Returns the
// position after the last group, where reading goes on with the next item, or npos when the line
// cannot be read any further (the caller then rejects it).
std::size_t ReadBounds(std::string_view s, std::size_t rem, const GsParserState& st, GsParsedLine& out, bool& error) {
    bool first = true;
    for (;;) {
        const std::size_t open = s.find('(', rem);
        const std::size_t close = s.find(')', rem);
        if (open == npos && close == npos) {
            // A B item without any group bounds nothing: the line is refused rather than guessed at.
            if (first) return npos;
            return rem;
        }
        if (open == npos) {
            if (first) return npos;  // ")" without "(" right after the item
            return rem;
        }
        if (close == npos) return npos;  // "(" without ")"
        if (close < open) return npos;   // ")" before its "("

        const std::string_view group = TrimView(s.substr(open + 1, close - open - 1));
        const std::size_t comma = group.find(',');
        if (comma == npos) return npos;  // no comma after the parameter number

        std::size_t index = 0;
        std::int16_t param = 0;
        if (RoundedInRange(LeadingNumber(group.substr(0, comma)), 1, st.Params, param)) {
            index = static_cast<std::size_t>(param - 1);
        } else {
            error = true;  // applied to parameter 1
        }

        const std::string_view rest = group.substr(comma + 1);
        const std::size_t comma2 = rest.find(',');
        if (comma2 != npos) {
            std::int16_t low = 0;
            std::int16_t high = 0;
            constexpr int lo16 = std::numeric_limits<std::int16_t>::min();
            constexpr int hi16 = std::numeric_limits<std::int16_t>::max();
            if (!RoundedInRange(LeadingNumber(rest.substr(0, comma2)), lo16, hi16, low) ||
                !RoundedInRange(LeadingNumber(rest.substr(comma2 + 1)), lo16, hi16, high)) {
                return npos;  // a bound that does not fit 16 bits
            }
            if (high < low) {
                error = true;
            } else {
                out.Low[index] = low;
                out.High[index] = high;
            }
        } else {
            const std::string_view arg = TrimView(rest);
            const std::size_t end = arg.empty() ? npos : arg.find(arg[0], 1);
            if (end == npos) {
                error = true;
            } else {
                const std::string_view name = TrimView(arg.substr(1, end - 1));
                if (name.empty()) error = true;
                else out.RoiNames[index] = std::string(name);
            }
        }
        first = false;
        rem = close + 1;
    }
}

// The "(parameter, channels)" of an X or Y item of a matrix line, starting right after the item's
// letter; only blanks or the rest of the item's word may stand before the "(". Returns the
// position after the ")", or npos when the item cannot be read (the caller then rejects the line).
std::size_t ReadAxis(std::string_view s, std::size_t rem, const GsParserState& st, std::int16_t& param,
                     std::int32_t& channels, std::string& problem) {
    const std::size_t open = s.find_first_of("(,", rem);
    if (open == npos || s[open] != '(') return npos;
    const std::size_t close = s.find(')', open + 1);
    if (close == npos) return npos;
    const std::string_view group = TrimView(s.substr(open + 1, close - open - 1));
    const std::size_t comma = group.find(',');
    if (comma == npos) return npos;
    if (!RoundedInRange(LeadingNumber(group.substr(0, comma)), 1, st.Params, param)) return npos;
    const double n = LeadingNumber(group.substr(comma + 1));
    if (!(n >= 0 && n <= kMatrixMaxChannels * 2) || !MatrixChannelsAllowed(static_cast<std::int64_t>(n)) ||
        static_cast<double>(static_cast<std::int64_t>(n)) != n) {
        problem = "A matrix axis has 256, 512, 1024, 2048 or 4096 channels.";
        return npos;
    }
    channels = static_cast<std::int32_t>(n);
    return close + 1;
}

}  // namespace

std::vector<std::string_view> GtBldrMfntSplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    for (;;) {
        const std::size_t p = rest.find_first_of("\r\n");
        if (p == npos) {
            lines.push_back(TrimView(rest));
            return lines;
        }
        lines.push_back(TrimView(rest.substr(0, p)));
        std::size_t q = p + 1;
        if (q < rest.size() && (rest[q] == '\r' || rest[q] == '\n') && rest[q] != rest[p]) ++q;
        rest = TrimView(rest.substr(q));
    }
}

GsParsedLine GtBldrMfntParseItems(std::string_view raw, GsParserState& st) {
    GsParsedLine out;
    const std::string_view s = TrimView(raw);
    const std::size_t n = s.size();
    if (n == 0 || s[0] == '\'') return out;

    bool error = false;
    bool stateOnly = true;
    bool hasF = false;
    bool hasS = false;
    Arguments args(s);

    // The next item starts after the first comma at or after `from`.
    auto after = [&](std::size_t from) {
        const std::size_t c = from < n ? s.find(',', from) : npos;
        return c == npos ? n : SkipBlanks(s, c + 1);
    };

    std::size_t pos = 0;
    while (pos < n) {
        const char item = static_cast<char>(std::toupper(static_cast<unsigned char>(s[pos])));
        switch (item) {
            case ',':  // empty item
                error = true;
                stateOnly = false;
                pos = SkipBlanks(s, pos + 1);
                break;
            case 'D':
                st.Enable = 0;
                pos = after(pos + 1);
                break;
            case 'E':
                st.Enable = 1;
                pos = after(pos + 1);
                break;
            case 'C':
            case 'P': {
                std::int16_t value = 0;
                const bool ok = args.StartFor(pos) != npos && RoundedInRange(args.Number(), 1, 8, value);
                if (!ok) error = true;
                (item == 'C' ? st.Chain : st.Params) = ok ? value : 0;
                pos = after(pos + 1);
                break;
            }
            case 'F': {
                stateOnly = false;
                hasF = true;
                std::int16_t value = 0;
                if (args.StartFor(pos) != npos && RoundedInRange(args.Number(), 1, st.Params, value)) {
                    out.Fill = value;
                } else {
                    error = true;
                }
                pos = after(pos + 1);
                break;
            }
            case 'S': {
                stateOnly = false;
                hasS = true;
                const std::size_t start = args.StartFor(pos);
                const std::size_t close = start == npos ? npos : args.Close();
                if (close == npos) {
                    error = true;
                    pos = after(pos + 1);
                } else {
                    out.SpectrumName = std::string(TrimView(s.substr(start + 1, close - start - 1)));
                    pos = after(close + 1);
                }
                break;
            }
            case 'N':
                stateOnly = false;
                out.Negative = 1;
                pos = after(pos + 1);
                break;
            case 'B': {
                stateOnly = false;
                const std::size_t next = ReadBounds(s, pos + 1, st, out, error);
                if (next == npos) {
                    error = true;
                    pos = n;
                } else {
                    pos = SkipBlanks(s, next);
                }
                break;
            }
            case 'M': {
                // A matrix line: at most one M, X and Y each, so that a line of them stays linear.
                stateOnly = false;
                const std::size_t start = out.Matrix ? npos : args.StartFor(pos);
                const std::size_t close = start == npos ? npos : args.Close();
                out.Matrix = true;
                if (close == npos) {
                    error = true;
                    pos = n;
                } else {
                    out.MatrixName = std::string(TrimView(s.substr(start + 1, close - start - 1)));
                    if (out.MatrixName.empty()) error = true;
                    pos = after(close + 1);
                }
                break;
            }
            case 'X':
            case 'Y': {
                stateOnly = false;
                std::int16_t& param = item == 'X' ? out.XParam : out.YParam;
                std::int32_t& channels = item == 'X' ? out.XChannels : out.YChannels;
                const std::size_t next = param != 0 ? npos : ReadAxis(s, pos + 1, st, param, channels, out.Problem);
                if (next == npos) {
                    error = true;
                    pos = n;
                } else {
                    pos = after(next);
                }
                break;
            }
            case '\'':  // comment after other items: the rest of the line is ignored
                stateOnly = false;
                pos = n;
                break;
            default:  // unknown item: the rest of the line is ignored
                error = true;
                stateOnly = false;
                pos = n;
                break;
        }
    }

    if (stateOnly) {
        out.Verdict = error ? 0 : -1;
        return out;
    }
    out.Verdict = 0;
    if (out.Matrix || out.XParam != 0 || out.YParam != 0) {
        // A matrix line holds M, X and Y (and B to gate it), never F, S or N.
        out.Bounded =
            std::any_of(out.RoiNames.begin(), out.RoiNames.end(), [](const std::string& r) { return !r.empty(); });
        for (int k = 0; k < kGsMaxParams; ++k)
            out.Bounded = out.Bounded || out.Low[static_cast<std::size_t>(k)] != 1 ||
                          out.High[static_cast<std::size_t>(k)] != 8192;
        if (error || !out.Matrix || out.XParam == 0 || out.YParam == 0 || hasF || hasS || out.Negative != 0) return out;
        if (out.XParam > st.Params || out.YParam > st.Params) return out;
        if (st.Chain == 0 || st.Params == 0) return out;
        out.Verdict = -1;
        out.Create = st.Enable != 0;
        return out;
    }
    if (error || !hasF || !hasS) return out;
    // A P item after F may have lowered the parameter count below the histogrammed parameter; the
    // event would then have no such value.
    if (out.Fill > st.Params) return out;
    if (st.Chain == 0 || st.Params == 0) return out;
    out.Verdict = -1;
    out.Create = st.Enable != 0;
    return out;
}

}  // namespace orv
