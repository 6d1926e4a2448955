// The GateSet definition language: one line of items against the parser state, with no access to
// the program, so that it can be driven by tests and fuzzing on its own.
//
// Every search below starts where the previous one of its kind stopped (or is answered from a
// cache keyed by that position), so a line costs time linear in its length however its items are
// arranged: "C,C,C, ... 1" or a megabyte of commas must not turn into a quadratic scan.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "core/MatrixTable.h"
#include "core/StringM.h"
#include "gatesets/GsBuilder.h"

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

// The parts of a reason joined (appended one by one: GCC 12 warns falsely about the temporaries of
// chained string additions in optimised builds).
std::string Joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const std::string_view p : parts) out.append(p);
    return out;
}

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
            if (first) {
                out.Reason = "B needs its bounds in parentheses: B(parameter, low, high) or B(parameter, 'spectrum')";
                return npos;
            }
            return rem;
        }
        if (open == npos) {
            if (first) {  // ")" without "(" right after the item
                out.Reason = "B needs \"(\" before its bounds";
                return npos;
            }
            return rem;
        }
        if (close == npos || close < open) {  // "(" without ")", or ")" before its "("
            out.Reason = "a B bound has \"(\" and \")\" that do not pair";
            return npos;
        }

        const std::string_view group = TrimView(s.substr(open + 1, close - open - 1));
        const std::size_t comma = group.find(',');
        if (comma == npos) {  // no comma after the parameter number
            out.Reason = "a B bound needs a comma after its parameter number";
            return npos;
        }

        std::size_t index = 0;
        std::int16_t param = 0;
        if (RoundedInRange(LeadingNumber(group.substr(0, comma)), 1, st.Params, param)) {
            index = static_cast<std::size_t>(param - 1);
        } else {
            error = true;  // applied to parameter 1
            if (out.Reason.empty())
                out.Reason =
                    Joined({"a B parameter number must be 1 to P (P is ", std::to_string(st.Params), " here)"});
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
                out.Reason = "a B bound must be a whole number from -32768 to 32767";
                return npos;
            }
            if (high < low) {
                error = true;
                if (out.Reason.empty()) out.Reason = "a B bound's high limit is below its low limit";
            } else {
                out.Low[index] = low;
                out.High[index] = high;
            }
        } else {
            const std::string_view arg = TrimView(rest);
            const std::size_t end = arg.empty() ? npos : arg.find(arg[0], 1);
            if (end == npos) {
                error = true;
                if (out.Reason.empty()) out.Reason = "a B region needs its spectrum name between two quotes";
            } else {
                const std::string_view name = TrimView(arg.substr(1, end - 1));
                if (name.empty()) {
                    error = true;
                    if (out.Reason.empty()) out.Reason = "a B region names no spectrum";
                } else out.RoiNames[index] = std::string(name);
            }
        }
        first = false;
        rem = close + 1;
    }
}

// The "(parameter, channels)" of an X or Y item of a matrix line, starting at its "(" (`open`).
// Returns the position after the ")", or npos with the reason when the item cannot be read (the
// caller then rejects the line).
std::size_t ReadAxis(std::string_view s, std::size_t open, char item, const GsParserState& st, std::int16_t& param,
                     std::int32_t& channels, std::string& reason) {
    const std::string_view name(&item, 1);
    const std::size_t close = s.find(')', open + 1);
    const std::string_view group = close == npos ? std::string_view() : TrimView(s.substr(open + 1, close - open - 1));
    const std::size_t comma = group.find(',');
    if (close == npos || comma == npos) {
        reason = Joined({name, " needs its parameter and channels in parentheses: ", name, "(parameter, channels)"});
        return npos;
    }
    if (!RoundedInRange(LeadingNumber(group.substr(0, comma)), 1, st.Params, param)) {
        param = 0;
        reason = Joined({name, " needs a parameter number from 1 to P (P is ", std::to_string(st.Params), " here)"});
        return npos;
    }
    const double n = LeadingNumber(group.substr(comma + 1));
    if (!(n >= 0 && n <= kMatrixMaxChannels * 2) || !MatrixChannelsAllowed(static_cast<std::int64_t>(n)) ||
        static_cast<double>(static_cast<std::int64_t>(n)) != n) {
        reason = "a matrix axis has 256, 512, 1024, 2048 or 4096 channels";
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
    // The first fault sets the reason; later ones only count.
    auto fault = [&](const std::string& why) {
        error = true;
        if (out.Reason.empty()) out.Reason = why;
    };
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
                fault("an empty item (two commas in a row)");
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
                if (!ok) fault(Joined({std::string_view(&item, 1), " needs a number from 1 to 8"}));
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
                    fault(
                        Joined({"F needs a parameter number from 1 to P (P is ", std::to_string(st.Params), " here)"}));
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
                    fault("S needs its spectrum name between two quotes");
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
                    if (out.Reason.empty()) out.Reason = "B cannot be read";
                    pos = n;
                } else {
                    pos = SkipBlanks(s, next);
                }
                break;
            }
            case 'M': {
                // A matrix line: at most one M, X and Y each, so that a line of them stays linear.
                stateOnly = false;
                const bool again = out.Matrix;
                const std::size_t start = again ? npos : args.StartFor(pos);
                const std::size_t close = start == npos ? npos : args.Close();
                out.Matrix = true;
                if (close == npos) {
                    fault(again ? "a matrix line has one M" : "M needs its matrix name between two quotes");
                    pos = n;
                } else {
                    out.MatrixName = std::string(TrimView(s.substr(start + 1, close - start - 1)));
                    if (out.MatrixName.empty()) fault("M names no matrix");
                    pos = after(close + 1);
                }
                break;
            }
            case 'X':
            case 'Y': {
                // An axis of a matrix line, X(parameter, channels); without its "(" it is no item,
                // as it always was.
                const std::size_t open = s.find_first_of("(,", pos + 1);
                if (open == npos || s[open] != '(') {
                    fault(Joined({"\"", s.substr(pos, 1), "\" is no item (items are C, P, E, D, F, S, N and B)"}));
                    stateOnly = false;
                    pos = n;
                    break;
                }
                stateOnly = false;
                std::int16_t& param = item == 'X' ? out.XParam : out.YParam;
                std::int32_t& channels = item == 'X' ? out.XChannels : out.YChannels;
                std::string why;
                const std::size_t next = param != 0 ? npos : ReadAxis(s, open, item, st, param, channels, why);
                if (next == npos) {
                    fault(why.empty() ? Joined({"a matrix line has one ", std::string_view(&item, 1)}) : why);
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
                fault(Joined({"\"", s.substr(pos, 1), "\" is no item (items are C, P, E, D, F, S, N and B)"}));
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
        if (error) return out;
        if (hasF || hasS || out.Negative != 0) {
            out.Reason = "a matrix line holds M, X, Y and B, never F, S or N";
            return out;
        }
        if (!out.Matrix || out.XParam == 0 || out.YParam == 0) {
            out.Reason = !out.Matrix ? "a matrix needs M(name), the matrix it fills"
                                     : "a matrix needs X(parameter, channels) and Y(parameter, channels)";
            return out;
        }
        if (out.XParam > st.Params || out.YParam > st.Params) {
            out.Reason = Joined({"a matrix axis names parameter ", std::to_string(std::max(out.XParam, out.YParam)),
                                 " but P is ", std::to_string(st.Params)});
            return out;
        }
        if (st.Chain == 0 || st.Params == 0) {
            out.Reason = "no valid C (chain) and P (parameter count) before this matrix";
            return out;
        }
        out.Verdict = -1;
        out.Create = st.Enable != 0;
        return out;
    }
    if (error) return out;
    if (!hasF || !hasS) {
        out.Reason = !hasF ? "a GateSet needs F(parameter), the parameter it histograms"
                           : "a GateSet needs S(name), the spectrum it fills";
        return out;
    }
    // A P item after F may have lowered the parameter count below the histogrammed parameter; the
    // event would then have no such value.
    if (out.Fill > st.Params) {
        out.Reason = Joined({"F names parameter ", std::to_string(out.Fill), " but P is ", std::to_string(st.Params)});
        return out;
    }
    if (st.Chain == 0 || st.Params == 0) {
        out.Reason = "no valid C (chain) and P (parameter count) before this GateSet";
        return out;
    }
    out.Verdict = -1;
    out.Create = st.Enable != 0;
    return out;
}

}  // namespace orv
