#pragma once
// The picture of a matrix as its window shows it, worked out without Qt: the cells of the part in
// view binned to the pixels of the plot area, mapped through a linear or logarithmic colour scale
// to one of the palettes, and the texts of the cursor and the colour bar.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/MatrixTable.h"

namespace orv {

enum class MatrixPalette { Perceptual, Grey };
enum class MatrixScale { Linear, Log };

// The colour (0xRRGGBB) of t in 0..1 on a palette. Perceptual: lightness rises evenly (linear in
// OKLab's L, from dark violet-blue to light yellow) while the hue turns, so equal steps of counts
// look like equal steps; Grey: black to white, even in lightness as well.
std::uint32_t MatrixPaletteColor(MatrixPalette p, double t);

// Where on its palette count level t (0 the least, 1 the most) lies against `background`: on a
// light background the palette runs from light to dark, on a dark one from dark to light, so that
// the most counts always stand out most from the empty cells.
double MatrixShade(double t, std::uint32_t background);

// The part of a matrix in view: channels x0..x1 and y0..y1 (inclusive).
struct MatrixViewBox {
    int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
};

// The whole matrix.
MatrixViewBox MatrixWholeBox(const MatrixCounts& m);
// `box` zoomed by `factor` (< 1 in, > 1 out) about channel (cx, cy), kept inside the matrix and at
// least 8 channels wide and high.
MatrixViewBox MatrixZoom(const MatrixCounts& m, const MatrixViewBox& box, double factor, double cx, double cy);
// `box` moved by (dx, dy) channels, kept inside the matrix.
MatrixViewBox MatrixPan(const MatrixCounts& m, const MatrixViewBox& box, int dx, int dy);

struct MatrixPicture {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;  // 0xFFRRGGBB, row 0 at the top (the highest y)
    // The largest sum of cells in one pixel: the top of the colour scale (at least 1).
    std::uint64_t Top = 1;
    // Cells per pixel along x and y (a pixel sums the cells it covers; below 1 a cell covers
    // several pixels).
    double CellsPerPixelX = 1, CellsPerPixelY = 1;
};

// Draws the part `box` of `m` into `width` x `height` pixels. Empty cells take `background`.
void MatrixDraw(const MatrixCounts& m, const MatrixViewBox& box, int width, int height, MatrixScale scale,
                MatrixPalette palette, std::uint32_t background, MatrixPicture& out);

// The cursor's text for cell x, y: "x 123  y 456  17 ± 4.1" (counts with their sqrt(n)); energies
// after the channels when the axis is calibrated (x cal and y cal present).
std::string MatrixCursorText(const MatrixCounts& m, int x, int y, const std::string& xEnergy,
                             const std::string& yEnergy);

// The numbers of the colour bar, bottom to top: 0 and the top for a linear scale, the decades from 1
// to the top for a logarithmic one (at most 6).
std::vector<std::uint64_t> MatrixColorBarNumbers(MatrixScale scale, std::uint64_t top);
// Where a number sits on the colour bar (0 bottom .. 1 top).
double MatrixColorBarPlace(MatrixScale scale, std::uint64_t top, double value);

}  // namespace orv
