#pragma once

// KvlGraph: a framed graph control with two retained picture surfaces (dspCrs, the cursor frame
// with its band and rulers, and dspGph, the graph area inside it), three scroll bars, three text
// lines and a busy marker. The host sets properties, calls the drawing methods and listens to
// the three scroll events; every call is synchronous and the control keeps no data between calls.
//
// Conventions of this interface
// - Geometry is in twips (1/1440 inch). The surfaces map twips to pixels by the screen's logical
//   DPI (15 twips per pixel at 96 dpi). Plot-area coordinates of GphPSet, GphLine and DrwCrs are
//   fractions: X = 0 left, 1 right; Y = 0 bottom, 1 top.
// - Properties keep their documented names as getters; each setter is the name with "set" in
//   front and its first letter capitalised: scrOScrollValue() / setScrOScrollValue(int),
//   GphFrameText() / setGphFrameText(const QString&).
// - Integer properties are 16-bit values carried in int: a setter given a value outside
//   -32768..32767 raises KvlGraphError(Overflow) and changes nothing.
// - Boolean properties are 16-bit flags: getters return -1 (true) or 0; setters take any
//   non-zero value as true.
// - Colours are KvlColor values (red + 256 * green + 65536 * blue); KvlRGB(r, g, b) makes one.
// - Failing calls raise KvlGraphError (see KvlGraphTypes.h). Events are Qt signals emitted
//   synchronously from inside the setter or user action that moved a bar.
// - Drawing is retained: repaints only copy the surfaces' images. A resize clears both surfaces
//   and redraws the band and rulers, after which the host redraws its graph.
//
// Child widgets carry their design names as Qt object names: GphFrame, scrOScroll, scrHScroll,
// scrVScroll, dspCrs, dspGph, lblTop, lblMid, lblBot, lblBusy (and lblMid2, a second middle line).

#include <KvlGraph/KvlGraphGlobal.h>
#include <KvlGraph/KvlGraphTypes.h>

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class KvlGraphPrivate;

class KVLGRAPH_EXPORT KvlGraph : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int scrOScrollMax READ scrOScrollMax WRITE setScrOScrollMax)
    Q_PROPERTY(int scrOScrollMin READ scrOScrollMin WRITE setScrOScrollMin)
    Q_PROPERTY(int scrOScrollValue READ scrOScrollValue WRITE setScrOScrollValue NOTIFY OScrollChanged)
    Q_PROPERTY(int scrOScrollVisible READ scrOScrollVisible WRITE setScrOScrollVisible)
    Q_PROPERTY(int scrOScrollLargeChange READ scrOScrollLargeChange WRITE setScrOScrollLargeChange)
    Q_PROPERTY(int scrOScrollSmallChange READ scrOScrollSmallChange WRITE setScrOScrollSmallChange)
    Q_PROPERTY(int scrHScrollMax READ scrHScrollMax WRITE setScrHScrollMax)
    Q_PROPERTY(int scrHScrollMin READ scrHScrollMin WRITE setScrHScrollMin)
    Q_PROPERTY(int scrHScrollValue READ scrHScrollValue WRITE setScrHScrollValue NOTIFY HScrollChanged)
    Q_PROPERTY(int scrHScrollVisible READ scrHScrollVisible WRITE setScrHScrollVisible)
    Q_PROPERTY(int scrHScrollLargeChange READ scrHScrollLargeChange WRITE setScrHScrollLargeChange)
    Q_PROPERTY(int scrHScrollSmallChange READ scrHScrollSmallChange WRITE setScrHScrollSmallChange)
    Q_PROPERTY(int scrVScrollMax READ scrVScrollMax WRITE setScrVScrollMax)
    Q_PROPERTY(int scrVScrollMin READ scrVScrollMin WRITE setScrVScrollMin)
    Q_PROPERTY(int scrVScrollValue READ scrVScrollValue WRITE setScrVScrollValue NOTIFY VScrollChanged)
    Q_PROPERTY(int scrVScrollVisible READ scrVScrollVisible WRITE setScrVScrollVisible)
    Q_PROPERTY(int scrVScrollLargeChange READ scrVScrollLargeChange WRITE setScrVScrollLargeChange)
    Q_PROPERTY(int scrVScrollSmallChange READ scrVScrollSmallChange WRITE setScrVScrollSmallChange)
    Q_PROPERTY(QString GphFrameText READ GphFrameText WRITE setGphFrameText)
    Q_PROPERTY(QString txtTop READ txtTop WRITE setTxtTop)
    Q_PROPERTY(QString txtTopColor READ txtTopColor WRITE setTxtTopColor)
    Q_PROPERTY(QString txtBot READ txtBot WRITE setTxtBot)
    Q_PROPERTY(QString txtBotColor READ txtBotColor WRITE setTxtBotColor)
    Q_PROPERTY(QString txtMid READ txtMid WRITE setTxtMid)
    Q_PROPERTY(QString txtMidColor READ txtMidColor WRITE setTxtMidColor)
    Q_PROPERTY(QString txtMid2 READ txtMid2 WRITE setTxtMid2)
    Q_PROPERTY(int GphBusy READ GphBusy WRITE setGphBusy)
    Q_PROPERTY(int AutoXScroll READ AutoXScroll WRITE setAutoXScroll)
    Q_PROPERTY(int AutoYScroll READ AutoYScroll WRITE setAutoYScroll)
    Q_PROPERTY(int GphBndColor READ GphBndColor WRITE setGphBndColor)
    Q_PROPERTY(int AxisNumbers READ AxisNumbers WRITE setAxisNumbers)
    Q_PROPERTY(int HistogramSteps READ HistogramSteps WRITE setHistogramSteps)
    Q_PROPERTY(int TextBand READ TextBand WRITE setTextBand)
    Q_PROPERTY(int CursorLine READ CursorLine WRITE setCursorLine)

public:
    explicit KvlGraph(QWidget* parent = nullptr);
    ~KvlGraph() override;

    // Scroll bars. Max: a new maximum below the bar's value first moves the value to it. Min: a
    // new minimum above the value first moves the value to it. Value is clamped into [Min, Max].
    // The V bar is inverted: scrVScrollValue() is Max + Min - (the platform bar's value), so it
    // grows towards the top. Visible redraws the ruler of that edge (shown where the bar is hidden).
    int scrOScrollMax() const;
    void setScrOScrollMax(int value);
    int scrOScrollMin() const;
    void setScrOScrollMin(int value);
    int scrOScrollValue() const;
    void setScrOScrollValue(int value);
    int scrOScrollVisible() const;
    void setScrOScrollVisible(int value);
    int scrOScrollLargeChange() const;
    void setScrOScrollLargeChange(int value);
    int scrOScrollSmallChange() const;
    void setScrOScrollSmallChange(int value);

    int scrHScrollMax() const;
    void setScrHScrollMax(int value);
    int scrHScrollMin() const;
    void setScrHScrollMin(int value);
    int scrHScrollValue() const;
    void setScrHScrollValue(int value);
    int scrHScrollVisible() const;
    void setScrHScrollVisible(int value);
    int scrHScrollLargeChange() const;
    void setScrHScrollLargeChange(int value);
    int scrHScrollSmallChange() const;
    void setScrHScrollSmallChange(int value);

    int scrVScrollMax() const;
    void setScrVScrollMax(int value);
    int scrVScrollMin() const;
    void setScrVScrollMin(int value);
    int scrVScrollValue() const;
    void setScrVScrollValue(int value);
    int scrVScrollVisible() const;
    void setScrVScrollVisible(int value);
    int scrVScrollLargeChange() const;
    void setScrVScrollLargeChange(int value);
    int scrVScrollSmallChange() const;
    void setScrVScrollSmallChange(int value);

    // Frame caption and the three text lines.
    QString GphFrameText() const;
    void setGphFrameText(const QString& text);
    QString txtTop() const;
    void setTxtTop(const QString& text);
    QString txtMid() const;
    void setTxtMid(const QString& text);
    // A second middle line (lblMid2, just below lblMid, in lblMid's colour); empty at first.
    QString txtMid2() const;
    void setTxtMid2(const QString& text);
    QString txtBot() const;
    void setTxtBot(const QString& text);
    // Text colours as decimal texts ("16777215" for white). A setter converts the text to a 32-bit
    // integer (decimal, optionally signed and with a fraction rounded halves to even, or &H hex /
    // &O octal); a text that is no number raises TypeMismatch, one beyond 32 bits Overflow; either
    // leaves the colour unchanged.
    QString txtTopColor() const;
    void setTxtTopColor(const QString& text);
    QString txtMidColor() const;
    void setTxtMidColor(const QString& text);
    QString txtBotColor() const;
    void setTxtBotColor(const QString& text);

    // Busy marker: shown or hidden and repainted at once, so it changes while the host is busy.
    int GphBusy() const;
    void setGphBusy(int value);
    // While true, a mouse-down on the graph moves the H (X) or V (Y) bar to the clicked position.
    int AutoXScroll() const;
    void setAutoXScroll(int value);
    int AutoYScroll() const;
    void setAutoYScroll(int value);
    // Band colour around the graph area; stored only, shown at the next resize or DrwCrs.
    KvlColor GphBndColor() const;
    void setGphBndColor(KvlColor color);

    // Axis numbers, off by default (the frame is then exactly as described above). While on, the
    // frame keeps a strip left of and below the cursor frame (dspAxs) with numbered major ticks
    // along the plot area's left and bottom edges: the bars and dspCrs move in by its width and
    // height. Spacing follows the room there is, so numbers never overlap. Turning it on or off lays
    // the control out again (both surfaces are cleared, Resized follows).
    int AxisNumbers() const;
    void setAxisNumbers(int value);
    // The horizontal axis: the values at the plot area's left (X = 0) and right (X = 1) edges,
    // numbered as whole numbers (channels). No numbers while atRight is not above atLeft.
    void setAxisX(double atLeft, double atRight);
    // The horizontal axis numbered in energies: the axis runs linearly in ch from chLeft to
    // chRight, and the numbers are E(ch) = a + b ch + c ch^2 at 1-2-5 steps, the last one followed
    // by the unit. An empty unit is setAxisX(chLeft, chRight). No numbers where E turns inside the
    // range.
    void setAxisXEnergy(double chLeft, double chRight, double a, double b, double c, const QString& unit);
    // The vertical axis: the values at the bottom (Y = 0) and top (Y = 1). Linear: counts with
    // units (500, 1 K, 1 M). Logarithmic: the decades between them on a logarithmic axis (atBottom
    // must be positive). No numbers while atTop is not above atBottom.
    void setAxisY(double atBottom, double atTop, bool logarithmic);

    // Histogram steps, off by default. While on, the line marks of the single-parameter methods
    // (LineMode 1) become steps: from each channel's mark a horizontal line to the next channel's
    // place, then a vertical one to its value. Points and the multi-parameter methods are unchanged.
    int HistogramSteps() const;
    void setHistogramSteps(int value);

    // Text band, off by default. While on, the plot area (Y = 1) starts below the three top text
    // lines (lblTop, lblMid, lblMid2) instead of under them, and single-parameter values above the
    // full scale are drawn at its top: no trace, line, point or cursor mark reaches the text.
    // Turning it on or off lays the control out again (Resized follows). The multi-parameter
    // methods keep their own layout.
    int TextBand() const;
    void setTextBand(int value);
    // Cursor line, off by default. While on, DrwCrs also draws a one-pixel line in its colour
    // across the plot area at X (a part of its own above the graph area: moving the cursor leaves
    // the drawing untouched).
    int CursorLine() const;
    void setCursorLine(int value);
    // Axis titles while AxisNumbers is on: x centred under the horizontal numbers (it takes a second
    // line of the strip below the frame), y above the vertical numbers. Empty texts: no titles.
    void setAxisTitles(const QString& x, const QString& y);
    QString axisXTitle() const;
    QString axisYTitle() const;

    // Clears the graph area to black and moves its current point to the top-left corner.
    void GphCls();
    // Line in Color from the current point to the plot-area position (X, Y), the new current point.
    void GphLine(float X, float Y, KvlColor Color);
    // Point in Color at the plot-area position (X, Y), the new current point.
    void GphPSet(float X, float Y, KvlColor Color);
    // Filled box in Color between the plot-area positions (X1, Y1) and (X2, Y2), each kept within
    // 0..1 (a box drawn before a trace lies under it).
    void GphBox(float X1, float Y1, float X2, float Y2, KvlColor Color);

    // One spectrum as points or a line. Corr_P holds each spectrum's parameter block (entry 5 the
    // minimum, entry 6 the maximum of its data); its first subscript is the entry, the others select
    // the spectrum as in Corr, whose first subscript is the channel. 1-D: Corr(c), Corr_P(k);
    // 2-D: Corr(c, Slct), Corr_P(k, Slct); 3-D: Corr(c, Index, Slct), Corr_P(k, Index, Slct).
    void DrwGphSPD1L1(const KvlSParams& Params, const KvlDoubleArray& Corr_P, const KvlLongArray& Corr);
    void DrwGphSPD1D1(const KvlSParams& Params, const KvlDoubleArray& Corr_P, const KvlDoubleArray& Corr);
    void DrwGphSPD2L2(const KvlSParams& Params, const KvlDoubleArray& Corr_P, const KvlLongArray& Corr);
    void DrwGphSPD2D2(const KvlSParams& Params, const KvlDoubleArray& Corr_P, const KvlDoubleArray& Corr);
    void DrwGphSPD3D3(const KvlSParams& Params, const KvlDoubleArray& Corr_P, const KvlDoubleArray& Corr);

    // Several rows on a logarithmic channel axis. 2-D: Corr(c, r), Corr_P(k, r) with entries 4 (the
    // centre point's value), 5 (minimum), 6 (maximum), 7 (reference value); 3-D: Corr(c, r, Slct),
    // Corr_P(k, r, Slct).
    void DrwGphMPD2D2(const KvlMParams& Params, const KvlDoubleArray& Corr_P, const KvlDoubleArray& Corr);
    void DrwGphMPD3D3(const KvlMParams& Params, const KvlDoubleArray& Corr_P, const KvlDoubleArray& Corr);

    // Repaints the band and draws the cursor lines at plot-area (X, Y) and an error bar of
    // +/- Err (plot-area fractions) in Color.
    void DrwCrs(float X, float Y, float Err, KvlColor Color);

    // Drawing recording, for tests and diagnostics. While on, every drawing operation of either
    // surface is also appended to that surface's list, in twips. Off by default, so that ordinary
    // drawing pays nothing for it. Turning it on or off keeps the lists; clearDrawOps empties them.
    void setDrawRecording(bool on);
    bool drawRecording() const;
    const std::vector<KvlDrawOp>& drawOps(KvlSurfaceId surface) const;
    void clearDrawOps();
    // The retained image of a surface (one pixel per device-independent pixel), its scale width
    // and height in twips, and its current foreground colour.
    QImage surfaceImage(KvlSurfaceId surface) const;
    double surfaceScaleWidth(KvlSurfaceId surface) const;
    double surfaceScaleHeight(KvlSurfaceId surface) const;
    KvlColor surfaceForeColor(KvlSurfaceId surface) const;
    // Twips per pixel in x and y (1440 / logical DPI).
    double twipsPerPixelX() const;
    double twipsPerPixelY() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void OScrollChanged(int Value);
    void HScrollChanged(int Value);
    // Value is the inverted value that scrVScrollValue() returns.
    void VScrollChanged(int Value);
    // The control was laid out anew (resized, or shown) and both surfaces were cleared: the host
    // draws its graph again. Raised after the band and rulers are back.
    void Resized();
    // The left button was pressed at plot-area X fromX and released at toX, at least three pixels
    // away (a shorter move is a click). Raised on the release.
    void Dragged(double fromX, double toX);
    // The wheel was turned over the graph at plot-area X: steps > 0 away from the user (one step
    // per notch of a common wheel), < 0 towards.
    void WheelTurned(int steps, double X);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A dark palette: the frame, the band's surroundings and the axis strip take the window's
    // colours instead of the design's light grey.
    void changeEvent(QEvent* event) override;

private:
    friend class KvlGraphPrivate;
    std::unique_ptr<KvlGraphPrivate> d;
};
