#pragma once
// The matrix files: CSV (the non-zero cells), NumPy .npy (the whole array) and the companion file
// that Save Data appends beside the data log. Pure formatting; the writing is MatrixM's.
#include <string>

#include "core/MatrixTable.h"

namespace orv {

// "x,y,count" and one line per non-zero cell, by y then x (CR LF, as the other exports).
std::string MatrixCsvText(const MatrixCounts& m);

// A NumPy .npy file (format 1.0) of the cells: little-endian uint32, shape (y_channels,
// x_channels), C order, so that numpy.load(path)[y, x] is cell x, y.
std::string MatrixNpyBytes(const MatrixCounts& m);

// The companion file: kMatrixFileMagic once at its start, then one record per matrix per Save
// Data (see app/matrix/README.md for the layout).
inline constexpr char kMatrixFileMagic[] = "ORVMTX01";
struct MatrixSaveFacts {
    std::string DataLog;     // the data-log file's name (without its folder)
    double SavedUtc = 0;     // seconds since 1970-01-01 00:00 UTC
    double TimeSeconds = 0;  // the acquisition time of the matrix's events
};
std::string MatrixCompanionRecord(const MatrixCounts& m, const MatrixSaveFacts& facts);

}  // namespace orv
