#pragma once
// Matrices as the window shows, projects and writes them: projections of a region onto an axis
// and gated projections with background subtraction, kept as ordinary spectra of the spectrum
// table; the matrix files (CSV, NumPy .npy, the companion file of Save Data).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/ConfigM.h"
#include "core/EventGroupTable.h"
#include "core/FileIo.h"
#include "core/MatrixTable.h"
#include "core/Services.h"
#include "core/ShellState.h"

namespace orv {

class DisplayM;
class GtBldrM;

// What the matrices use of the program.
struct MatrixMDeps {
    Services svc;
    ShellState& Orv;
    DisplayM& Display;
    GtBldrM& GtBldr;
    EventGroupTable& Acquire;
};

// A region of a matrix in its channels (0-based). A rectangle holds the cells x0..x1, y0..y1
// (inclusive); a polygon the cells whose centre (x + 0.5, y + 0.5) lies inside its outline (even-odd
// rule), vertices in channel units.
struct MatrixRegion {
    enum class Shape { Rectangle, Polygon };
    Shape Kind = Shape::Rectangle;
    int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
    std::vector<std::pair<double, double>> Vertices;
};

// A window of channels lo..hi (inclusive, 0-based) on one axis.
struct ChannelWindow {
    int Lo = 0;
    int Hi = 0;
    int Width() const { return Hi - Lo + 1; }
};

struct MatrixProjection {
    enum class Kind {
        OntoX,       // the region's cells summed over y: a spectrum of x
        OntoY,       // summed over x
        GatedOntoX,  // peak window on y minus the scaled background windows on y, as a spectrum of x
        GatedOntoY,  // the same with the windows on x
    };
    std::string Spectrum;  // its spectrum (a row of the spectrum table)
    std::string Matrix;
    Kind How = Kind::OntoX;
    MatrixRegion Region;                    // OntoX, OntoY
    ChannelWindow Peak;                     // Gated...
    std::vector<ChannelWindow> Background;  // Gated...: one or two windows
    // Each channel's standard deviation: sqrt(counts) of a plain projection; for a gated one
    // sqrt(peak + f^2 * background), f = peak width / background width. Counts may go negative.
    std::vector<double> Sigma;
    // Read back from the configuration file and without its spectrum yet (see MatrixMsbrRefresh).
    bool Pending = false;
};

// The counts of projection `p` of matrix `m` (its axis's channels), and each one's sigma.
// Returns "" or why the projection cannot be made (windows or region outside the matrix).
std::string MatrixProject(const MatrixCounts& m, const MatrixProjection& p, std::vector<double>& counts,
                          std::vector<double>& sigma);

// The most projections the configuration file brings back, and the most corners of a polygon
// there: a file cannot make the program hold more than a few MB of them.
inline constexpr std::size_t kMatrixMaxKeptProjections = 256;
inline constexpr std::size_t kMatrixMaxKeptCorners = 1024;

// The "Matrix_Projection" line of the configuration file's [Orv] section that keeps projection
// `p`, and the projection a line gives back (nothing for a line that is not one, or that cannot
// be read: it is left out).
std::string MatrixProjectionLine(const MatrixProjection& p);
std::optional<MatrixProjection> MatrixProjectionOfLine(std::string_view line);

class MatrixM final : public IOrvSection {
public:
    explicit MatrixM(const MatrixMDeps& deps);

    // The projections kept in the configuration file: written at shutdown (one line each) and read
    // back at start-up. A projection read back gets its spectrum once its matrix is there again.
    void OrvMsbrReadOrvSection(const std::string& line) override;
    void OrvMsbrWriteOrvSection(std::string& out) override;

    std::vector<MatrixProjection> Projections;

    // Adds (or, for a spectrum name already a projection's, replaces) a projection and its
    // spectrum, computed at once; "" or the reason it was refused (no such matrix, a window outside
    // it, a name a spectrum of another kind has).
    std::string MatrixMfntAddProjection(const MatrixProjection& p);
    // Every projection computed anew from the window's matrices, its spectrum's acquisition times
    // those of the module spectrum of its matrix's x parameter, and listed among the spectra.
    // Called whenever the window's table was brought to one instant (see AcquireM::CountsTaken).
    void MatrixMsbrRefresh();

    // The index of the matrix called `name` (letter case ignored), or -1.
    int MatrixMfntFind(const std::string& name) const;

    // The energy of channel `channel` (0-based) of matrix `name`'s x (or y) axis, "1173.2 keV", by
    // the calibration of that parameter's module spectrum (at the middle of the channel's values);
    // "" when the spectrum is not calibrated.
    std::string MatrixMfntAxisEnergy(const std::string& name, bool x, int channel) const;
    // Writes matrix `name` as `format` ("csv": the non-zero cells; "npy": the whole array) to
    // the absolute `path`; "" or the reason, for the operator. As a spectrum's export: a file that
    // exists is replaced (whole) only when `replace` is true, and never one of the program's own
    // files (the open data log, the list-mode file, the settings) or anything but a regular file.
    std::string MatrixMfntExport(const std::string& format, const std::string& path, const std::string& name,
                                 bool replace = true);
    // The same checks, and the file's bytes of this moment with the files a write must never
    // replace, for a write elsewhere (the link's, on a thread of its own); "" or the reason.
    std::string MatrixMfntExportBytes(const std::string& format, const std::string& path, const std::string& name,
                                      bool replace, std::string& bytes, std::vector<FileIdentity>& keep);
    // What Save Data appends to the companion file `companionPath`: a record of every matrix as
    // the window's table holds it now, and the file's magic first when the file does not exist
    // yet; "" when there are no matrices (then no companion file is made).
    std::string MatrixMfntCompanionBytes(const std::string& companionPath, const std::string& dataLogPath);

private:
    void RefreshOne(MatrixProjection& p);
    // The module spectrum of matrix mi's x parameter (whose times are the matrix's), or -1.
    int SourceSpectrum(int mi) const { return ParamSpectrum(mi, true); }
    // The module spectrum of its x (or y) parameter, or -1.
    int ParamSpectrum(int mi, bool x) const;
    MatrixMDeps core_;
};

}  // namespace orv
