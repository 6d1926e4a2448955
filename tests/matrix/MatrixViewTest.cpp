// The matrix picture: every pixel the sum of the cells it covers, the colour scale, the palettes'
// even lightness, zoom and pan kept inside the matrix, the cursor text and the colour bar.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "matrix/MatrixView.h"

namespace orv {
namespace {

// Gives about a third of the cells a draw of 0..49 and leaves the others zero, so empty cells are
// common. The channel numbers must be set before Allocate, which sizes Cells from them. The same
// seed gives the same cells.
MatrixCounts Filled(int nx, int ny, std::uint32_t seed) {
    MatrixCounts m;
    // Moved in whole: GCC 12 at -O3 takes the copy of a literal into a fresh string for an overlap.
    m.Def.Name = std::string(1, 'm');
    m.Def.XChannels = nx;
    m.Def.YChannels = ny;
    m.Allocate();
    std::mt19937 rng(seed);
    for (std::uint32_t& c : m.Cells) c = rng() % 3 == 0 ? rng() % 50 : 0;
    return m;
}

// Lightness of an sRGB colour as OKLab's L (the palette's own measure).
double Lightness(std::uint32_t c) {
    // Undoes the sRGB transfer curve, because the matrix products that follow hold only for linear
    // light. The curve is a straight line near black and a power above it.
    const auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double r = lin(((c >> 16) & 0xFF) / 255.0), g = lin(((c >> 8) & 0xFF) / 255.0), b = lin((c & 0xFF) / 255.0);
    const double l = std::cbrt(0.4122214708 * r + 0.5363387080 * g + 0.0514459406 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
}

// Works out each pixel by plain summing over the matrix and compares it with what MatrixDraw made.
// The cases cover many cells to a pixel, many pixels to a cell, and one of each on the two axes.
TEST(MatrixView, EachPixelIsTheSumOfTheCellsItCovers) {
    const MatrixCounts m = Filled(1024, 512, 3);
    struct Case {
        const char* what;
        MatrixViewBox box;
        int w, h;
    } cases[] = {
        {"binned, uneven", {0, 1023, 0, 511}, 300, 170},
        {"one cell to many pixels", {100, 119, 40, 49}, 333, 101},
        {"binned across, stretched up", {0, 1023, 200, 219}, 256, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatrixPicture pic;
        MatrixDraw(m, c.box, c.w, c.h, MatrixScale::Linear, MatrixPalette::Grey, 0x000000, pic);
        ASSERT_EQ(pic.Pixels.size(), static_cast<std::size_t>(c.w * c.h));
        const int vx = c.box.X1 - c.box.X0 + 1, vy = c.box.Y1 - c.box.Y0 + 1;
        // Starts at 1 rather than 0, so the division by top further down is defined even for a box
        // without counts.
        std::uint64_t top = 1;
        std::vector<std::uint64_t> want(pic.Pixels.size(), 0);
        for (int r = 0; r < c.h; ++r) {
            // Row r covers the cells ya up to but not including yb. With 512 cells on 170 rows,
            // row 0 covers cells 0..2 and row 169 covers 508..511, so no cell is lost or counted
            // twice.
            long ya = static_cast<long>(r) * vy / c.h, yb = static_cast<long>(r + 1) * vy / c.h;
            // When cells are stretched the two bounds can fall together, and the row must still
            // show one cell. With 10 cells on 101 rows, row 0 gets 0 and 0, which becomes 0 and 1;
            // rows 0..10 all show cell 0.
            if (yb <= ya) yb = ya + 1;
            for (int i = 0; i < c.w; ++i) {
                // The same split across. With 1024 cells on 300 columns, column 0 sums cells 0..2
                // but column 2 sums 6..9, which is the unevenness the first case is named for.
                long xa = static_cast<long>(i) * vx / c.w, xb = static_cast<long>(i + 1) * vx / c.w;
                if (xb <= xa) xb = xa + 1;
                std::uint64_t s = 0;
                for (long y = ya; y < yb; ++y)
                    for (long x = xa; x < xb; ++x)
                        s += m.Cell(c.box.X0 + static_cast<int>(x), c.box.Y0 + static_cast<int>(y));
                // Matrix y grows upwards while picture rows run downwards, so row 0 of the sums
                // belongs in the last row of pixels.
                want[static_cast<std::size_t>(c.h - 1 - r) * static_cast<std::size_t>(c.w) +
                     static_cast<std::size_t>(i)] = s;
                top = std::max(top, s);
            }
        }
        EXPECT_EQ(pic.Top, top);
        // Wrong pixels are counted and checked once, so a broken picture gives one failure and not
        // tens of thousands.
        int wrong = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            // An empty pixel is the opaque background. Any other takes its share of the top,
            // rounded to one of 256 levels before the palette is asked: 100 of 400 is 63.75, so
            // level 64, a shade of 64/255. Leaving out the rounding would give slightly different
            // colours.
            const std::uint32_t expect =
                want[i] == 0
                    ? 0xFF000000u
                    : 0xFF000000u |
                          MatrixPaletteColor(
                              MatrixPalette::Grey,
                              MatrixShade(std::lround(static_cast<double>(want[i]) / top * 255.0) / 255.0, 0x000000));
            wrong += pic.Pixels[i] != expect;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(MatrixView, PalettesRiseEvenlyInLightnessAndRunAwayFromTheBackground) {
    for (const MatrixPalette p : {MatrixPalette::Perceptual, MatrixPalette::Grey}) {
        // A negative value marks that there is no earlier point yet, so 17 points give 16 steps.
        double last = -1;
        std::vector<double> steps;
        for (int i = 0; i <= 16; ++i) {
            const double L = Lightness(MatrixPaletteColor(p, i / 16.0));
            if (last >= 0) steps.push_back(L - last);
            last = L;
        }
        for (const double s : steps) {
            EXPECT_GT(s, 0) << "lightness rises at every step";
            EXPECT_NEAR(s, steps.front(), 0.02) << "and evenly";
        }
    }
    // On a light background the shade is turned round, so that full counts always lie far from the
    // background.
    EXPECT_EQ(MatrixShade(1.0, 0xFFFFFF), 0.0) << "the most counts darkest on white";
    EXPECT_EQ(MatrixShade(1.0, 0x202020), 1.0) << "lightest on a dark background";
    // A cell of one count (the lowest shade) is told from an empty cell at a glance.
    for (const std::uint32_t background : {0xFFFFFFu, 0xEFEFEFu, 0x202020u, 0x2D2D2Du}) {
        for (const MatrixPalette p : {MatrixPalette::Perceptual, MatrixPalette::Grey}) {
            // Shade 0.0 is the bottom of the scale, where the colour comes closest to the
            // background. It must still differ by 0.15 in lightness, on light and dark backgrounds
            // alike.
            const double one = Lightness(MatrixPaletteColor(p, MatrixShade(0.0, background)));
            EXPECT_GE(std::abs(one - Lightness(background)), 0.15)
                << std::hex << background << (p == MatrixPalette::Grey ? " grey" : " perceptual");
        }
    }
}

TEST(MatrixView, ZoomAndPanStayInsideTheMatrix) {
    const MatrixCounts m = Filled(256, 512, 1);
    // The box's ends are inclusive: 256 channels give 0..255, hence the + 1 wherever a width is
    // taken.
    const MatrixViewBox whole = MatrixWholeBox(m);
    EXPECT_EQ(whole.X1, 255);
    EXPECT_EQ(whole.Y1, 511);
    MatrixViewBox in = MatrixZoom(m, whole, 0.5, 100, 100);
    EXPECT_EQ(in.X1 - in.X0 + 1, 128);
    EXPECT_EQ(in.Y1 - in.Y0 + 1, 256);
    EXPECT_LE(in.X0, 100);
    EXPECT_GE(in.X1, 100) << "about the cursor";
    // The width is 128 here, so four halvings reach 8 and the others must leave it there. The
    // cursor lies close to the left and upper edges, where a box centred on it would stick out.
    for (int i = 0; i < 20; ++i) in = MatrixZoom(m, in, 0.5, 3, 500);
    EXPECT_EQ(in.X1 - in.X0 + 1, 8) << "never narrower than 8 channels";
    EXPECT_GE(in.X0, 0);
    EXPECT_LE(in.Y1, 511);
    // A factor far too large ends at the whole matrix.
    const MatrixViewBox out = MatrixZoom(m, in, 1000, 3, 500);
    EXPECT_EQ(out.X0, 0);
    EXPECT_EQ(out.X1, 255);
    // A pan past the edge moves the box up to the edge and keeps its 40 channels: x stops at 0..39
    // and y at 472..511. The box is not cut down.
    const MatrixViewBox moved = MatrixPan(m, MatrixViewBox{10, 49, 10, 49}, -100, 1000);
    EXPECT_EQ(moved.X0, 0);
    EXPECT_EQ(moved.X1, 39);
    EXPECT_EQ(moved.Y1, 511);
    EXPECT_EQ(moved.Y0, 472);
}

TEST(MatrixView, TheCursorGivesTheCellWithItsSigmaAndTheBarItsNumbers) {
    MatrixCounts m = Filled(256, 256, 2);
    // Cells are stored row by row, so x 5, y 7 of a matrix 256 wide is at 7 * 256 + 5. Its sigma
    // is the root of 17, shown as 4.1.
    m.Cells[static_cast<std::size_t>(7) * 256 + 5] = 17;
    // The two escaped bytes are the plus-minus sign in UTF-8. The space after them also ends the
    // second escape, which would otherwise take in hex digits that follow.
    EXPECT_EQ(MatrixCursorText(m, 5, 7, "", ""), "x 5  y 7  17 \xC2\xB1 4.1");
    EXPECT_EQ(MatrixCursorText(m, 5, 7, "662.0 keV", "1173.2 keV"),
              "x 5 (662.0 keV)  y 7 (1173.2 keV)  17 \xC2\xB1 4.1");
    // x 256 is one past the last channel, and a cursor outside the matrix gives an empty text.
    EXPECT_EQ(MatrixCursorText(m, 256, 7, "", ""), "");
    EXPECT_EQ(MatrixColorBarNumbers(MatrixScale::Linear, 400), (std::vector<std::uint64_t>{0, 100, 200, 300, 400}));
    // The log bar is numbered at each power of ten and at the top itself. A top that is a power of
    // ten, as 1000 below, is listed once.
    EXPECT_EQ(MatrixColorBarNumbers(MatrixScale::Log, 23276),
              (std::vector<std::uint64_t>{1, 10, 100, 1000, 10000, 23276}));
    EXPECT_EQ(MatrixColorBarNumbers(MatrixScale::Log, 1000), (std::vector<std::uint64_t>{1, 10, 100, 1000}));
    // A place on the bar runs from 0 to 1: log 10 over log 1000 is a third.
    EXPECT_DOUBLE_EQ(MatrixColorBarPlace(MatrixScale::Log, 1000, 10), 1.0 / 3.0);
}

}  // namespace
}  // namespace orv
