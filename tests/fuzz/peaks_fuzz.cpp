// PEAKS and FIT lines come from other programs, and the search and the fits take whatever counts a
// spectrum holds: every input must give one line of JSON, and a fit either a result with finite
// figures or a refusal with its reason, never a fault or a hang.
//
// The first byte chooses: even, the rest is a PEAKS or FIT line's arguments for a spectrum of
// peaks on a background; odd, the rest is a spectrum of its own (each byte a count, 200 meaning
// -1) searched and fitted over a region that its first two bytes give.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/PeakFitM.h"
#include "support/Fakes.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

orv::test::TestProgram& Program() {
    static orv::test::TestProgram* p = [] {
        auto* t = new orv::test::TestProgram;
        orv::DisplayM& d = (*t)->Display;
        d.InitSpectrumTable();
        d.SetSpectrumCount(0);
        d.SpcNames[0] = "S";
        t->controls.ListAdd("OrvGphCmBx", "S [Chain(1)/ID(1)]", 0);
        t->controls.SetListIndex("OrvGphCmBx", 0);
        for (int c = 0; c < orv::kChannels; ++c) {
            double v = 40 * std::exp(-c / 3000.0) + 2;
            for (const double at : {600.0, 2000.0, 2009.0, 5000.0})
                v += 900 * std::exp(-0.5 * (c - at) * (c - at) / 6.0);
            d.Data(0)[c] = std::floor(v);
        }
        d.SpcDefs[0].Active = 1;
        d.SpcDefs[0].SelTime[std::size_t(d.SpcDefs[0].DataSel)] = 10;
        d.SelectSpectrum(0);
        return t;
    }();
    return *p;
}

void CheckFit(const orv::PeakFitResult& f) {
    if (!f.Ok) {
        Check(!f.Error.empty() && f.Peaks.empty());
        return;
    }
    Check(!f.Peaks.empty() && f.Peaks.size() <= std::size_t(orv::kMaxFitPeaks));
    Check(std::isfinite(f.ChiSquare) && f.Ndf > 0);
    for (const orv::FittedPeak& p : f.Peaks)
        Check(std::isfinite(p.Area) && p.Area > 0 && p.AreaSigma >= 0 && std::isfinite(p.AreaSigma) &&
              std::isfinite(p.Centroid) && std::isfinite(p.Fwhm) && p.Fwhm > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        orv::test::TestProgram& t = Program();
        const char* verb = data[0] % 4 == 0 ? "PEAKS" : "FIT";
        const std::optional<std::string> reply = t->LinkQuery.LinkQueryMfntAnswer(verb, "S " + std::string(rest));
        Check(reply.has_value() && reply->rfind("{\"ok\":", 0) == 0 && reply->find('\n') == std::string::npos);
        return 0;
    }
    std::vector<double> counts;
    for (const char c : rest) {
        const auto b = static_cast<unsigned char>(c);
        counts.push_back(b == 200 ? -1.0 : double(b));
    }
    const orv::PeakSearchResult found = orv::PeakFitMfntSearch(counts);
    for (const orv::FoundPeak& p : found.Peaks) Check(p.Channel >= 1 && p.Channel <= double(counts.size()));
    const int n = static_cast<int>(counts.size());
    const int lo = n > 0 ? 1 + static_cast<unsigned char>(rest[0]) % n : 1;
    const int hi = n > 1 ? 1 + static_cast<unsigned char>(rest[1]) % n : 1;
    for (const int peaks : {0, 1, 3}) {
        orv::PeakFitOptions o;
        o.Peaks = peaks;
        o.Tail = peaks == 1 && n % 2 == 0;
        o.Step = peaks == 3;
        CheckFit(orv::PeakFitMfntFit(counts, lo, hi, o));
    }
    return 0;
}
