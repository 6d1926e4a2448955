#pragma once

// Value types of the KvlGraph interface: colours, the two plot parameter records, the array view
// a host wraps around its own storage, the error raised by failing calls, and the drawing
// recording used by tests.

#include <KvlGraph/KvlGraphGlobal.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// A colour is a 32-bit value with red in the low byte, green in the next and blue in the third:
// colour = red + 256 * green + 65536 * blue. The top byte is ignored when drawing.
using KvlColor = std::int32_t;

constexpr KvlColor KvlRGB(int red, int green, int blue) noexcept {
    return static_cast<KvlColor>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int KvlRed(KvlColor c) noexcept { return c & 0xFF; }
constexpr int KvlGreen(KvlColor c) noexcept { return (c >> 8) & 0xFF; }
constexpr int KvlBlue(KvlColor c) noexcept { return (c >> 16) & 0xFF; }

// Boolean values in this interface are 16-bit flags: -1 is true, 0 is false. Setters take any
// non-zero value as true; getters return -1 or 0.
constexpr int KvlTrue = -1;
constexpr int KvlFalse = 0;

// Single-parameter plot parameters (DrwGphSP...). Field order is part of the interface. A
// default-constructed record is all zero except ScaleFactor 1.
struct KvlSParams {
    std::int16_t Slct = 0;        // last subscript of 2-D and 3-D data: the spectrum
    std::int16_t Index = 0;       // middle subscript of 3-D data
    double Offset = 0.0;          // first channel drawn, rounded halves to even
    double RLFactor = 0.0;        // channels drawn across the width
    double ScaleFactor = 1.0;     // vertical gain on the normalised value
    std::int16_t LogMode = 0;     // 0 linear, 1 logarithmic channel axis
    std::int16_t LineMode = 0;    // 0 points, 1 connected line
    std::int16_t MinMaxMode = 0;  // 0 normalised by the maximum, 1 by the span minimum..maximum
    std::int32_t Color = 0;       // trace colour
};

// Multi-parameter plot parameters (DrwGphMP...). Field order is part of the interface. A
// default-constructed record is all zero except RLFScale and ScaleFactor 1.
struct KvlMParams {
    std::int16_t Slct = 0;        // last subscript of 3-D data
    std::int16_t Index = 0;       // first data row drawn
    std::int16_t Count = 0;       // number of rows drawn
    std::int16_t ScanUp = 0;      // 0 full width, > 0 right half, < 0 left half mirrored
    double RLFactor = 0.0;        // channels per row, base of the logarithmic axis
    double RLFScale = 1.0;        // divisor of the channel numbers of data row 0
    double ScaleFactor = 1.0;     // vertical gain
    std::int16_t LineMode = 0;    // 0 points, 1 connected line
    std::int16_t MinMaxMode = 0;  // 0 ratio to the row's reference value, 1 span minimum..maximum
    std::int32_t Color = 0;       // base colour, its bytes rotated from row to row
    std::int16_t AutoCross = 0;   // 0 scale 0.0..2.0, 1 scale 0.0..1.0; non-zero enables the centre point
    std::int16_t DrawBars = 0;    // Boolean: bands, floor strip, scale labels, centre line
};

// Bounds of one subscript, both inclusive. upper < lower describes an empty subscript.
struct KvlBounds {
    std::int32_t lower = 0;
    std::int32_t upper = -1;
};

// A read-only view of an array that the host owns: a data pointer plus the lower and upper bound
// of each of its 1 to 3 subscripts. Nothing is copied; the storage must outlive the call the view
// is passed to. The default layout has the first subscript varying fastest, so element
// (i, j, k) lies at (i - lower0) + (j - lower1) * extent0 + (k - lower2) * extent0 * extent1:
// the channels of one spectrum are contiguous, and a host that keeps its spectra one after the
// other (spectrum-major) wraps them as KvlArrayView(data, {0, 8191}, {0, spectra - 1}).
// Other layouts are described with explicit strides (in elements).
template <typename T>
class KvlArrayView {
public:
    static constexpr int MaxSubscripts = 3;

    constexpr KvlArrayView() noexcept = default;
    KvlArrayView(const T* data, KvlBounds b0) noexcept : data_(data), subscripts_(1) {
        bounds_[0] = b0;
        defaultStrides();
    }
    KvlArrayView(const T* data, KvlBounds b0, KvlBounds b1) noexcept : data_(data), subscripts_(2) {
        bounds_[0] = b0;
        bounds_[1] = b1;
        defaultStrides();
    }
    KvlArrayView(const T* data, KvlBounds b0, KvlBounds b1, KvlBounds b2) noexcept : data_(data), subscripts_(3) {
        bounds_[0] = b0;
        bounds_[1] = b1;
        bounds_[2] = b2;
        defaultStrides();
    }
    // Any layout: strides[s] is the distance in elements between subscript values v and v + 1 of
    // subscript s. A subscript count outside 1..3 gives a view every access to which fails.
    static KvlArrayView withStrides(const T* data, int subscripts, const KvlBounds* bounds,
                                    const std::ptrdiff_t* strides) noexcept {
        KvlArrayView v;
        if (subscripts < 1 || subscripts > MaxSubscripts) return v;
        v.data_ = data;
        v.subscripts_ = subscripts;
        for (int s = 0; s < subscripts; ++s) {
            v.bounds_[s] = bounds[s];
            v.strides_[s] = strides[s];
        }
        return v;
    }

    const T* data() const noexcept { return data_; }
    int subscripts() const noexcept { return subscripts_; }
    std::int32_t lower(int s) const noexcept { return bounds_[s].lower; }
    std::int32_t upper(int s) const noexcept { return bounds_[s].upper; }
    std::ptrdiff_t stride(int s) const noexcept { return strides_[s]; }
    bool inBounds(int s, std::int64_t v) const noexcept {
        return s >= 0 && s < subscripts_ && v >= bounds_[s].lower && v <= bounds_[s].upper;
    }
    // Element address without checks; the caller has tested every subscript with inBounds().
    const T* addressOf(std::int64_t i, std::int64_t j = 0, std::int64_t k = 0) const noexcept {
        std::ptrdiff_t off = static_cast<std::ptrdiff_t>(i - bounds_[0].lower) * strides_[0];
        if (subscripts_ > 1) off += static_cast<std::ptrdiff_t>(j - bounds_[1].lower) * strides_[1];
        if (subscripts_ > 2) off += static_cast<std::ptrdiff_t>(k - bounds_[2].lower) * strides_[2];
        return data_ + off;
    }

private:
    void defaultStrides() noexcept {
        std::ptrdiff_t s = 1;
        for (int i = 0; i < subscripts_; ++i) {
            strides_[i] = s;
            const std::int64_t extent = bounds_[i].upper >= bounds_[i].lower
                                            ? static_cast<std::int64_t>(bounds_[i].upper) - bounds_[i].lower + 1
                                            : 0;
            s *= static_cast<std::ptrdiff_t>(extent);
        }
    }

    const T* data_ = nullptr;
    int subscripts_ = 0;
    KvlBounds bounds_[MaxSubscripts] = {};
    std::ptrdiff_t strides_[MaxSubscripts] = {0, 0, 0};
};

using KvlLongArray = KvlArrayView<std::int32_t>;  // 32-bit integer data (Corr of the ..L.. methods)
using KvlDoubleArray = KvlArrayView<double>;      // 64-bit float data (Corr, Corr_P)

// The error a failing call raises to its caller. number() is the error number that hosts report:
// 5 invalid argument (a logarithm's argument not positive), 6 overflow, 9 subscript out of range,
// 11 division by zero, 13 type mismatch (a colour text that is not a number). what() is the
// standard description of that number ("Subscript out of range"). Whatever the call drew before
// the error stays.
class KVLGRAPH_EXPORT KvlGraphError : public std::runtime_error {
public:
    enum Number : int {
        InvalidArgument = 5,
        Overflow = 6,
        SubscriptOutOfRange = 9,
        DivisionByZero = 11,
        TypeMismatch = 13,
    };
    explicit KvlGraphError(int number);
    ~KvlGraphError() override;
    int number() const noexcept { return number_; }
    static const char* description(int number) noexcept;

private:
    int number_;
};

// The picture surfaces of the control: the two of the frame, and dspAxs, the strip left of and
// below dspCrs that holds the axis numbers while AxisNumbers is on.
enum class KvlSurfaceId : int { dspCrs = 0, dspGph = 1, dspAxs = 2 };

// One recorded drawing operation on a surface. Coordinates are twips of that surface, exactly as
// the drawing routine computed them (before the conversion to pixels).
struct KvlDrawOp {
    enum class Kind : std::uint8_t {
        Clear,      // whole surface cleared to color
        ForeColor,  // foreground colour set to color
        Point,      // point at (x1, y1)
        Line,       // line from (x1, y1) to (x2, y2)
        Fill,       // filled rectangle with corners (x1, y1) and (x2, y2)
        Text,       // text printed with its top-left corner at (x1, y1); axis numbers also give
                    // the bottom-right corner of their box as (x2, y2), other texts repeat (x1, y1)
    };
    Kind kind = Kind::Clear;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    KvlColor color = 0;
    QString text;
};
