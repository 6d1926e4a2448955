// orv-sort: sorts a list-mode file into spectra with the program's own decoder and GateSet
// evaluation, and writes them as a data-log file. See orv-sort.1.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/FileIo.h"
#include "core/Windows1252.h"
#include "listmode/ListModeFormat.h"
#include "listmode/ListModeSort.h"

namespace {

// Turns one recorded list-mode file into a data-log file of spectra from the command line. The
// arguments are checked first, then the optional GateSet and configuration texts are loaded into
// the sort options, and only then is the recording opened, mapped if possible and otherwise as a
// stream. A reader over that source must get through the header before the sorter is run on it.
// The result is written before the summary goes to stdout, while errors and the progress bar go to
// stderr, so the summary can be redirected alone.
constexpr const char* kUsage =
    "usage: orv-sort FILE.lst [--gatesets FILE.gst] [--config FILE.cfg] [--out DATAFILE] [--from S --to S]\n"
    "                [--jobs N]\n";

// Exit codes: 0 sorted (also from a file cut short: it is sorted up to its last whole block and
// the summary says so), 1 wrong usage, 2 the file cannot be read or sorted, 3 the output failed.
enum Exit { kOk = 0, kUsageError = 1, kInputError = 2, kOutputError = 3 };

bool ReadText(const std::string& path, std::string& text, std::string& error) {
    // A configuration or GateSet file: a regular file of settings size, never a FIFO to wait on.
    orv::FileRead r = orv::ReadWholeFile(path, 16u << 20);
    // Anything but a complete read counts as failure. A missing file gets the system's own
    // wording, the other cases the reason given by the reader. The caller's text is left untouched
    // on failure.
    if (r.status != orv::FileRead::Status::Read) {
        error = r.status == orv::FileRead::Status::Missing ? std::strerror(ENOENT) : r.reason;
        return false;
    }
    text = std::move(r.bytes);
    return true;
}

// Accepts a text only if strtod consumes it to the end: "12.5" passes, while "12.5s", an empty
// text, "-1", "inf" and "nan" fail. The out value is written even on failure, so callers must look
// at the result first.
bool Seconds(const char* text, double& out) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(out) && out >= 0;
}

std::string DefaultOut(const std::string& list) {
    const std::string suffix = ".lst";
    std::string base = list;
    // "run1.lst" gives "run1.sorted". The comparison is case-sensitive, so "RUN1.LST" becomes
    // "RUN1.LST.sorted", and a file named just ".lst" keeps its name and becomes ".lst.sorted".
    if (base.size() > suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
        base.resize(base.size() - suffix.size());
    return base + ".sorted";
}

void Progress(std::uint64_t done, std::uint64_t total) {
    // A total of zero means the size is unknown, as for a pipe. There is no fraction to show, and
    // the division below must not be reached.
    if (total == 0) return;
    const double f = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    const int width = 40;
    // At f = 0.5 this prints 20 equals signs and pads with 20 blanks, so the closing bracket stays
    // in place. The literal below holds exactly 40 signs, so a larger width needs a longer
    // literal. Both casts round down, so 100% appears only when the total is reached.
    const int filled = static_cast<int>(f * width);
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "========================================", width - filled, "",
                 static_cast<int>(f * 100));
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string list;
    std::optional<std::string> gstPath, cfgPath, outPath;
    orv::SortOptions options;
    bool haveFrom = false, haveTo = false;
    int jobs = orv::SortDefaultJobs();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i past the option's value so that the loop does not see it again. The reference a
        // stays bound to the option itself, which the --from/--to branch relies on afterwards. The
        // returned pointer stays valid because args is never changed. The next argument is taken
        // even if it starts with a dash.
        const auto value = [&](const char* what) -> const char* {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "orv-sort: %s needs a value\n%s", what, kUsage);
                std::exit(kUsageError);
            }
            return args[++i].c_str();
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return kOk;
        } else if (a == "--gatesets") {
            gstPath = value("--gatesets");
        } else if (a == "--config") {
            cfgPath = value("--config");
        } else if (a == "--out") {
            outPath = value("--out");
        } else if (a == "--jobs") {
            const char* v = value("--jobs");
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            // Rejects "8x" through the end pointer. A number too large for long is clamped by
            // strtol and so fails the upper limit as well.
            if (end == v || *end != '\0' || n < 1 || n > 64) {
                std::fprintf(stderr, "orv-sort: --jobs wants a number of threads from 1 to 64, not \"%s\"\n", v);
                return kUsageError;
            }
            jobs = static_cast<int>(n);
        } else if (a == "--from" || a == "--to") {
            const char* v = value(a.c_str());
            double s = 0;
            if (!Seconds(v, s)) {
                std::fprintf(stderr, "orv-sort: %s wants seconds since the start of the run (0 or more), not \"%s\"\n",
                             a.c_str(), v);
                return kUsageError;
            }
            (a == "--from" ? options.From : options.To) = s;
            (a == "--from" ? haveFrom : haveTo) = true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "orv-sort: unknown option %s\n%s", a.c_str(), kUsage);
            return kUsageError;
        } else if (list.empty()) {
            list = a;
        } else {
            std::fprintf(stderr, "orv-sort: one list-mode file per run (sort several by running it once per file)\n%s",
                         kUsage);
            return kUsageError;
        }
    }
    if (list.empty()) {
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    // Checked after the loop because the two options may come in either order, and only if both
    // were given, so that a default is not compared. Equal times are refused too: the range would
    // be empty.
    if (haveFrom && haveTo && options.To <= options.From) {
        std::fprintf(stderr, "orv-sort: --to must lie after --from\n");
        return kUsageError;
    }
    std::string error;
    if (gstPath) {
        std::string text;
        if (!ReadText(*gstPath, text, error)) {
            std::fprintf(stderr, "orv-sort: cannot read the GateSet file %s: %s\n", gstPath->c_str(), error.c_str());
            return kInputError;
        }
        // GateSet and configuration files are 8-bit text; the program works in UTF-8, as the
        // recording's own texts are.
        options.GateSetText = orv::Windows1252ToUtf8(text);
    }
    if (cfgPath) {
        std::string text;
        if (!ReadText(*cfgPath, text, error)) {
            std::fprintf(stderr, "orv-sort: cannot read the configuration file %s: %s\n", cfgPath->c_str(),
                         error.c_str());
            return kInputError;
        }
        options.ConfigText = orv::Windows1252ToUtf8(text);
    }
    const std::string out = outPath ? *outPath : DefaultOut(list);

    // A regular file is mapped, so that no thread copies its blocks; anything else (a pipe, a
    // device) is read as a stream. The frames in flight lie within a few blocks per thread of
    // the reading.
    const std::size_t keepBehind = (2 * static_cast<std::size_t>(jobs) + 4) * orv::kListBlockTarget;
    // Both sources are declared before the reader and therefore outlive it. The optional lets the
    // mapping be dropped if the file turns out not to be mappable.
    std::optional<orv::MappedListSource> mapped(std::in_place, list, keepBehind);
    std::optional<orv::FileListSource> stream;
    orv::IListSource* source = &*mapped;
    std::uint64_t total = mapped->Size();
    if (!mapped->Ok()) {
        // From here source points at a destroyed object until it is set to the stream below.
        mapped.reset();
        stream.emplace(list);
        if (!stream->Ok()) {
            std::fprintf(stderr, "orv-sort: cannot open %s: %s\n", list.c_str(), stream->Error().c_str());
            return kInputError;
        }
        source = &*stream;
        // Switches the progress bar off, as Progress returns at once for a zero total.
        total = 0;
    }
    orv::ListModeReader reader(*source);
    if (!reader.ReadHeader()) {
        std::fprintf(stderr, "orv-sort: %s cannot be sorted: %s\n", list.c_str(), reader.Problem().c_str());
        return kInputError;
    }
    // The bar redraws itself with carriage returns, which would only clutter a log file.
    const bool bar = ::isatty(STDERR_FILENO) == 1;
    auto sorted = orv::SortListFile(reader, options, jobs, error, [&] {
        if (bar) Progress(reader.GoodOffset(), total);
    });
    if (!sorted) {
        std::fprintf(stderr, "orv-sort: %s cannot be sorted: %s\n", list.c_str(), error.c_str());
        return kInputError;
    }
    if (bar) {
        // Completes the bar, since the last callback need not have come at the very end. For a
        // stream only the newline is printed.
        Progress(total, total);
        std::fputc('\n', stderr);
    }
    orv::ListModeSorter& sorter = *sorted;
    if (!sorter.WriteDataLog(out, error)) {
        std::fprintf(stderr, "orv-sort: cannot write %s: %s\n", out.c_str(), error.c_str());
        return kOutputError;
    }

    const orv::SortSummary s = sorter.Summary();
    std::printf("%s: %s\n", list.c_str(), reader.Summary().c_str());
    std::printf("sorted %llu bytes, acquisition time %.3f s, into %s\n", static_cast<unsigned long long>(s.BytesSorted),
                s.AcquisitionSeconds, out.c_str());
    if (s.BytesLost > 0)
        std::printf("not recorded during the run (gaps): %llu bytes\n", static_cast<unsigned long long>(s.BytesLost));
    for (const orv::SortGroupSummary& g : s.Groups)
        std::printf("  %-40s events %.0f, framing error episodes %.0f\n", g.Modules.c_str(), g.Events, g.ErrorEpisodes);
    for (const orv::MatrixCounts& m : sorter.Counts().Matrices)
        std::printf("  matrix %-33s events %llu, into %s.mtx\n", m.Def.Name.c_str(),
                    static_cast<unsigned long long>(m.Events), out.c_str());
    for (const orv::SortGateSummary& g : s.GateSets) {
        // A GateSet that tested no events shows 0 % instead of dividing by zero; 50 accepted of
        // 200 tested gives 25.00 %.
        const double share = g.Tested ? 100.0 * static_cast<double>(g.Accepted) / static_cast<double>(g.Tested) : 0.0;
        std::printf("  GateSet %-32s #%-3d tested %llu, accepted %llu (%.2f %%)\n", g.Spectrum.c_str(), g.Number,
                    static_cast<unsigned long long>(g.Tested), static_cast<unsigned long long>(g.Accepted), share);
    }
    return kOk;
}
