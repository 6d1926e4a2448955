#include "advisory/DataLogBlocks.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/DataSelections.h"
#include "core/Errors.h"
#include "core/StringM.h"
#include "core/Windows1252.h"

namespace orv {

namespace {
constexpr const char* kRule = "*****-----*****-----*****-----*****-----*****-----*****-----*****-----*****-----";
constexpr const char* kCrLf = "\r\n";
}  // namespace

std::string DataLogFirstLine(const std::string& path) { return "// " + Utf8ToWindows1252Replacing(path) + kCrLf; }

// A count in format "0". Save Data runs inside the timer tick, so whole numbers, which counts
// are, take a cheap route; anything else goes through the general formatter.
void AppendDataLogCount(std::string& out, double value) {
    if (value == std::floor(value) && std::fabs(value) < 9.0e15) {
        char buffer[24];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        out.append(buffer, r.ptr);
        return;
    }
    out += FormatNumber(value, "0");
}

std::optional<SelectionBlock> SelectionBlockFrom(const SpectrumCounts& d, int spectrum, int sel) {
    if (sel < 0 || sel > 6 || spectrum < 0 || spectrum > d.LastSpectrum ||
        spectrum >= static_cast<int>(d.SpcDefs.size())) {
        throw OrvError(kErrSubscriptOutOfRange, ErrorDescription(kErrSubscriptOutOfRange));
    }
    const SpectrumDef& def = d.SpcDefs[static_cast<std::size_t>(spectrum)];
    if (def.SelTime[static_cast<std::size_t>(sel)] == 0 || def.Active != 1) return std::nullopt;

    const int n = def.Length / DataSelectionOf(sel).Divisor;
    // The block starts where acquisition fills the selection. For a spectrum shorter than 256
    // channels acquisition lays its selections out over all 8192 channels, so n * its place would
    // write channels that acquisition never fills.
    std::int16_t first = 0, width = 0, divisor = 0;
    SelectionRange(sel, def.Length, first, width, divisor);
    if (n < 0 || first + n > kChannels || static_cast<std::size_t>(spectrum + 1) * kChannels > d.SpcData.size()) {
        throw OrvError(kErrSubscriptOutOfRange, ErrorDescription(kErrSubscriptOutOfRange));
    }
    SelectionBlock b;
    b.Spectrum = spectrum;
    b.Sel = sel;
    b.Label = DataSelectionOf(sel).Label;
    b.Divisor = DataSelectionOf(sel).Divisor;
    b.First = first;
    b.Channels = n;
    b.Time = def.SelTime[static_cast<std::size_t>(sel)];
    b.Counts = d.Data(spectrum) + first;
    return b;
}

void AppendSelectionBlock(std::string& out, const SelectionBlock& b) {
    // Room for the block (a few digits per count), grown geometrically: a log of many blocks is
    // not copied again for each one.
    const std::size_t need = out.size() + static_cast<std::size_t>(std::max(b.Channels, 0)) * 8 + 512;
    if (out.capacity() < need) out.reserve(std::max(need, 2 * out.capacity()));
    out += kRule;
    out += kCrLf;
    // Data files are 8-bit text (Windows-1252), as the configuration and GateSet files are.
    const std::string listText = Utf8ToWindows1252Replacing(b.ListText);
    out += "*   " + listText + kCrLf;
    out += std::string("*   Data Selection   = ") + b.Label + kCrLf;
    out += "*   Sprectrum Length = " + FormatNumber(b.Channels, "0") + kCrLf;
    out += "*   Acquisition Time = " + GeneralNumber(b.Time) + kCrLf;
    out += kRule;
    out += kCrLf;
    out += "_" + listText + " " + b.Label + kCrLf;
    // The counts, a line each, formatted into a buffer of lines and appended a buffer at a time.
    char lines[16384];
    std::size_t used = 0;
    for (int i = 0; i < b.Channels; ++i) {
        const double value = b.Counts[i];
        if (used > sizeof lines - 32) {
            out.append(lines, used);
            used = 0;
        }
        if (value == std::floor(value) && std::fabs(value) < 9.0e15) {
            const auto r = std::to_chars(lines + used, lines + sizeof lines, static_cast<long long>(value));
            used = static_cast<std::size_t>(r.ptr - lines);
        } else {
            out.append(lines, used);
            used = 0;
            out += FormatNumber(value, "0");
        }
        lines[used++] = '\r';
        lines[used++] = '\n';
    }
    out.append(lines, used);
    out += kCrLf;
}

std::vector<int> DataLogSpectra(const std::vector<int>& listed, int lastSpectrum) {
    // Every entry counts, and a spectrum listed twice (fed by two GateSets) is written once: only
    // looking at the first LastSpectrum + 1 entries would write such a spectrum twice and leave out
    // whatever the duplicate pushed past that count.
    std::vector<bool> written(static_cast<std::size_t>(std::max<int>(lastSpectrum + 1, 0)), false);
    std::vector<int> out;
    for (const int spectrum : listed) {
        if (spectrum == -1) continue;
        if (spectrum >= 0 && spectrum < static_cast<int>(written.size())) {
            if (written[static_cast<std::size_t>(spectrum)]) continue;
            written[static_cast<std::size_t>(spectrum)] = true;
        }
        out.push_back(spectrum);
    }
    return out;
}

}  // namespace orv
