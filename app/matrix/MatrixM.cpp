// Projections of the matrices as spectra of the spectrum table.
#include "matrix/MatrixM.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/FileIo.h"
#include "core/StringM.h"
#include "display/DisplayM.h"
#include "gatesets/GtBldrM.h"
#include "matrix/MatrixFiles.h"

namespace orv {

namespace {
constexpr const char* kSpectrumList = "OrvGphCmBx";

// Channel range as shown in messages, the last channel included: 512 channels read "0..511".
std::string Range(int n) { return "0.." + IntText(n - 1); }

// Both ends of a window belong to it, so Hi must stay below n and a window of one channel has Lo
// == Hi.
bool Inside(const ChannelWindow& w, int n) { return w.Lo >= 0 && w.Lo <= w.Hi && w.Hi < n; }

// The cells x of row y (centre y + 0.5) inside the polygon, as half-open spans [from, to).
void PolygonSpans(const std::vector<std::pair<double, double>>& v, int y, int nx, std::vector<double>& cross,
                  std::vector<std::pair<int, int>>& spans) {
    // The caller passes the same two vectors for row after row, which saves allocations; what the
    // last row left must go first.
    cross.clear();
    spans.clear();
    const double yc = y + 0.5;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto& a = v[i];
        const auto& b = v[(i + 1) % v.size()];
        // An edge counts only when its ends lie on different sides of the row's centre. A vertex
        // exactly at the centre is thereby taken as below it for both of its edges and is not
        // counted twice, and a horizontal edge is skipped, which keeps the division below from
        // being by zero.
        if ((a.second > yc) == (b.second > yc)) continue;
        // The x at which the edge meets the centre line: from (2, 0) to (6, 4) at yc = 1.5 it is 2
        // + 1.5 * 4 / 4 = 3.5.
        cross.push_back(a.first + (yc - a.second) * (b.first - a.first) / (b.second - a.second));
    }
    // Sorted crossings alternate between entering and leaving the polygon, so they are taken in
    // pairs. A polygon that crosses itself follows the even-odd rule: a part enclosed twice is
    // outside.
    std::sort(cross.begin(), cross.end());
    for (std::size_t i = 0; i + 1 < cross.size(); i += 2) {
        // Cell x is inside when cross[i] <= x + 0.5 < cross[i + 1].
        const double from = std::ceil(cross[i] - 0.5);
        // Crossings at 2.5 and 6.5 give from = 2 and to = 6, the cells 2 to 5. Two spans that
        // share a crossing do not share a cell.
        const double to = std::ceil(cross[i + 1] - 0.5);
        // Clamped while still a double, because a far-off vertex could give a value that does not
        // fit an int. A span wholly beside the matrix shrinks to nothing and is dropped.
        const int f = static_cast<int>(std::clamp(from, 0.0, static_cast<double>(nx)));
        const int t = static_cast<int>(std::clamp(to, 0.0, static_cast<double>(nx)));
        if (t > f) spans.emplace_back(f, t);
    }
}
}  // namespace

// Returns an empty string on success, otherwise the reason as a sentence for the user. The results
// are cleared at the start and sized only after the last check, so after a failure both are empty.
// It changes nothing but its two outputs, which lets callers use it as a trial.
std::string MatrixProject(const MatrixCounts& m, const MatrixProjection& p, std::vector<double>& counts,
                          std::vector<double>& sigma) {
    const int nx = m.Def.XChannels;
    const int ny = m.Def.YChannels;
    counts.clear();
    sigma.clear();
    // The row pointers and loops below rely on Cells holding exactly nx * ny values.
    if (nx <= 0 || ny <= 0 || m.Cells.size() != static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny))
        return "matrix " + m.Def.Name + " has no cells";
    const std::uint32_t* cells = m.Cells.data();
    const auto row = [&](int y) { return cells + static_cast<std::size_t>(y) * static_cast<std::size_t>(nx); };
    using Kind = MatrixProjection::Kind;
    if (p.How == Kind::OntoX || p.How == Kind::OntoY) {
        const bool ontoX = p.How == Kind::OntoX;
        // Summed as 64-bit integers: a few full 32-bit cells would already overflow a 32-bit sum.
        // The conversion to double comes once, at the end.
        std::vector<std::uint64_t> sum(static_cast<std::size_t>(ontoX ? nx : ny), 0);
        const MatrixRegion& r = p.Region;
        if (r.Kind == MatrixRegion::Shape::Rectangle) {
            // A rectangle that reaches beyond the matrix is refused, whereas a polygon is cut off
            // at the edges.
            if (!(r.X0 >= 0 && r.X0 <= r.X1 && r.X1 < nx && r.Y0 >= 0 && r.Y0 <= r.Y1 && r.Y1 < ny))
                return "the rectangle lies outside matrix " + m.Def.Name + " (x " + Range(nx) + ", y " + Range(ny) +
                       ")";
            for (int y = r.Y0; y <= r.Y1; ++y) {
                const std::uint32_t* c = row(y);
                if (ontoX) {
                    for (int x = r.X0; x <= r.X1; ++x) sum[static_cast<std::size_t>(x)] += c[x];
                } else {
                    std::uint64_t s = 0;
                    for (int x = r.X0; x <= r.X1; ++x) s += c[x];
                    sum[static_cast<std::size_t>(y)] = s;
                }
            }
        } else {
            if (r.Vertices.size() < 3) return "a polygon needs at least 3 vertices";
            // A NaN or infinite coordinate would spoil the comparisons and the conversions to int
            // below.
            for (const auto& [vx, vy] : r.Vertices) {
                if (!std::isfinite(vx) || !std::isfinite(vy)) return "a polygon vertex is not a number";
            }
            double lo = r.Vertices[0].second, hi = lo;
            for (const auto& v : r.Vertices) {
                lo = std::min(lo, v.second);
                hi = std::max(hi, v.second);
            }
            // Rows that the polygon can touch: heights from 1.2 to 3.4 give rows 1 to 3. Row 3 has
            // its centre at 3.5, above the polygon, so PolygonSpans finds no span there. A polygon
            // wholly above or below the matrix leaves no rows and gives a spectrum of zeros.
            const int y0 = static_cast<int>(std::clamp(std::floor(lo), 0.0, static_cast<double>(ny)));
            const int y1 = static_cast<int>(std::clamp(std::ceil(hi), 0.0, static_cast<double>(ny)));
            std::vector<double> cross;
            std::vector<std::pair<int, int>> spans;
            for (int y = y0; y < y1; ++y) {
                PolygonSpans(r.Vertices, y, nx, cross, spans);
                const std::uint32_t* c = row(y);
                for (const auto& [f, t] : spans) {
                    if (ontoX) {
                        for (int x = f; x < t; ++x) sum[static_cast<std::size_t>(x)] += c[x];
                    } else {
                        // Added rather than assigned, since a concave polygon can have several
                        // spans in one row.
                        for (int x = f; x < t; ++x) sum[static_cast<std::size_t>(y)] += c[x];
                    }
                }
            }
        }
        counts.resize(sum.size());
        sigma.resize(sum.size());
        for (std::size_t i = 0; i < sum.size(); ++i) {
            counts[i] = static_cast<double>(sum[i]);
            // Plain sums of counts have the Poisson uncertainty √n; an empty channel gets 0.
            sigma[i] = std::sqrt(counts[i]);
        }
        return "";
    }

    // Gated: the windows lie on the other axis than the one projected onto.
    const bool ontoX = p.How == Kind::GatedOntoX;
    // "across" is the length of the axis that carries the windows, "along" that of the resulting
    // spectrum.
    const int across = ontoX ? ny : nx;
    const int along = ontoX ? nx : ny;
    const std::string axis = ontoX ? "y" : "x";
    if (!Inside(p.Peak, across)) return "the peak window lies outside " + axis + " " + Range(across);
    if (p.Background.empty() || p.Background.size() > 2) return "a gated projection has one or two background windows";
    int bgWidth = 0;
    for (const ChannelWindow& b : p.Background) {
        if (!Inside(b, across)) return "a background window lies outside " + axis + " " + Range(across);
        // Windows that share even one channel are refused, as both ends are inclusive: 10..20 and
        // 20..30 overlap. Shared counts would enter both P and B, and the uncertainty below treats
        // these as independent.
        if (b.Lo <= p.Peak.Hi && p.Peak.Lo <= b.Hi) return "a background window overlaps the peak window";
        bgWidth += b.Width();
    }
    if (p.Background.size() == 2) {
        const ChannelWindow& a = p.Background[0];
        const ChannelWindow& b = p.Background[1];
        // A channel in both background windows would be summed twice.
        if (a.Lo <= b.Hi && b.Lo <= a.Hi) return "the background windows overlap";
    }
    std::vector<std::uint64_t> peak(static_cast<std::size_t>(along), 0), bg(static_cast<std::size_t>(along), 0);
    // Adds a window's cells to what is already there, so two background windows end up in one sum.
    // Either direction walks the cells row by row, in memory order.
    const auto add = [&](const ChannelWindow& w, std::vector<std::uint64_t>& into) {
        if (ontoX) {
            for (int y = w.Lo; y <= w.Hi; ++y) {
                const std::uint32_t* c = row(y);
                for (int x = 0; x < nx; ++x) into[static_cast<std::size_t>(x)] += c[x];
            }
        } else {
            for (int y = 0; y < ny; ++y) {
                const std::uint32_t* c = row(y);
                std::uint64_t s = 0;
                for (int x = w.Lo; x <= w.Hi; ++x) s += c[x];
                into[static_cast<std::size_t>(y)] += s;
            }
        }
    };
    add(p.Peak, peak);
    for (const ChannelWindow& b : p.Background) add(b, bg);
    // Scales the background to the width of the peak window. With a peak 10 channels wide and 20
    // background channels, f = 0.5; P = 100 and B = 60 then give 100 - 30 = 70 counts with σ =
    // √(100 + 0.25 * 60) ≈ 10.7.
    const double f = static_cast<double>(p.Peak.Width()) / static_cast<double>(bgWidth);
    counts.resize(static_cast<std::size_t>(along));
    sigma.resize(static_cast<std::size_t>(along));
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double P = static_cast<double>(peak[i]);
        const double B = static_cast<double>(bg[i]);
        // The result may be negative where the background outweighs the peak; it is kept so, as
        // cutting it at zero would bias sums over the spectrum.
        counts[i] = P - f * B;
        sigma[i] = std::sqrt(P + f * f * B);
    }
    return "";
}

MatrixM::MatrixM(const MatrixMDeps& deps) : core_(deps) {}

// Gives the index in the matrix table, or a negative number when the name is unknown. Look it up
// again after a GateSet build rather than keep it, since the build lays the table out anew.
int MatrixM::MatrixMfntFind(const std::string& name) const { return FindMatrix(core_.Display.Matrices, name); }

// Makes a projection or replaces the one of the same name. The projection is tried first and
// refusals come before the first change, so a refused request leaves the list and the spectrum
// table as they were. The counts of the trial serve only for the length; MatrixMsbrRefresh fills
// the spectrum.
std::string MatrixM::MatrixMfntAddProjection(const MatrixProjection& p) {
    const std::string name = Trim(p.Spectrum);
    if (name.empty()) return "a projection needs the name of its spectrum";
    const int mi = MatrixMfntFind(p.Matrix);
    if (mi < 0) return "no matrix is named \"" + p.Matrix + "\"";
    std::vector<double> counts, sigma;
    const std::string why = MatrixProject(core_.Display.Matrices[static_cast<std::size_t>(mi)], p, counts, sigma);
    if (!why.empty()) return why;
    DisplayM& d = core_.Display;
    auto same = std::find_if(Projections.begin(), Projections.end(),
                             [&](const MatrixProjection& q) { return EqualsIgnoreCase(q.Spectrum, name); });
    // Only a name that belongs to a projection may be reused; otherwise the projection would
    // overwrite the counts of a measured spectrum.
    if (same == Projections.end() && d.FindSpectrum(name) >= 0)
        return "a spectrum named \"" + name + "\" exists already (a module's or a GateSet's)";
    if (same == Projections.end() && d.LastSpectrum >= 32766) return "the spectrum table is full";
    MatrixProjection kept = p;
    kept.Spectrum = name;
    if (same != Projections.end()) *same = kept;
    else Projections.push_back(kept);
    const int s = d.FindOrAddSpectrum(name);
    SpectrumDef& def = d.SpcDefs[static_cast<std::size_t>(s)];
    // The length stays between 256 and kChannels: a projection of 128 channels gets a spectrum of
    // length 256 whose upper half is zero.
    def.Length = static_cast<std::int16_t>(std::clamp<std::size_t>(counts.size(), 256, kChannels));
    def.DataSel = 0;
    d.SelectionsFollowLength(s);
    MatrixMsbrRefresh();
    return "";
}

std::string MatrixM::MatrixMfntExport(const std::string& format, const std::string& path, const std::string& name,
                                      bool replace) {
    std::string bytes;
    std::vector<FileIdentity> keep;
    // Checks and formatting are finished before the wait starts, so the callback works on a
    // finished copy of the bytes and does not read the matrix table.
    if (std::string why = MatrixMfntExportBytes(format, path, name, replace, bytes, keep); !why.empty()) return why;
    std::string problem;
    core_.svc.pump.RunWhileWaiting([&] {
        // Exceptions are turned into text inside the callback, so that the failure reaches the
        // caller as the return value like the other refusals.
        try {
            ReplaceFile(path, bytes, keep);
        } catch (const OrvError& e) {
            problem = "Cannot write " + path + ": " + e.Description();
        } catch (...) {
            problem = "Cannot write " + path;
        }
    });
    return problem;
}

// Does all of an export but the writing: checks the request and forms the bytes. The outputs bytes
// and keep are set only when the result is an empty string.
std::string MatrixM::MatrixMfntExportBytes(const std::string& format, const std::string& path, const std::string& name,
                                           bool replace, std::string& bytes, std::vector<FileIdentity>& keep) {
    const std::string fmt = UpperCase(format);
    if (fmt != "CSV" && fmt != "NPY") return "Unknown matrix export format \"" + format + "\": use csv or npy";
    if (path.empty() || path[0] != '/') return "the export path must be absolute (begin with /), not \"" + path + "\"";
    const int mi = MatrixMfntFind(name);
    if (mi < 0) return "no matrix is named \"" + name + "\"";
    // Tested before and apart from `replace`: asking for replacement does not allow an export over
    // one of the program's own files.
    const std::vector<OwnFile> own = core_.Orv.OrvMfntOwnFiles();
    if (const OwnFile* f = OwnFileAt(own, path))
        return "Export refused: " + path + " is " + f->what +
               ", which an export never replaces; export to another name";
    if (const std::string kind = NotARegularFile(path); !kind.empty())
        return "Export refused: " + path + ": " + kind +
               "; an export writes only regular files, so choose another name";
    struct stat st {};
    // lstat looks at the name itself and does not follow a symbolic link, so a link whose target
    // is gone still counts as existing.
    if (!replace && ::lstat(path.c_str(), &st) == 0)
        return "Export refused: " + path +
               " exists; ask for it to be replaced (EXPORT REPLACE ...) or choose another name";
    const MatrixCounts& m = core_.Display.Matrices[static_cast<std::size_t>(mi)];
    bytes = fmt == "CSV" ? MatrixCsvText(m) : MatrixNpyBytes(m);
    // Handed on to ReplaceFile with the bytes, so that the files to be kept are known at the time
    // of writing too.
    keep = OwnFileIds(own);
    return "";
}

// Forms what one Save Data adds to the companion file: a record for each matrix in table order, or
// nothing when there are no matrices.
std::string MatrixM::MatrixMfntCompanionBytes(const std::string& companionPath, const std::string& dataLogPath) {
    const DisplayM& d = core_.Display;
    if (d.Matrices.empty()) return "";
    std::string out;
    std::error_code ec;
    // The magic belongs at the start of the file alone; once the file exists, only records are
    // added.
    if (!std::filesystem::exists(companionPath, ec)) out = kMatrixFileMagic;
    MatrixSaveFacts facts;
    facts.DataLog = std::filesystem::path(dataLogPath).filename().string();
    facts.SavedUtc = core_.svc.clock.UtcSeconds();
    for (std::size_t i = 0; i < d.Matrices.size(); ++i) {
        // Reset for each matrix, so that one without a source spectrum is saved with time 0 and
        // not with the time of the matrix before it.
        facts.TimeSeconds = 0;
        const int src = SourceSpectrum(static_cast<int>(i));
        if (src >= 0) {
            const SpectrumDef& def = d.SpcDefs[static_cast<std::size_t>(src)];
            // DataSel indexes SelTime, so a value outside 0..6 leaves the time at 0.
            if (def.DataSel >= 0 && def.DataSel < 7)
                facts.TimeSeconds = def.SelTime[static_cast<std::size_t>(def.DataSel)];
        }
        out += MatrixCompanionRecord(d.Matrices[i], facts);
    }
    return out;
}

// The energy at a matrix channel as text with its unit, or an empty string when the axis has no
// source spectrum or that spectrum no calibration.
std::string MatrixM::MatrixMfntAxisEnergy(const std::string& name, bool x, int channel) const {
    const int mi = MatrixMfntFind(name);
    const int src = ParamSpectrum(mi, x);
    if (src < 0) return "";
    const EnergyCalibration& cal = core_.Display.SpcDefs[static_cast<std::size_t>(src)].Calib;
    const MatrixDef& def = core_.Display.Matrices[static_cast<std::size_t>(mi)].Def;
    const int channels = x ? def.XChannels : def.YChannels;
    if (!cal.Present || channels <= 0) return "";
    // A matrix axis is coarser than the calibrated spectrum: if it has a quarter of
    // kMatrixValueChannels, the divisor is 4, and FullChannelOf uses it to get back to the
    // channels of the calibration.
    const int divisor = kMatrixValueChannels / channels;
    return FormatNumber(cal.EnergyOf(FullChannelOf(channel + 1.0, divisor)), "0.0") + " " + cal.Unit;
}

// Finds the spectrum behind a matrix axis by way of the matrix's event group and the parameter's
// word in it. Returns -1 as soon as a link is missing. The index mi is used for MatrixSets
// although it comes from the table of matrices, so the two must keep the same order.
int MatrixM::ParamSpectrum(int mi, bool x) const {
    const GtBldrM& g = core_.GtBldr;
    const DisplayM& d = core_.Display;
    if (mi < 0 || static_cast<std::size_t>(mi) >= g.MatrixSets.size()) return -1;
    const GsMatrix& set = g.MatrixSets[static_cast<std::size_t>(mi)];
    const int group = set.Group;
    if (group < 0 || group > core_.Acquire.LastEventGroup ||
        static_cast<std::size_t>(group) >= core_.Acquire.EventGroups.size())
        return -1;
    const int param = x ? set.Def.XParam : set.Def.YParam;
    // Parameters are numbered from 1 and WordSpectra from 0: parameter 3 is read at index 2.
    if (param < 1 || param > kMaxGroupWords) return -1;
    const int src =
        core_.Acquire.EventGroups[static_cast<std::size_t>(group)].WordSpectra[static_cast<std::size_t>(param - 1)];
    return src >= 0 && static_cast<std::size_t>(src) < d.SpcDefs.size() ? src : -1;
}

void MatrixM::MatrixMsbrRefresh() {
    for (MatrixProjection& p : Projections) RefreshOne(p);
}

// Computes one projection anew and writes it to its spectrum, making the spectrum first if there
// is none. It is safe to repeat: the data are replaced, not added to, and the spectrum is listed
// once.
void MatrixM::RefreshOne(MatrixProjection& p) {
    DisplayM& d = core_.Display;
    int s = d.FindSpectrum(p.Spectrum);
    // A name another spectrum has taken meanwhile stays that spectrum's.
    if (p.Pending && s >= 0) return;
    if (s < 0) {
        // A projection read back from the configuration file: its spectrum is made once its matrix
        // is there and the projection can be made of it.
        const int mi = MatrixMfntFind(p.Matrix);
        // A trial run: without it a projection that cannot be made yet would leave an empty
        // spectrum in the table. The projection stays in the list and is tried again at the next
        // refresh.
        std::vector<double> counts, sigma;
        if (mi < 0 || d.LastSpectrum >= 32766 ||
            !MatrixProject(d.Matrices[static_cast<std::size_t>(mi)], p, counts, sigma).empty())
            return;
        s = d.FindOrAddSpectrum(p.Spectrum);
        if (s < 0) return;
        SpectrumDef& def = d.SpcDefs[static_cast<std::size_t>(s)];
        def.Length = static_cast<std::int16_t>(std::clamp<std::size_t>(counts.size(), 256, kChannels));
        def.DataSel = 0;
        d.SelectionsFollowLength(s);
        // From here on the spectrum of this name is the projection's own, and later refreshes may
        // write to it.
        p.Pending = false;
    }
    // The counts of all spectra lie in one array, kChannels values each, so spectrum s needs (s +
    // 1) * kChannels of them.
    if (static_cast<std::size_t>(s) >= d.SpcDefs.size() || d.SpcData.size() < (std::size_t(s) + 1) * kChannels) return;
    SpectrumDef& def = d.SpcDefs[static_cast<std::size_t>(s)];
    double* data = d.Data(s);
    const int mi = MatrixMfntFind(p.Matrix);
    std::vector<double> counts;
    // The uncertainties go straight into the projection, since the spectrum's data hold counts
    // only. They have the length of the projection, not of the spectrum.
    if (mi < 0 || !MatrixProject(d.Matrices[static_cast<std::size_t>(mi)], p, counts, p.Sigma).empty()) {
        // Its matrix is gone (a build without it) or changed its layout: the spectrum is empty.
        std::fill(data, data + kChannels, 0.0);
        p.Sigma.clear();
        def.Active = 0;
        return;
    }
    // Cleared over the full width first: a matrix rebuilt with fewer channels would otherwise
    // leave old counts above its last one.
    std::fill(data, data + kChannels, 0.0);
    std::copy_n(counts.begin(), std::min<std::size_t>(counts.size(), kChannels), data);
    double total = 0;
    for (double c : counts) total += c;
    // The sum of the projected counts, which for a gated projection is the net sum after
    // background and can be negative.
    d.SpcEventTotal[static_cast<std::size_t>(s)] = total;
    def.Defined = 1;
    def.Active = 1;
    // The time of its counts is that of the events of the matrix's group: the time of the module
    // spectrum of the x parameter.
    const int src = SourceSpectrum(mi);
    // Without a source spectrum the times already in the definition stay.
    if (src >= 0 && src != s) {
        def.SelTime = d.SpcDefs[static_cast<std::size_t>(src)].SelTime;
        def.SelStartUtc = d.SpcDefs[static_cast<std::size_t>(src)].SelStartUtc;
    }
    // Listed among the spectra, so that the display, Save Data, the exports and the link have it
    // (a GateSet build lists the spectra anew).
    IControls& c = core_.svc.controls;
    const int n = c.ListCount(kSpectrumList);
    for (int i = 0; i < n; ++i) {
        // Looked for by table index, not by name. As this runs at each refresh, the entry must not
        // be added a second time.
        if (c.ListData(kSpectrumList, i) == s) return;
    }
    // The earlier value is put back afterwards, not a fixed one, so a caller that had set UiBusy
    // itself finds it unchanged.
    const std::int16_t busy = d.State.UiBusy;
    d.State.UiBusy = -1;
    // A sole entry with data -1 stands for no spectrum. It is replaced by the new one, which is
    // also selected; otherwise the selection is left alone.
    if (n == 1 && c.ListData(kSpectrumList, 0) == -1) {
        c.ListRemove(kSpectrumList, 0);
        c.ListAdd(kSpectrumList, d.SpcNames[static_cast<std::size_t>(s)], s);
        c.SetListIndex(kSpectrumList, 0);
    } else {
        c.ListAdd(kSpectrumList, d.SpcNames[static_cast<std::size_t>(s)], s);
    }
    d.State.UiBusy = busy;
}

}  // namespace orv

namespace orv {

namespace {

// Key of a projection line in the configuration, used by both writer and reader; the reader
// ignores its case.
constexpr std::string_view kProjectionKey = "Matrix_Projection";

// A name in double quotes, a quote inside it doubled.
void AppendQuoted(std::string& out, std::string_view name) {
    // The name a"b is written as "a""b". Commas and equals signs need no such care, because
    // TakeQuoted reads up to the closing quote.
    out += '"';
    for (const char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The quoted name at the start of `rest` (blanks before it aside); `rest` then starts after it.
std::optional<std::string> TakeQuoted(std::string_view& rest) {
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    // On failure `rest` is left as it was; it moves on only past a complete name.
    if (i >= rest.size() || rest[i] != '"') return std::nullopt;
    std::string name;
    for (++i; i < rest.size(); ++i) {
        if (rest[i] != '"') {
            name += rest[i];
        } else if (i + 1 < rest.size() && rest[i + 1] == '"') {
            // Two quotes in a row are one quote of the name; the extra step skips the second,
            // which would otherwise be read as the end.
            name += '"';
            ++i;
        } else {
            rest.remove_prefix(i + 1);
            return name;
        }
    }
    // The text ended before the closing quote.
    return std::nullopt;
}

// One table for both directions, so that each kind is read back under the word it was written
// with. Changing a word makes existing configuration lines unreadable.
constexpr std::pair<MatrixProjection::Kind, std::string_view> kKindWords[] = {
    {MatrixProjection::Kind::OntoX, "onto_x"},
    {MatrixProjection::Kind::OntoY, "onto_y"},
    {MatrixProjection::Kind::GatedOntoX, "gated_onto_x"},
    {MatrixProjection::Kind::GatedOntoY, "gated_onto_y"},
};

}  // namespace

// Writes a projection as one line that MatrixProjectionOfLine can read, for example:
// Matrix_Projection = "sum", "gg", onto_x, rectangle, 0, 99, 10, 20. Pending and Sigma are not
// written, as they are set again after reading.
std::string MatrixProjectionLine(const MatrixProjection& p) {
    std::string out(kProjectionKey);
    out += " = ";
    AppendQuoted(out, p.Spectrum);
    out += ", ";
    AppendQuoted(out, p.Matrix);
    for (const auto& [kind, word] : kKindWords)
        if (kind == p.How) out += ", " + std::string(word);
    const auto number = [&](double v) { out += ", " + GeneralNumber(v); };
    if (p.How == MatrixProjection::Kind::OntoX || p.How == MatrixProjection::Kind::OntoY) {
        if (p.Region.Kind == MatrixRegion::Shape::Rectangle) {
            out += ", rectangle";
            // Both x limits come before the y limits; the reader takes the numbers in pairs in
            // this order.
            for (const int v : {p.Region.X0, p.Region.X1, p.Region.Y0, p.Region.Y1}) number(v);
        } else {
            out += ", polygon";
            for (const auto& [x, y] : p.Region.Vertices) {
                number(x);
                number(y);
            }
        }
    } else {
        number(p.Peak.Lo);
        number(p.Peak.Hi);
        // The number of background windows is not written; the reader infers it from the count of
        // numbers.
        for (const ChannelWindow& b : p.Background) {
            number(b.Lo);
            number(b.Hi);
        }
    }
    return out;
}

// Reads one configuration line, giving nothing if it has another key or is malformed in any part.
// Only the form is checked here: whether the matrix exists and the windows fit it is found out by
// MatrixProject later.
std::optional<MatrixProjection> MatrixProjectionOfLine(std::string_view line) {
    // The first equals sign ends the key; later ones can only be part of a name.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || !EqualsIgnoreCase(Trim(line.substr(0, eq)), kProjectionKey))
        return std::nullopt;
    std::string_view rest = line.substr(eq + 1);
    MatrixProjection p;
    const std::optional<std::string> spectrum = TakeQuoted(rest);
    const std::size_t comma = rest.find(',');
    // Only blanks may stand between the closing quote and the comma.
    if (!spectrum || comma == std::string_view::npos || !Trim(rest.substr(0, comma)).empty()) return std::nullopt;
    rest.remove_prefix(comma + 1);
    const std::optional<std::string> matrix = TakeQuoted(rest);
    if (!matrix || Trim(*spectrum).empty() || matrix->empty()) return std::nullopt;
    p.Spectrum = Trim(*spectrum);
    p.Matrix = *matrix;
    // The rest: ", kind[, shape], numbers".
    std::vector<std::string> words;
    // Splits at commas, keeping empty pieces. For ", onto_x, rectangle, 0, 9, 0, 9" the first word
    // is the empty one before the leading comma, the kind is word 1 and the shape word 2. The loop
    // runs up to and including rest.size(), so a trailing comma yields an empty last word.
    for (std::size_t at = 0; at <= rest.size();) {
        const std::size_t next = std::min(rest.find(',', at), rest.size());
        words.push_back(Trim(rest.substr(at, next - at)));
        at = next + 1;
    }
    if (words.size() < 3 || !words[0].empty()) return std::nullopt;
    bool known = false;
    for (const auto& [kind, word] : kKindWords) {
        if (!EqualsIgnoreCase(words[1], word)) continue;
        p.How = kind;
        known = true;
    }
    if (!known) return std::nullopt;
    const bool region = p.How == MatrixProjection::Kind::OntoX || p.How == MatrixProjection::Kind::OntoY;
    // The numbers start at word 3 after a shape, and at word 2 for a gated projection, which has
    // none.
    const std::size_t first = region ? 3 : 2;
    if (region && words.size() < 4) return std::nullopt;
    std::vector<double> numbers;
    for (std::size_t i = first; i < words.size(); ++i) {
        const std::optional<double> v = WholeNumber(words[i]);
        // Written as a negation so that NaN is refused too. The bound also keeps the later
        // conversion to int within range.
        if (!v || !(std::abs(*v) <= 1e6)) return std::nullopt;
        numbers.push_back(*v);
    }
    // Rectangle limits and windows must be whole channels; polygon corners do not pass through
    // here and may be fractions.
    const auto whole = [&](std::size_t i) {
        return numbers[i] == std::floor(numbers[i]) ? std::optional<int>(static_cast<int>(numbers[i])) : std::nullopt;
    };
    const auto windows = [&](std::size_t from, std::vector<ChannelWindow>& out) {
        for (std::size_t i = from; i + 1 < numbers.size(); i += 2) {
            const std::optional<int> lo = whole(i), hi = whole(i + 1);
            if (!lo || !hi) return false;
            out.push_back({*lo, *hi});
        }
        return true;
    };
    if (region && EqualsIgnoreCase(words[2], "rectangle")) {
        std::vector<ChannelWindow> xy;
        // Four numbers make exactly two pairs, so xy[0] and xy[1] exist: x first, then y.
        if (numbers.size() != 4 || !windows(0, xy)) return std::nullopt;
        p.Region = {MatrixRegion::Shape::Rectangle, xy[0].Lo, xy[0].Hi, xy[1].Lo, xy[1].Hi, {}};
    } else if (region && EqualsIgnoreCase(words[2], "polygon")) {
        // At least three corners, two numbers each, and no more corners than the limit for kept
        // ones.
        if (numbers.size() < 6 || numbers.size() % 2 != 0 || numbers.size() / 2 > kMatrixMaxKeptCorners)
            return std::nullopt;
        p.Region.Kind = MatrixRegion::Shape::Polygon;
        for (std::size_t i = 0; i < numbers.size(); i += 2) p.Region.Vertices.emplace_back(numbers[i], numbers[i + 1]);
    } else if (!region) {
        std::vector<ChannelWindow> w;
        // Four numbers are the peak and one background window, six the peak and two.
        if ((numbers.size() != 4 && numbers.size() != 6) || !windows(0, w)) return std::nullopt;
        p.Peak = w[0];
        p.Background.assign(w.begin() + 1, w.end());
    } else {
        return std::nullopt;
    }
    return p;
}

// Takes one line of the configuration and ignores those that are not projections. A later line
// with the same spectrum name, whatever its case, replaces the earlier one; once the list is full,
// further new names are dropped.
void MatrixM::OrvMsbrReadOrvSection(const std::string& line) {
    std::optional<MatrixProjection> p = MatrixProjectionOfLine(line);
    if (!p) return;
    // Marks that no spectrum has been made for it yet. RefreshOne then makes one when the matrix
    // is there, and leaves alone a spectrum that already has this name.
    p->Pending = true;
    auto same = std::find_if(Projections.begin(), Projections.end(),
                             [&](const MatrixProjection& q) { return EqualsIgnoreCase(q.Spectrum, p->Spectrum); });
    if (same != Projections.end()) *same = std::move(*p);
    else if (Projections.size() < kMatrixMaxKeptProjections) Projections.push_back(std::move(*p));
}

// Projections still pending are written as well, so one whose matrix is not built in this session
// is not lost from the configuration.
void MatrixM::OrvMsbrWriteOrvSection(std::string& out) {
    for (const MatrixProjection& p : Projections) out += MatrixProjectionLine(p) + "\r\n";
}

}  // namespace orv
