/*
 * Turns the part of a matrix in view into pixels and does the arithmetic around it: zoom, pan,
 * cursor text and colour bar. MatrixDraw sums cells into pixels, finds the largest sum and only
 * then colours, since the scale depends on that sum. It hands the sum back as Top; the colour bar
 * functions place numbers by the same fractions, so bar and picture agree when given that Top.
 * Zoom, pan and drawing share Fit, which brings a channel range back inside the matrix. Nothing is
 * kept between calls.
 */
#include "matrix/MatrixView.h"

#include <algorithm>
#include <cmath>

#include "core/StringM.h"

namespace orv {

namespace {
// Takes linear light to the sRGB curve; clamping first keeps a negative value, which an
// out-of-gamut colour gives, away from pow.
double SrgbEncode(double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

std::uint32_t Rgb(double r, double g, double b) {
    const auto q = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return (q(r) << 16) | (q(g) << 8) | q(b);
}

// OKLab (L, a, b) to sRGB, channels clipped to the gamut.
std::uint32_t FromOklab(double L, double a, double b) {
    const double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
    const double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
    const double s_ = L - 0.0894841775 * a - 1.2914855480 * b;
    // Cubing undoes OKLab's cube root, and the matrix below then gives linear sRGB, so the
    // encoding has to come last. With a = b = 0 the three channels come out equal, a pure grey.
    const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double bl = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    return Rgb(SrgbEncode(r), SrgbEncode(g), SrgbEncode(bl));
}

// Compares before converting, because casting a double outside int's range is undefined. The
// negated test also sends NaN to lo.
int ClampInt(double v, int lo, int hi) {
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return static_cast<int>(v);
}
}  // namespace

std::uint32_t MatrixPaletteColor(MatrixPalette p, double t) {
    // std::clamp would let NaN through, so non-finite values become 0 first.
    t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
    if (p == MatrixPalette::Grey) {
        // Even in lightness: OKLab's L from near black to white, no colour.
        return FromOklab(0.12 + 0.88 * t, 0, 0);
    }
    constexpr double kPi = 3.14159265358979323846;
    // From t = 0 to 1 the lightness goes 0.27 to 0.95 and the hue 290 to 100 degrees; chroma is
    // 0.09 at both ends and peaks at 0.15 in the middle.
    const double L = 0.27 + 0.68 * t;
    const double hue = (290.0 - 190.0 * t) * kPi / 180.0;
    const double chroma = 0.09 + 0.06 * std::sin(kPi * t);
    return FromOklab(L, chroma * std::cos(hue), chroma * std::sin(hue));
}

double MatrixShade(double t, std::uint32_t background) {
    const double r = (background >> 16) & 0xFF, g = (background >> 8) & 0xFF, b = background & 0xFF;
    // The weighted sum is the background's brightness on 0..255. On a light one t = 0 maps to 0.72
    // and t = 1 to 0; on a dark one they map to 0.38 and 1.
    const bool light = 0.299 * r + 0.587 * g + 0.114 * b > 127.5;
    // The palettes' ends nearest the background are left out, so that a cell of one count stands
    // out from an empty one on either background.
    return light ? 0.72 * (1.0 - t) : 0.38 + 0.62 * t;
}

MatrixViewBox MatrixWholeBox(const MatrixCounts& m) {
    return {0, std::max(0, m.Def.XChannels - 1), 0, std::max(0, m.Def.YChannels - 1)};
}

namespace {
// Widens, then shrinks, then shifts lo..hi into 0..n-1; shifting last keeps the width. With n =
// 100, 98..103 becomes 94..99; with minWidth 8, 10..11 first becomes 6..13.
void Fit(int& lo, int& hi, int n, int minWidth) {
    minWidth = std::min(minWidth, n);
    if (hi - lo + 1 < minWidth) {
        const int mid = (lo + hi) / 2;
        lo = mid - minWidth / 2;
        hi = lo + minWidth - 1;
    }
    if (hi - lo + 1 > n) {
        lo = 0;
        hi = n - 1;
    }
    if (lo < 0) {
        hi -= lo;
        lo = 0;
    }
    if (hi > n - 1) {
        lo -= hi - (n - 1);
        hi = n - 1;
    }
    lo = std::max(lo, 0);
}
}  // namespace

MatrixViewBox MatrixZoom(const MatrixCounts& m, const MatrixViewBox& box, double factor, double cx, double cy) {
    if (!(factor > 0) || !std::isfinite(factor)) return box;
    const auto axis = [&](int lo, int hi, double c, int n, int& outLo, int& outHi) {
        const double width = (hi - lo + 1) * factor;
        // Keeps c at the same relative place in the box. For 0..99 with c = 50 and factor 0.5,
        // width is 50 and left 25, giving 25..74.
        const double left = c - (c - lo) * factor;
        outLo = static_cast<int>(std::floor(left));
        outHi = static_cast<int>(std::floor(left + width)) - 1;
        if (outHi < outLo) outHi = outLo;
        Fit(outLo, outHi, n, 8);
    };
    MatrixViewBox out;
    axis(box.X0, box.X1, cx, m.Def.XChannels, out.X0, out.X1);
    axis(box.Y0, box.Y1, cy, m.Def.YChannels, out.Y0, out.Y1);
    return out;
}

MatrixViewBox MatrixPan(const MatrixCounts& m, const MatrixViewBox& box, int dx, int dy) {
    MatrixViewBox out{box.X0 + dx, box.X1 + dx, box.Y0 + dy, box.Y1 + dy};
    // A minimum of 1 keeps the box's width, so a pan past the edge stops there instead of
    // shrinking the view.
    Fit(out.X0, out.X1, m.Def.XChannels, 1);
    Fit(out.Y0, out.Y1, m.Def.YChannels, 1);
    return out;
}

void MatrixDraw(const MatrixCounts& m, const MatrixViewBox& boxIn, int width, int height, MatrixScale scale,
                MatrixPalette palette, std::uint32_t background, MatrixPicture& out) {
    out.Width = std::max(0, width);
    out.Height = std::max(0, height);
    // Filled before the checks below, so a matrix that cannot be drawn still gives a plain
    // background picture.
    out.Pixels.assign(static_cast<std::size_t>(out.Width) * static_cast<std::size_t>(out.Height),
                      0xFF000000u | background);
    out.Top = 1;
    const int nx = m.Def.XChannels, ny = m.Def.YChannels;
    if (out.Width == 0 || out.Height == 0 || nx <= 0 || ny <= 0 ||
        m.Cells.size() != static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny))
        return;
    MatrixViewBox box = boxIn;
    Fit(box.X0, box.X1, nx, 1);
    Fit(box.Y0, box.Y1, ny, 1);
    const int vx = box.X1 - box.X0 + 1, vy = box.Y1 - box.Y0 + 1;
    const int W = out.Width, H = out.Height;
    out.CellsPerPixelX = static_cast<double>(vx) / W;
    out.CellsPerPixelY = static_cast<double>(vy) / H;
    // Pixel column i covers the cells [first(i), first(i + 1)) of the view, or one cell when the
    // view is narrower than the picture.
    std::vector<int> colOf(static_cast<std::size_t>(vx));  // cell x -> pixel column (vx >= W)
    std::vector<int> cellOf(static_cast<std::size_t>(W));  // pixel column -> cell x (vx < W)
    const bool binX = vx >= W;
    if (binX) {
        for (int i = 0; i < W; ++i) {
            // Integer division splits the cells without gaps or overlaps: 10 cells on 4 columns
            // start at 0, 2, 5 and 7. colOf counts from the view's left edge, while cellOf holds
            // matrix channels.
            const long a = static_cast<long>(i) * vx / W, b = static_cast<long>(i + 1) * vx / W;
            for (long x = a; x < b; ++x) colOf[static_cast<std::size_t>(x)] = i;
        }
    } else {
        for (int i = 0; i < W; ++i)
            cellOf[static_cast<std::size_t>(i)] = box.X0 + static_cast<int>(static_cast<long>(i) * vx / W);
    }
    // 64 bits wide, since a pixel may add up many 32-bit counts.
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0);
    const std::uint32_t* cells = m.Cells.data();
    for (int r = 0; r < H; ++r) {  // r from the bottom
        std::uint64_t* acc = sums.data() + static_cast<std::size_t>(H - 1 - r) * static_cast<std::size_t>(W);
        long ya = static_cast<long>(r) * vy / H, yb = static_cast<long>(r + 1) * vy / H;
        // With fewer cells than pixel rows the range can be empty; taking one cell repeats it over
        // several rows.
        if (yb <= ya) yb = ya + 1;
        for (long yy = ya; yy < yb; ++yy) {
            const std::uint32_t* row = cells + static_cast<std::size_t>(box.Y0 + yy) * static_cast<std::size_t>(nx);
            if (binX) {
                for (int x = 0; x < vx; ++x) acc[colOf[static_cast<std::size_t>(x)]] += row[box.X0 + x];
            } else {
                for (int i = 0; i < W; ++i) acc[i] += row[cellOf[static_cast<std::size_t>(i)]];
            }
        }
    }
    std::uint64_t top = 1;
    for (const std::uint64_t s : sums) top = std::max(top, s);
    out.Top = top;
    std::array<std::uint32_t, 256> lut{};
    for (int i = 0; i < 256; ++i)
        lut[static_cast<std::size_t>(i)] =
            0xFF000000u | MatrixPaletteColor(palette, MatrixShade(i / 255.0, background));
    // This is 0 when top is 1, which is why the log branch below needs top > 1.
    const double logTop = std::log(static_cast<double>(top));
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const std::uint64_t v = sums[i];
        // Leaves the background in place and keeps zero away from the logarithm.
        if (v == 0) continue;
        // With top = 1000, a sum of 10 gives 0.01 on the linear scale (colour 3 of 0..255) and 1/3
        // on the logarithmic one (colour 85).
        const double t = scale == MatrixScale::Linear ? static_cast<double>(v) / static_cast<double>(top)
                         : top > 1                    ? std::log(static_cast<double>(v)) / logTop
                                                      : 1.0;
        out.Pixels[i] = lut[static_cast<std::size_t>(ClampInt(t * 255.0 + 0.5, 0, 255))];
    }
}

std::string MatrixCursorText(const MatrixCounts& m, int x, int y, const std::string& xEnergy,
                             const std::string& yEnergy) {
    if (x < 0 || y < 0 || x >= m.Def.XChannels || y >= m.Def.YChannels ||
        m.Cells.size() != static_cast<std::size_t>(m.Def.XChannels) * static_cast<std::size_t>(m.Def.YChannels))
        return "";
    const std::uint32_t n = m.Cell(x, y);
    std::string out = "x " + std::to_string(x);
    if (!xEnergy.empty()) out += " (" + xEnergy + ")";
    out += "  y " + std::to_string(y);
    if (!yEnergy.empty()) out += " (" + yEnergy + ")";
    out += "  " + std::to_string(n) + " \xC2\xB1 " + FormatNumber(std::sqrt(static_cast<double>(n)), "0.0");
    return out;
}

std::vector<std::uint64_t> MatrixColorBarNumbers(MatrixScale scale, std::uint64_t top) {
    top = std::max<std::uint64_t>(top, 1);
    std::vector<std::uint64_t> out;
    if (scale == MatrixScale::Linear) {
        for (int k = 0; k <= 4; ++k) {
            const std::uint64_t v = top * static_cast<std::uint64_t>(k) / 4;
            // Small tops repeat quarters: top = 2 gives 0, 0, 1, 1, 2, kept as 0, 1, 2.
            if (out.empty() || v != out.back()) out.push_back(v);
        }
        return out;
    }
    std::uint64_t decade = 1;
    while (decade <= top && out.size() < 6) {
        out.push_back(decade);
        // Stopping before the multiplication keeps decade from overflowing for a top near the
        // 64-bit limit.
        if (decade > top / 10) break;
        decade *= 10;
    }
    // The top ends the list even between decades: 5000 gives 1, 10, 100, 1000, 5000. The list is
    // not empty here, as top is at least 1.
    if (out.back() != top) out.push_back(top);
    return out;
}

double MatrixColorBarPlace(MatrixScale scale, std::uint64_t top, double value) {
    // Avoids dividing by log(1) = 0, and puts a count of 1 at the upper end, as MatrixDraw colours
    // it.
    if (top <= 1) return value >= 1 ? 1.0 : 0.0;
    if (scale == MatrixScale::Linear) return std::clamp(value / static_cast<double>(top), 0.0, 1.0);
    if (value < 1) return 0.0;
    return std::clamp(std::log(value) / std::log(static_cast<double>(top)), 0.0, 1.0);
}

}  // namespace orv
